// Authors of a real bibliography (Debian's copy of BibTeX's xampl.bib), read
// with the BibTeX reader and the name parser the importers use.
#include "tests/controllers/authors/AuthorsTestSupport.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"

#include <QFileInfo>
#include <QSet>

#include <thread>

using namespace zr::test::controllers;

namespace {

const QString xamplPath = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");

class RealBibliography : public AuthorsLibrary {
protected:
    // The "author" and "editor" fields of the file's entries.
    static QStringList peopleFields()
    {
        ZRError error;
        QStringList fields;
        for (const QVariantMap& entry :
            BDSKBibTeXParser::itemsFromFilePath(xamplPath, QStringLiteral("UTF-8"), &error)) {
            for (const char* key : {"author", "editor"}) {
                const QString field = entry.value(QString::fromLatin1(key)).toString();
                if (!field.isEmpty())
                    fields.append(field);
            }
        }
        return fields;
    }
};

TEST_F(RealBibliography, EightImportersOfTheSameThousandRecordsCreateEachAuthorOnce)
{
    if (!QFileInfo::exists(xamplPath))
        GTEST_SKIP() << "xampl.bib is not installed (scripts/install-deps)";
    const QStringList fields = peopleFields();
    ASSERT_GE(fields.size(), 20);
    QStringList records;
    for (int i = 0; i < 1000; ++i)
        records.append(fields.at(i % fields.size()));

    // What the parser makes of the names, independently of the controller.
    QSet<QString> expected;
    for (const QString& field : std::as_const(fields)) {
        for (const QVariantMap& name : zr::parsedNames(field)) {
            if (zr::lastName(name).size() >= 2)
                expected.insert(zr::canonicalStringValue(zr::standardNameString(name)));
        }
    }
    ASSERT_GE(expected.size(), 15);

    std::vector<std::thread> importers;
    for (int t = 0; t < 8; ++t) {
        importers.emplace_back([&, t] {
            // Each importer walks the records from another starting point.
            for (qsizetype i = 0; i < records.size(); ++i)
                authors->authorsForNames(records.at((i + t * 125) % records.size()));
        });
    }
    for (std::thread& importer : importers)
        importer.join();

    EXPECT_EQ(count(QStringLiteral("SELECT count(DISTINCT canonical_name) FROM NameVariant WHERE type = 1")),
        expected.size());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM NameVariant WHERE type = 1")), expected.size())
        << "one variant per name";
    const qint64 created = count(QStringLiteral("SELECT count(*) FROM Author"));
    EXPECT_EQ(created, expected.size()) << "one author per name";
}

} // namespace
