#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry as btparse hands it over, before any decoding: bytes as they
// stood in the input after btparse's string processing. The texts are views
// into the result's `records`; a null view is a text btparse did not give.
struct ZRBtparseField {
    QByteArrayView name;
    QByteArrayView value;
    int line = 0;
};

struct ZRBtparseEntry {
    bool parsed = false;
    int line = 0;
    int metatype = 0;
    QByteArrayView type;
    QByteArrayView key;
    // The text of a comment entry.
    QByteArrayView text;
    QList<ZRBtparseField> fields;
};

struct ZRBtparseResult {
    // What the reading process handed over, read whole before it is looked
    // at: the entries' texts point into it.
    QByteArray records;
    QList<ZRBtparseEntry> entries;
    // Whether the last call to bt_parse_entry reported success.
    bool lastStatusParsed = true;
    // False when btparse ended the reading process itself (it exits or aborts
    // on some inputs, among them entries of about a hundred fields): the
    // entries before that point are kept.
    bool completed = true;
    // btparse's own messages, one a line: "[file, ]line N, <kind>: <text>".
    QByteArray messages;
};

// Runs btparse over BibTeX bytes: string options "expand" for preambles,
// "convert, expand, paste" for macro definitions and "convert, expand, paste,
// collapse" for regular entries, and the month macros "jan" to "dec" as "1"
// to "12". `fileName` is the path btparse names in its messages (empty for
// text that is no file).
//
// btparse keeps its state in globals and ends the process on some malformed
// inputs, so it runs in a child process forked for the one reading, reads the
// bytes through fmemopen and hands the entries back through a pipe; whatever
// btparse does there, this process goes on. Readings are serialised on one
// queue, "bibtex.parser.queue".
ZRBtparseResult zrReadWithBtparse(const QByteArray& bytes, const QByteArray& fileName);

// Readies btparse in the calling process for one reading: initialised, with
// the string options and month macros above.
void zrPrepareBtparse();
