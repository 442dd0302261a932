#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Debian's texlive-base and python3-bibtexparser; the comparison is skipped
// when either is missing.
const QString xamplPath = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");
const QString btxdocPath = QStringLiteral("/usr/share/doc/texlive-doc/bibtex/base/btxdoc.bib");
const QString debianPython = QStringLiteral("/usr/bin/python3");

const char* const peerScript = R"py(
import json, sys
import bibtexparser
from bibtexparser.bparser import BibTexParser
from bibtexparser.customization import convert_to_unicode
parser = BibTexParser(common_strings=True)
parser.customization = convert_to_unicode
parser.ignore_nonstandard_types = False
with open(sys.argv[1], encoding="utf-8") as f:
    print(json.dumps(bibtexparser.load(f, parser=parser).entries))
)py";

const QStringList monthNames{QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
    QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"), QStringLiteral("July"),
    QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"), QStringLiteral("November"),
    QStringLiteral("December")};

std::optional<QJsonArray> peerEntries(const QString& path)
{
    if (!QFile::exists(path) || !QFile::exists(debianPython))
        return std::nullopt;
    QProcess python;
    python.start(debianPython, {QStringLiteral("-c"), QString::fromUtf8(peerScript), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return std::nullopt;
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The two readers differ in ways that are theirs by design, not faults:
// - btparse collapses runs of white space in a value, bibtexparser keeps the
//   line breaks of the file;
// - btparse's month macros stand for numbers, bibtexparser's common strings
//   for English month names ("jul" is 7 here, "July" there);
// - an empty field says nothing here and is left out, bibtexparser keeps it
//   as an empty text;
// - titles are styled text here; compared as their plain text;
// - a tie "~" is the no-break space here, bibtexparser keeps the tilde;
// - author and editor lists keep their grouping braces here, for the name
//   grammar; compared without them.
QString peerValue(const QString& field, QString value)
{
    value = value.simplified();
    value.replace(u'~', QChar(0x00A0));
    if (field == QLatin1String("month")) {
        for (qsizetype i = 0; i < monthNames.size(); ++i)
            value.replace(monthNames[i], QString::number(i + 1));
    }
    return value;
}

QString ourValue(const QString& field, const QString& value)
{
    if (field == QLatin1String("title") || field == QLatin1String("subtitle"))
        return ZRMutableStyledString::styledStringFromHTML(value).string();
    if (field == QLatin1String("author") || field == QLatin1String("editor"))
        return QString(value).remove(u'{').remove(u'}');
    return value;
}

// Where bibtexparser reads a value wrongly, our reading is checked as it is.
struct Departure {
    const char* citekey;
    const char* field;
    const char* ours;
    const char* why;
};

const char* const noopsort = "bibtexparser prints the argument of \\noopsort, which only sorts, before the year";
const char* const glued = "bibtexparser drops the braces that end a command or hold its argument, gluing them to it";

const QList<Departure> departures{
    {"techreport-minimal", "title", "An $O(n \\log n / \\! \\log\\log n)$ Sorting Algorithm",
        "bibtexparser takes the \\l of \\log for the letter \u0142"},
    {"techreport-full", "title", "An $O(n \\log n / \\! \\log\\log n)$ Sorting Algorithm",
        "bibtexparser takes the \\l of \\log for the letter \u0142"},
    {"unpublished-minimal", "author", "Ulrich \u00dcnderwood and Ned \u00d1et and Paul P\u0304ot",
        "bibtexparser puts the macron of {\\={P}} before its letter"},
    {"unpublished-full", "author", "Ulrich \u00dcnderwood and Ned \u00d1et and Paul P\u0304ot",
        "bibtexparser puts the macron of {\\={P}} before its letter"},
    {"random-note-crossref", "note", "Volume\u00a02 is listed under Knuth \\cite{book-full}",
        "bibtexparser takes the \\c of \\cite for a cedilla"},
    {"inbook-minimal", "year", "1973", noopsort}, {"inbook-full", "year", "1973", noopsort},
    {"inbook-crossref", "year", "1973", noopsort}, {"book-minimal", "year", "1981", noopsort},
    {"book-full", "year", "1981", noopsort}, {"book-crossref", "year", "1981", noopsort},
    {"whole-set", "year", "\\switchargs{--90}1968", noopsort},
    {"booklet-minimal", "key", "Kn\\printfirst{v}1987", glued},
    {"proceedings-minimal", "key", "OX\\singleletter{stoc}", glued},
    {"whole-proceedings", "key", "OX\\singleletter{stoc}", glued},
    {"texbook", "title", "The \\TeX{}book", glued}, {"btxdoc", "note", "Documentation for general \\BibTeX{} users", glued},
    {"btxhak", "title", "Designing \\BibTeX{} Styles", glued},
    {"article-minimal", "journal", "G-Animal's Journal", "bibtexparser keeps the \\mbox of \\mbox{G-Animal's}"},
    {"article-full", "journal", "G-Animal's Journal", "bibtexparser keeps the \\mbox of \\mbox{G-Animal's}"},
    {"whole-journal", "journal", "G-Animal's Journal", "bibtexparser keeps the \\mbox of \\mbox{G-Animal's}"},
    {"latex", "title", "\\LaTeX \\rm: A Document Preparation System",
        "bibtexparser takes the \\L of \\LaTeX for the letter \u0141 and the \\r of \\rm for a ring"},
};

const Departure* departureFor(const QString& citekey, const QString& field)
{
    for (const Departure& departure : departures) {
        if (citekey == QLatin1String(departure.citekey) && field == QLatin1String(departure.field))
            return &departure;
    }
    return nullptr;
}

// `onlyOurs`: entries in valid but unusual syntax that bibtexparser passes over.
void compareWithPeer(const QString& path, qsizetype peerEntryCount, const QStringList& onlyOurs)
{
    const std::optional<QJsonArray> peer = peerEntries(path);
    if (!peer)
        GTEST_SKIP() << "python3-bibtexparser or " << path.toStdString() << " is not installed";
    ZRError error;
    QList<QVariantMap> ours = BDSKBibTeXParser::itemsFromFilePath(path, QStringLiteral("UTF-8"), &error);
    // Preambles, which bibtexparser keeps apart from its entries.
    ours.removeIf([](const QVariantMap& item) { return item.keys() == QStringList{QStringLiteral("preamble")}; });
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    EXPECT_EQ(peer->size(), peerEntryCount);
    QHash<QString, QVariantMap> ourEntries;
    for (const QVariantMap& entry : ours)
        ourEntries.insert(entry.value(QStringLiteral("citekey")).toString(), entry);
    QStringList peerKeys;
    for (const QJsonValue& value : *peer) {
        const QJsonObject theirs = value.toObject();
        const QString key = theirs.value(QStringLiteral("ID")).toString();
        peerKeys.append(key);
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(ourEntries.contains(key));
        const QVariantMap& entry = ourEntries[key];
        EXPECT_EQ(entry.value(QStringLiteral("entrytype")).toString(), theirs.value(QStringLiteral("ENTRYTYPE")).toString());
        QStringList theirFields;
        for (auto it = theirs.begin(); it != theirs.end(); ++it) {
            if (it.key() == QLatin1String("ID") || it.key() == QLatin1String("ENTRYTYPE"))
                continue;
            const QString expected = peerValue(it.key(), it.value().toString());
            if (expected.isEmpty())
                continue;
            theirFields.append(it.key());
            const QString value = ourValue(it.key(), entry.value(it.key()).toString());
            if (const Departure* departure = departureFor(key, it.key()))
                EXPECT_EQ(value, QString::fromUtf8(departure->ours)) << departure->why;
            else
                EXPECT_EQ(value.toStdString(), expected.toStdString()) << it.key().toStdString();
        }
        QStringList ourFields = entry.keys();
        ourFields.removeAll(QStringLiteral("citekey"));
        ourFields.removeAll(QStringLiteral("entrytype"));
        theirFields.sort();
        EXPECT_EQ(ourFields, theirFields);
    }
    QStringList extra = ourEntries.keys();
    for (const QString& key : peerKeys)
        extra.removeAll(key);
    extra.sort();
    EXPECT_EQ(extra, onlyOurs);
    EXPECT_EQ(ours.size(), peerEntryCount + onlyOurs.size());
}

TEST(BDSKBibTeXParserPeer, XamplReadsAsBibtexparserReadsIt)
{
    compareWithPeer(xamplPath, 36, {});
}

TEST(BDSKBibTeXParserPeer, BtxdocReadsAsBibtexparserReadsIt)
{
    // "@FAKE-ENTRY{...}" and "@ MaNuAl (scribe, ...)" after a stray "@" are
    // BibTeX as BibTeX itself reads it.
    compareWithPeer(btxdocPath, 8, {QStringLiteral("fake-database-key"), QStringLiteral("scribe")});
}

} // namespace
