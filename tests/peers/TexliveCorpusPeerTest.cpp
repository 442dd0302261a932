// The texlive BibTeX corpus (Debian's texlive-base, texlive-bibtex-extra and
// texlive-latex-base) read by our reader (file decoding, parser, cross
// references, entry mapping) and by pybtex (Debian python3-pybtex, its
// latexcodec decoding the TeX): every entry must be read, and titles, author
// family names, years, journals, volumes, pages and DOIs must agree for
// nearly all entries once both are put in the comparison form below, and
// every entry that differs must be listed with its reason. Skipped when
// pybtex or the corpus is missing.
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/peers/TexliveCorpus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// Hands all corpus files to pybtex in one Python child process, reads the same files one by one
// with our reader, and pairs the entries by cite key. peerReading returns one JSON object keyed by
// file path, and ourReading turns each of our parsed entries into an Ours. Text fields go through
// comparable and pybtex's years through yearOf, while volumes and DOIs are compared as they stand.
// A field counts only where pybtex has a value for it. Two checks follow: a difference missing
// from knownDifferences fails the test, and so does a field that agrees in fewer than 99.5% of its
// comparisons.
const QString debianPython = QStringLiteral("/usr/bin/python3");

// Takes the file paths as arguments and prints one JSON object keyed by them. A file that fails as
// UTF-8 is read again as Latin-1, which accepts every byte, by a new parser that holds nothing of
// the failed attempt. A file that fails twice gets an "error" and neither "count" nor "entries". A
// missing field becomes an empty string, and text the codec cannot decode is passed on as written.
const char* const peerScript = R"py(
import json, sys
from pybtex.database.input import bibtex
import latexcodec  # noqa: F401
import pybtex.errors
pybtex.errors.set_strict_mode(False)
import codecs
def plain(t):
    try:
        return codecs.decode(t, 'ulatex')
    except Exception:
        return t
out = {}
for path in sys.argv[1:]:
    p = bibtex.Parser(encoding='utf-8', wanted_entries=None)
    try:
        data = p.parse_file(path)
    except Exception as e:
        try:
            p = bibtex.Parser(encoding='latin-1')
            data = p.parse_file(path)
        except Exception as e2:
            out[path] = {"error": str(e2)}
            continue
    entries = {}
    for key, e in data.entries.items():
        f = e.fields
        fam = [plain(" ".join(n.prelast_names + n.last_names)) for n in e.persons.get('author', [])]
        entries[key] = {"type": e.type, "title": plain(f.get('title', '')), "year": f.get('year', ''),
            "journal": plain(f.get('journal', '')), "volume": f.get('volume', ''), "pages": f.get('pages', ''),
            "doi": f.get('doi', ''), "authors": fam}
    out[path] = {"count": len(data.entries), "entries": entries}
print(json.dumps(out))
)py";

// Gives nullopt when Python does not start, takes longer than five minutes for the whole corpus or
// exits with an error, as it does when pybtex cannot be imported; the test is then skipped.
std::optional<QJsonObject> peerReading(const QStringList& files)
{
    QProcess python;
    python.start(debianPython, QStringList{QStringLiteral("-c"), QString::fromUtf8(peerScript)} + files);
    if (!python.waitForFinished(300000) || python.exitCode() != 0)
        return std::nullopt;
    // Only standard output is parsed, so messages on standard error cannot spoil the JSON. Output
    // that is no JSON gives an empty object, not nullopt: the peer's count then stays 0 and the
    // test goes on to compare the counts.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The comparison form of a text: TeX commands and control spaces a blank,
// control symbols (accents among them) dropped,
// braces, ties and the TeX left over by either side dropped, dashes, quotes
// and blanks of every kind made one, case folded.
// Each side keeps some TeX the other decodes (pybtex keeps unknown commands
// without their braces, we with them), so commands are compared by the text
// around them.
QString comparable(QString text)
{
    static const QRegularExpression commands(QStringLiteral("\\\\[A-Za-z]+|\\\\\\s"));
    static const QRegularExpression symbols(QStringLiteral("\\\\."));
    // Commands go before symbols: the symbol pattern takes a backslash and one character, so run
    // first it would cut \emph to "mph".
    text.replace(commands, QStringLiteral(" "));
    text.remove(symbols);
    text.replace(u'~', u' ');
    // pybtex reads a discretionary hyphen as a soft hyphen, we drop it; we
    // read a thin space "\\," as one, pybtex drops it.
    text.remove(QChar(0x00AD));
    // Must come before the normalization, which turns U+2009 into an ordinary blank that would
    // then part the word.
    text.remove(QChar(0x2009));
    // Form KC composes a letter and its combining accent into one character and replaces
    // compatibility characters, such as the "fi" ligature or a no-break space, by their plain
    // forms.
    text = text.normalized(QString::NormalizationForm_KC);
    static const QRegularExpression dropped(QStringLiteral("[{}$\"'`\u2018\u2019\u201C\u201D.,;:?!&#]"));
    // Nothing is put in place of these characters, so "U.S.A." becomes "USA" and "don't" becomes
    // "dont".
    text.remove(dropped);
    static const QRegularExpression dashes(QStringLiteral("[-\u2010-\u2015]+"));
    // A run of dashes becomes one hyphen: "435--439" and the same range with an en dash both end
    // as "435-439".
    text.replace(dashes, QStringLiteral("-"));
    // Blanks are collapsed last, since the steps above leave some behind: "{The} \TeX{}book,
    // 2nd--3rd" has two blanks before "book" by now and ends as "the book 2nd-3rd".
    return text.simplified().toCaseFolded();
}

// pybtex leaves a year as written: the first year in it, after the sorting
// argument of \noopsort, which is never printed.
QString yearOf(QString text)
{
    static const QRegularExpression sortOnly(QStringLiteral("\\\\noopsort\\s*\\{[^{}]*\\}"));
    // The look-arounds keep the pattern from taking part of a longer number: "12345" gives no
    // year, while "1984a" gives 1984 and "1984--1986" its first year.
    static const QRegularExpression year(QStringLiteral("(?<![0-9])[0-9]{3,4}(?![0-9])"));
    // Without this, "{\noopsort{1973a}}1981" would give 1973, the first number in it, instead of
    // 1981.
    text.remove(sortOnly);
    const QRegularExpressionMatch match = year.match(text);
    // The detour through a number drops leading zeros, so "0998" gives "998". Text without a year
    // gives an empty string, which the test takes as nothing to compare.
    return match.hasMatch() ? QString::number(match.captured().toInt()) : QString();
}

// Puts the particles before the last name, as the script does with pybtex's prelast and last
// names: "von" and "Neumann" give "von Neumann". Empty parts are left out, so no stray blank
// appears.
QString familyName(const QVariantMap& name)
{
    QStringList parts;
    for (const char* key : {"droppingParticle", "nonDroppingParticle", "lastName"}) {
        if (const QString part = name.value(QLatin1String(key)).toString(); !part.isEmpty())
            parts.append(part);
    }
    return parts.join(u' ');
}

// The differences that remain, each for its reason; any other fails the test.
struct KnownDifference {
    // Matched exactly, case included, and in whichever corpus file the key occurs.
    const char* citekey;
    // One of the names in the test's field list, since that is what isKnownDifference is asked
    // with.
    const char* field;
    const char* reason;
};

const char* const undecoded = "pybtex leaves TeX undecoded (an accent on a dotless letter, math, \\hologo)";
const char* const oursDecoded = "we decode an accent pybtex drops or misplaces ({\\=P}, {\\.a}, {\\\"G})";
const char* const lastWord = "our name grammar takes the last word, with its particles, as the family name; BibTeX every word after "
                             "the lower-case ones";
const char* const withJoins = "\"with\" joins a co-author; pybtex reads it as a particle";
const char* const institutions = "a name holding a word for a body (Corporation, Committee) is an institution here, "
                                 "one family name; pybtex splits it";
const char* const pageLists = "a page list (\"48, 50\", \"1587, with 31 illustrations\") is split at its commas as the "
                              "page range rule says";
const char* const pageCompletion = "an abridged end page (\"435-9\") is written out (435-439)";

// Each row excuses one field of one cite key; the entry's other fields must still agree. The table
// is consulted only after two values have differed, and a listed difference still lowers the
// field's rate of agreement.
const QList<KnownDifference> knownDifferences{
    {"Milne:MI-8-1-66", "title", undecoded}, {"Athale:2004:ULT", "title", undecoded},
    {"Andre:1983:AJM", "title", undecoded}, {"Radhakrishnan:TB36-2-136", "title", undecoded},
    {"Anonymous:TB12-2-162", "title", "pybtex keeps the blank of a control space after an opening parenthesis"},
    {"Feferman:KG86", "title", oursDecoded}, {"Tolena:2017:TUH", "authors", oursDecoded},
    {"unpublished-minimal", "authors", oursDecoded}, {"unpublished-full", "authors", oursDecoded},
    {"Han:2000:MTE", "authors", "pybtex prints the argument of \\noopsort and keeps TeX spacing commands"},
    {"Jackowski:1988:TPF", "authors", undecoded},
    {"Cowan:EPODD-4-3-125", "authors", lastWord}, {"Weenen:TB18-1-30", "authors", lastWord},
    {"prime-number-theorem", "authors", lastWord}, {"Mittelbach:2018:NRR", "authors", lastWord},
    {"Li:1986:NAR", "authors", "the Arabic name element \"Bin\" before a last word is part of the family name here"},
    {"Prop", "authors", "a {\\relax ...} group makes a given name pybtex reads apart"},
    {"Rechsteiner:1993:FHP", "authors", "a thin space \\, typed for a cedilla parts the given name here"},
    {"Abrahams:TI90", "authors", withJoins}, {"Abrahams:TI91", "authors", withJoins},
    {"Abelson:SIC85", "authors", withJoins}, {"Bolch:LR89", "authors", withJoins},
    {"Henzler:OF91", "authors", withJoins}, {"Wujastyk:MLD86", "authors", withJoins},
    {"Aldus:tiff", "authors", institutions}, {"Xerox:color", "authors", institutions},
    {"committee:2021:TER", "authors", institutions},
    {"Vincent:1994:DR", "journal", "the entry's full journal name (fjournal) is the container here"},
    {"Knuth:1984:TB", "volume", "pybtex prints the argument of \\noopsort"},
    {"Linderholm:1991:AIL", "pages", pageLists}, {"White:1995:PFS", "pages", pageLists},
    {"Hosek:1995:CTSb", "pages", pageLists}, {"Fox:1997:QLO", "pages", pageLists}, {"Gantz:2000:LM", "pages", pageLists},
    {"vonBechtolsheim:TP92", "pages", pageLists}, {"vonBechtolsheim:TPB92", "pages", pageLists},
    {"vonBechtolsheim:TPT92", "pages", pageLists}, {"vonBechtolsheim:1992:TP", "pages", pageLists},
    {"Lewis:ETC92", "pages", pageLists},
    {"kkstrr", "pages", "pybtex drops the section sign of \\S"},
    {"bernanke88", "pages", pageCompletion}, {"Guenther:TB5-1-24", "pages", pageCompletion},
    {"Greenberg:1970:ECS", "pages", pageCompletion}, {"Raciti:1970:DCC", "pages", pageCompletion},
    {"Ocker:1971:PHE", "pages", pageCompletion},
};

bool isKnownDifference(const QString& citekey, const QString& field)
{
    return std::any_of(knownDifferences.cbegin(), knownDifferences.cend(), [&](const KnownDifference& known) {
        return citekey == QLatin1String(known.citekey) && field == QLatin1String(known.field);
    });
}

struct Ours {
    // The journal as the container's abbreviation (the "journal" field) and
    // title (the full name when the entry gives one, or the e-print
    // repository's abbreviation when it is an arXiv entry).
    QString title, year, journal, journalTitle, volume, pages, doi;
    // Family names in the entry's order, which matters because the test joins them into one
    // string.
    QStringList authors;
};

// The journal and the authors are not read from plain fields of the publication but from its
// temporary container map and author array, where the record parser puts them. The values are
// returned raw; the caller puts them in comparison form.
Ours ourReading(const QVariantMap& entry)
{
    const auto publication = ZRBibTeXRecordParsing::parseBibTeXRecord(entry, nullptr);
    Ours ours;
    ours.title = publication->title();
    ours.year = publication->year();
    ours.journal = publication->tempBundleDict().value(QStringLiteral("abbreviation")).toString();
    ours.journalTitle = publication->tempBundleDict().value(QStringLiteral("title")).toString();
    ours.volume = publication->volume();
    // Without an end page the start page stands alone, so "12" does not become "12-"; "435" and
    // "439" give "435-439".
    ours.pages = publication->endpage().isEmpty() ? publication->startpage()
                                                  : publication->startpage() + u'-' + publication->endpage();
    ours.doi = publication->doi();
    for (const QVariant& list : publication->tempAuthorArray()) {
        const QVariantMap byRole = list.toMap();
        // Each element maps a role to its list of names. Other roles are passed over because the
        // script asks pybtex for authors only.
        if (byRole.contains(QStringLiteral("citation_authors"))) {
            for (const QVariant& name : byRole.value(QStringLiteral("citation_authors")).toList())
                ours.authors.append(familyName(name.toMap()));
        }
    }
    return ours;
}

TEST(TexliveCorpusPeer, EveryEntryIsReadAndItsFieldsAgreeWithPybtex)
{
    const QStringList files = zr::test::corpus::texliveCorpusFiles();
    if (files.isEmpty() || !QFile::exists(debianPython))
        GTEST_SKIP() << "the texlive packages or python3 are not installed";
    const std::optional<QJsonObject> peer = peerReading(files);
    if (!peer)
        GTEST_SKIP() << "python3-pybtex is not installed";

    const QStringList fields{QStringLiteral("title"), QStringLiteral("authors"), QStringLiteral("year"),
        QStringLiteral("journal"), QStringLiteral("volume"), QStringLiteral("pages"), QStringLiteral("doi")};
    // These three are keyed by field name, and [] starts a missing count at 0.
    QHash<QString, qsizetype> compared;
    QHash<QString, qsizetype> agreed;
    QHash<QString, QStringList> differences;
    QStringList unlisted;
    qsizetype theirCount = 0;
    qsizetype ourCount = 0;
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const QJsonObject theirs = peer->value(path).toObject();
        const QJsonObject theirEntries = theirs.value(QStringLiteral("entries")).toObject();
        ZRError error;
        const std::optional<QString> text = zr::import::readTextFile(path, &error);
        ASSERT_TRUE(text) << error.debugDescription().toStdString();
        // The text is already decoded, whatever the file's own encoding was, so it is handed over
        // as UTF-8 and declared as such.
        QList<QVariantMap> entries = BDSKBibTeXParser::itemsFromData(text->toUtf8(), path, QStringLiteral("UTF-8"), nullptr);
        // Works on the whole list, since an entry and the one it refers to are separate items of
        // it.
        entries = zr::import::bibTeXEntriesWithCrossReferences(entries);
        // Items without a cite key cannot be looked up on pybtex's side, and would raise our count
        // above its count of keyed entries.
        entries.removeIf([](const QVariantMap& entry) { return !entry.contains(QStringLiteral("citekey")); });
        // A file pybtex could not read has no "count" and adds 0 here, while our entries of it are
        // still added to ourCount, so the totals part.
        theirCount += theirs.value(QStringLiteral("count")).toInt();
        ourCount += entries.size();
        for (const QVariantMap& entry : entries) {
            const QString key = entry.value(QStringLiteral("citekey")).toString();
            const QJsonObject their = theirEntries.value(key).toObject();
            // An entry pybtex does not have under this exact key has nothing to be compared with;
            // it is only counted.
            if (their.isEmpty())
                continue;
            const Ours ours = ourReading(entry);
            QStringList theirAuthors;
            // Each name is folded on its own, so blanks at its ends are gone before '|' joins the
            // names. The joined strings are equal only if number, order and every name agree.
            for (const QJsonValue& name : their.value(QStringLiteral("authors")).toArray())
                theirAuthors.append(comparable(name.toString()));
            QStringList ourAuthors;
            for (const QString& name : ours.authors)
                ourAuthors.append(comparable(name));
            // Ours comes first in each pair, pybtex's second. For the journal our abbreviation is
            // used if it equals pybtex's value and our container title otherwise, so agreement
            // with either is enough, and a reported difference shows the title.
            const QHash<QString, std::pair<QString, QString>> values{
                {QStringLiteral("title"), {comparable(ours.title), comparable(their.value(QStringLiteral("title")).toString())}},
                {QStringLiteral("authors"), {ourAuthors.join(u'|'), theirAuthors.join(u'|')}},
                {QStringLiteral("year"), {ours.year, yearOf(their.value(QStringLiteral("year")).toString())}},
                {QStringLiteral("journal"),
                    {comparable(ours.journal) == comparable(their.value(QStringLiteral("journal")).toString())
                            ? comparable(ours.journal)
                            : comparable(ours.journalTitle),
                        comparable(their.value(QStringLiteral("journal")).toString())}},
                {QStringLiteral("volume"), {ours.volume, their.value(QStringLiteral("volume")).toString()}},
                {QStringLiteral("pages"), {comparable(ours.pages), comparable(their.value(QStringLiteral("pages")).toString())}},
                {QStringLiteral("doi"), {ours.doi, their.value(QStringLiteral("doi")).toString()}},
            };
            for (const QString& field : fields) {
                // value() returns a copy, which the const reference keeps alive for the rest of
                // the loop body.
                const auto& [our, their] = values.value(field);
                // An empty value on pybtex's side is left out of both counts, even if we read
                // something there.
                if (their.isEmpty())
                    continue;
                ++compared[field];
                if (our == their) {
                    ++agreed[field];
                    continue;
                }
                const QString difference = key + QStringLiteral(": ours '") + our + QStringLiteral("' theirs '") + their + u'\'';
                if (!isKnownDifference(key, field))
                    unlisted.append(field + QStringLiteral(" of ") + difference);
                // Keeps the first 20 differences of a field, listed ones included, for the message
                // of the rate check; the unlisted ones are all kept.
                if (differences[field].size() < 20)
                    differences[field].append(difference);
            }
        }
    }
    EXPECT_EQ(ourCount, theirCount);
    EXPECT_TRUE(unlisted.isEmpty()) << unlisted.join(u'\n').toStdString();
    for (const QString& field : fields) {
        // A field that was never compared counts as full agreement, which also avoids a division
        // by zero.
        const double rate = compared[field] ? double(agreed[field]) / double(compared[field]) : 1.0;
        std::printf("%s: %lld of %lld agree (%.2f%%)\n", qPrintable(field), (long long)agreed[field],
            (long long)compared[field], rate * 100);
        // With 200 comparisons, 199 agreements give 0.995 and pass, while 198 give 0.99 and fail,
        // even if both differences are listed.
        EXPECT_GE(rate, 0.995) << field.toStdString() << "\n" << differences[field].join(u'\n').toStdString();
    }
}

} // namespace
