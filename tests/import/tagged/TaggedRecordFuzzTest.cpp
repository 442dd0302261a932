// Hostile texts: pieces of every tag, separators, line ends, escapes and
// stray bytes in random order. Each reader must answer a temporary
// publication of a known type, and each importer must cut the text without
// hanging or crashing.
#include "ZRFoundation/import/tagged/ZRImporterENW.h"
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
#include "tests/import/ImportTestSupport.h"

#include <QRandomGenerator>
#include <QSet>

namespace {

using namespace zr::test::importing;

// Tag pieces carry their separator, so one that lands after a line end starts a real field. Others
// are damaged values, such as the cut-off escape "%FF%" or the date "13/45/".
const QStringList pieces{QStringLiteral("TY  - "), QStringLiteral("ER  - "), QStringLiteral("AU  - "),
    QStringLiteral("T1  - "), QStringLiteral("L1  - file://localhost/%FF%"), QStringLiteral("Y1  - ///"),
    QStringLiteral("SP  - 5-"), QStringLiteral("EP  - "), QStringLiteral("BOOK"), QStringLiteral("INPR"),
    QStringLiteral("%0 "), QStringLiteral("%A "), QStringLiteral("%D 13/45/"), QStringLiteral("%K"),
    QStringLiteral("PMID- "), QStringLiteral("FAU - "), QStringLiteral("DP  - "), QStringLiteral("Nov-Dec "),
    QStringLiteral("2099 "), QStringLiteral("PST - "), QStringLiteral(",,,"), QStringLiteral(", Jr., "),
    QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n\n"), QStringLiteral("\t"),
    QStringLiteral("  "), QStringLiteral("10.1000/x"), QStringLiteral("0028-0836"), QString(QChar(0)),
    QString(QChar(0xFFFD)), QStringLiteral("Müller")};

// Joins 1 to 119 pieces, since the upper bound of bounded() is excluded. The generator is passed
// by reference, so each call moves it on and the next text differs.
QString hostileText(QRandomGenerator& random)
{
    QString text;
    const int count = random.bounded(1, 120);
    for (int index = 0; index < count; ++index)
        text += pieces.at(random.bounded(pieces.size()));
    return text;
}

// Main types only; subtypes are not checked. The value 999 is what a record without a recognised
// RIS type code gets. A reader that gains a new main type needs it added here.
const QSet<qint64> knownTypes{999, 0, 300, 400, 500, 700, -1000};

TEST(TaggedRecordFuzzTest, ReadersAnswerATemporaryPublicationOfAKnownTypeForAnyText)
{
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    QRandomGenerator random(38);
    for (int round = 0; round < 400; ++round) {
        const QString text = hostileText(random);
        for (const auto& publication : {parsedRecord<ZRImportOperationRIS>(text),
                 parsedRecord<ZRImportOperationENW>(text), parsedRecord<ZRImportOperationNBIB>(text)}) {
            ASSERT_TRUE(publication) << text.toStdString();
            EXPECT_TRUE(publication->temporary());
            EXPECT_TRUE(knownTypes.contains(publication->type())) << publication->type() << " " << text.toStdString();
        }
    }
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F to share a suite name.
class TaggedImportFuzzTest : public ImportFixture { };

TEST_F(TaggedImportFuzzTest, ImportersCutAnyTextIntoAtMostOnePublicationPerPiece)
{
    QRandomGenerator random(83);
    for (int round = 0; round < 100; ++round) {
        const QString text = hostileText(random);
        for (const QString& identifier : {ZRImporterRIS::importerIdentifier, ZRImporterENW::importerIdentifier,
                 ZRImporterNBIB::importerIdentifier}) {
            const auto tagged = importer<ZRTaggedImporter>(identifier);
            // Null and an empty list both mean no publications, but only null, a text that could
            // not be cut, has to leave an error.
            const std::optional<QStringList> records = tagged->recordsOfText(text);
            const auto publications = controller->importedPublicationsFromString(text, tagged, nullptr);
            EXPECT_EQ(publications.size(), records ? records->size() : 0) << text.toStdString();
            // Read after the import, since that call is the one whose errors are counted.
            EXPECT_EQ(tagged->lastErrors().size(), records ? 0 : 1) << text.toStdString();
        }
    }
}

} // namespace
