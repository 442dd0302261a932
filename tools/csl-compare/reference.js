// Renders CSL-JSON items with citeproc-js, the reference processor that
// csl-compare and the CSL benchmark measure against.
//
//   node reference.js REQUEST.json
//
// The request is a JSON object:
//   style         path of the CSL style file
//   locales       folder of the "locales-xx-XX.xml" files
//   items         path of a JSON file holding an array of CSL-JSON items
//   bibliography  true: render the bibliography of every item
//   citations     "each": render one citation per item, every item cited once
//   repeat        how many times to run the whole job (default 1; the
//                 benchmark repeats to let the engine warm up)
//
// Writes one JSON object to stdout: "bibliography" (the HTML of the body, one
// entry a line, as the CSL test suite writes it), "entryIds" (the id of each
// entry, in order), "citations" (one HTML text
// per item), "milliseconds" (the time of the last run, items loaded),
// "peakKilobytes" (the process's peak resident memory) and "version".
// Errors go to stderr with exit status 1.
'use strict';

const fs = require('fs');
const path = require('path');

function fail(message) {
  process.stderr.write('reference.js: ' + message + '\n');
  process.exit(1);
}

let CSL;
try {
  CSL = require('citeproc');
} catch (error) {
  fail('the npm package "citeproc" is not installed (npm install in ' + __dirname + ')');
}

if (process.argv.length < 3) fail('usage: node reference.js REQUEST.json');
const request = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const styleText = fs.readFileSync(request.style, 'utf8');
const items = JSON.parse(fs.readFileSync(request.items, 'utf8'));
const byId = new Map();
for (const item of items) byId.set(String(item.id), item);
const ids = items.map((item) => String(item.id));

const sys = {
  retrieveItem(id) {
    return byId.get(String(id));
  },
  retrieveLocale(lang) {
    const file = path.join(request.locales, 'locales-' + lang + '.xml');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : undefined;
  },
};

function run() {
  const result = {};
  const engine = new CSL.Engine(sys, styleText);
  engine.updateItems(ids);
  if (request.bibliography) {
    const made = engine.makeBibliography();
    if (!made) {
      result.bibliography = '';
    } else {
      const [parameters, entries] = made;
      result.bibliography = parameters.bibstart + entries.join('') + parameters.bibend;
      result.entryIds = parameters.entry_ids.map((ids) => String(ids[0]));
    }
  }
  if (request.citations === 'each') {
    result.citations = ids.map((id) => engine.makeCitationCluster([{ id }]));
  }
  return result;
}

const repeat = Math.max(1, request.repeat || 1);
let result;
let milliseconds = 0;
for (let i = 0; i < repeat; ++i) {
  const start = process.hrtime.bigint();
  result = run();
  milliseconds = Number(process.hrtime.bigint() - start) / 1e6;
}
result.milliseconds = milliseconds;
// The high-water mark of this process's own memory: getrusage's maxRSS would
// also count the parent's size at the fork that started node.
function peakKilobytes() {
  try {
    const status = fs.readFileSync('/proc/self/status', 'utf8');
    const match = /VmHWM:\s+(\d+) kB/.exec(status);
    if (match) return Number(match[1]);
  } catch (error) {
    // Not Linux: fall back to getrusage.
  }
  return process.resourceUsage().maxRSS;
}
result.peakKilobytes = peakKilobytes();
result.version = CSL.PROCESSOR_VERSION;
process.stdout.write(JSON.stringify(result));
