#include "platform/core/ZRLog.h"
#include "platform/plist/Gzip.h"
#include "platform/plist/GzippedPropertyLists.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/platform/plist/HostilePropertyLists.h"
#include "tests/support/Mutator.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QList<QByteArray> plainSeeds()
{
    QList<QByteArray> seeds;
    const QDir folder(zr::test::fixturesPath() + QStringLiteral("/plist"));
    for (const QString& name : folder.entryList({QStringLiteral("*.plist"), QStringLiteral("*.bplist")})) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            seeds.append(file.readAll());
    }
    // A binary list near the depth limit, for the byte flips to push past it.
    seeds.append(zr::test::plist::nestedBinaryArrays(500));
    seeds.append(ZRPropertyList::write(
        QVariantMap{{"a", QVariantList{1, 2.5, "x", QByteArray("\x01", 1)}}}, ZRPropertyList::Format::Binary));
    return seeds;
}

const QList<zr::test::Mutator::Nesting> plistNesting{
    {"<array>", "</array>"},
    {"<dict><key>k</key>", "</dict>"},
};

TEST(PropertyListFuzz, MutatedPropertyListsReadOrFailCleanly)
{
    zr::test::fuzzFor("property lists", plainSeeds(), plistNesting, 30000, [](const QByteArray& input, qint64) {
        ZRError error;
        const QVariant value = ZRPropertyList::read(input, &error);
        EXPECT_EQ(value.isValid(), error.isNull()) << error.debugDescription().toStdString();
        if (!value.isValid()) {
            EXPECT_EQ(error.domain(), ZRPropertyListErrorDomain);
        }
    });
}

// Stored blobs are read through gzip: mutations of the gzip stream and of the
// list inside it.
TEST(PropertyListFuzz, MutatedGzippedDictionariesReadOrFailCleanly)
{
    zr::log::setSink([](ZRLogFlag, const QString&) {});
    QList<QByteArray> seeds = plainSeeds();
    for (const QByteArray& plain : plainSeeds())
        seeds.append(zr::gzippedData(plain));
    seeds.append(zr::gzippedData("{\"a\": [1, {\"b\": null}]}"));
    zr::test::fuzzFor("gzipped property lists", seeds, plistNesting, 2000, [](const QByteArray& input, qint64 number) {
        // Every other case gzips the mutated input, so mutations of the list
        // inside the gzip stream are read too, not only damaged streams.
        const QByteArray data = number % 2 ? zr::gzippedData(input) : input;
        bool ok = false;
        const QVariantMap map = zr::dictionaryWithGzippedData(data, &ok);
        EXPECT_TRUE(ok || map.isEmpty());
    });
    zr::log::flush();
    zr::log::setSink({});
}

} // namespace
