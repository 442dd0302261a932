/*
 * Collects DOIs, ISBNs, eprints, years and PMIDs from real records, parses each value alone as a
 * query, and checks the field code it comes out under. A Python child process reads the
 * bibliography and prints JSON rows, while two regular expressions read the MEDLINE fixtures; both
 * sources fill the same kind of list, which the test joins. Values listed as misses are expected
 * to fail, so one that starts to be detected fails the test just as an unlisted failure does.
 * Without a readable bibliography the test is skipped before the MEDLINE files are opened.
 */
#include "tests/search/query/QueryTestSupport.h"

#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zr::test::query {
namespace {

// Debian's texlive-bibtex-extra ships the file, python3-bibtexparser reads it;
// the check is skipped when either is missing.
const QString examplesPath
    = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/biblatex/biblatex/biblatex-examples.bib");
const QString debianPython = QStringLiteral("/usr/bin/python3");

// Prints one [citekey, field, value] triple for each wanted field an entry has. Nonstandard types
// are let through because the parser otherwise drops biblatex's own entry types.
const char* const readerScript = R"py(
import json, sys
import bibtexparser
from bibtexparser.bparser import BibTexParser
parser = BibTexParser(common_strings=True)
parser.ignore_nonstandard_types = False
with open(sys.argv[1], encoding="utf-8") as f:
    entries = bibtexparser.load(f, parser=parser).entries
print(json.dumps([[e["ID"], field, e[field]] for e in entries
                  for field in ("doi", "isbn", "eprint", "year") if field in e]))
)py";

struct Identifier {
    QString source; // "citekey field" or "file PMID"
    // Selects the comparison in detected(); eprint and pmid share its last one.
    QString kind; // doi, isbn, eprint, year, pmid
    QString value;
};

std::optional<QList<Identifier>> bibliographyIdentifiers()
{
    if (!QFile::exists(examplesPath) || !QFile::exists(debianPython))
        return std::nullopt;
    QProcess python;
    python.start(debianPython, {QStringLiteral("-c"), QString::fromUtf8(readerScript), examplesPath});
    // A Python without the module exits with an error, so that case, a failed start and a run of
    // over 60 seconds all end as "not available" rather than as a test failure.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return std::nullopt;
    QList<Identifier> identifiers;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        // The row ["wilde", "eprint", "4HIWAAAAYAAJ"] gets the source "wilde eprint", the form the
        // table of misses is keyed by.
        const QJsonArray fields = row.toArray();
        identifiers.append({fields.at(0).toString() + QLatin1Char(' ') + fields.at(1).toString(),
            fields.at(1).toString(), fields.at(2).toString()});
    }
    return identifiers;
}

// The DOIs ("AID - ... [doi]", "LID - ... [doi]") and PMIDs of the MEDLINE
// records.
QList<Identifier> medlineIdentifiers()
{
    // Only lines tagged [doi] match, so an AID line with another tag is passed over. A DOI given
    // under both AID and LID is added twice.
    static const QRegularExpression doiLine(QStringLiteral("^(?:AID|LID) - (\\S+) \\[doi\\]$"));
    static const QRegularExpression pmidLine(QStringLiteral("^PMID- (\\d+)$"));
    QList<Identifier> identifiers;
    const QDir folder(fixturesPath() + QStringLiteral("/search/pubmed"));
    for (const QString& name : folder.entryList({QStringLiteral("medline-result*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (const auto match = doiLine.match(line.trimmed()); match.hasMatch())
                identifiers.append({name + QStringLiteral(" doi"), QStringLiteral("doi"), match.captured(1)});
            else if (const auto match = pmidLine.match(line.trimmed()); match.hasMatch())
                identifiers.append({name + QStringLiteral(" PMID"), QStringLiteral("pmid"), match.captured(1)});
        }
    }
    return identifiers;
}

// Values the language cannot take as typed, with the reason.
struct Miss {
    // Has to equal Identifier::source exactly, or the row is not found.
    const char* source;
    const char* why;
};
const QList<Miss> misses{
    {"wilde eprint", "a Google Books identifier (\"4HIWAAAAYAAJ\") has no pattern of its own"},
    {"sigfridsson doi",
        "brackets are query syntax: the typed DOI \"10.1002/(SICI)1096-987X(199803)...\" splits into groups"},
};

const Miss* missFor(const QString& source)
{
    for (const Miss& miss : misses) {
        if (source == QLatin1String(miss.source))
            return &miss;
    }
    return nullptr;
}

// Whether the value typed alone is one operand of the code the value is;
// DOIs and years keep their text.
bool detected(const Identifier& identifier, QString* found)
{
    const auto root = ZRQueryParser().parseQueryString(identifier.value);
    // A value the parser splits comes back as a tree, whose description goes into the failure
    // message.
    if (!root || !root->isSimple()) {
        *found = root ? QStringLiteral("the tree ") + root->description() : QStringLiteral("no term");
        return false;
    }
    *found = root->fieldCode() + QLatin1Char('=') + root->leftString();
    if (identifier.kind == QLatin1String("doi"))
        return root->fieldCode() == ZRQueryTermFieldCodeDOI && root->leftString() == identifier.value;
    // Only the code is compared here, so the parser may hold the number in another form than the
    // one typed.
    if (identifier.kind == QLatin1String("isbn"))
        return root->fieldCode() == ZRQueryTermFieldCodeISBN;
    if (identifier.kind == QLatin1String("year"))
        return root->fieldCode() == ZRQueryTermFieldCodeDatePublished && root->leftString() == identifier.value;
    return root->fieldCode() == ZRQueryTermFieldCodeIdentifier && root->leftString() == identifier.value;
}

TEST(RealIdentifiers, TypedAloneTheyAreDetectedAsWhatTheyAre)
{
    const std::optional<QList<Identifier>> bibliography = bibliographyIdentifiers();
    if (!bibliography)
        GTEST_SKIP() << "python3-bibtexparser or " << examplesPath.toStdString() << " is not installed";
    const QList<Identifier> medline = medlineIdentifiers();
    // The loop below would pass on empty lists; these lower bounds catch a source that was read as
    // nothing.
    EXPECT_GE(bibliography->size(), 20);
    EXPECT_GE(medline.size(), 10);
    QStringList missed;
    for (const Identifier& identifier : *bibliography + medline) {
        QString found;
        const bool ok = detected(identifier, &found);
        const Miss* miss = missFor(identifier.source);
        if (miss) {
            missed.append(identifier.source);
            EXPECT_FALSE(ok) << identifier.source.toStdString() << " is detected now (" << found.toStdString()
                             << "); no longer a miss: " << miss->why;
        } else {
            EXPECT_TRUE(ok) << identifier.source.toStdString() << " \"" << identifier.value.toStdString() << "\" gave "
                            << found.toStdString();
        }
    }
    // Each table row has to be met in the data: if an entry left the bibliography, its row would
    // go unused and the counts would differ.
    EXPECT_EQ(missed.size(), misses.size()) << missed.join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace zr::test::query
