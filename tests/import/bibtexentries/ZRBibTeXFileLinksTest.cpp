/*
 * Builds BibDesk, Mendeley and Sente file links and checks which path, if any, the link readers
 * get out of them. For BibDesk, aliasRecord makes the bytes of an alias record and bibDeskLink
 * wraps them in a keyed archive, so a test can aim at pathInAliasRecord alone or at
 * pathForEncodedBibDeskFile with all its layers. The second answers only with the path of an
 * existing file, so its tests first write one into the test home. The last test damages good data
 * at random and checks that no stray path comes out.
 */
#include "ZRFoundation/foundation/BaseEncoding.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXFileLinks.h"
#include "ZRFoundation/model/proxies/KeyedArchiveSupport.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/import/ImportTestSupport.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace {

using namespace zr::test::importing;
using namespace zr::import;
namespace keyed = zr::proxies::keyed;

// Writes the high byte first on any host: 18 becomes 00 12.
void appendBigEndian16(QByteArray& data, quint16 value)
{
    data.append(char(value >> 8));
    data.append(char(value & 0xFF));
}

// A version 2 alias record: the fixed header (zeros but for size and
// version), then the tagged entries and the end tag.
QByteArray aliasRecord(const QList<std::pair<quint16, QByteArray>>& tags, quint16 version = 2)
{
    // The entries start at offset 150, so the first tag stands at 150, its length at 152 and its
    // value at 154. The tests below that patch a length rely on this.
    QByteArray record(150, '\0');
    for (const auto& [tag, value] : tags) {
        appendBigEndian16(record, tag);
        appendBigEndian16(record, quint16(value.size()));
        record.append(value);
        // Values are padded to an even size, but the length field keeps the real one:
        // "/papers/odd.pdf" is stored as 15 and takes 16 bytes.
        if (value.size() % 2)
            record.append('\0');
    }
    appendBigEndian16(record, 0xFFFF);
    appendBigEndian16(record, 0);
    // The size can be filled in only now that the end tag is in place, since it counts the whole
    // record.
    qToBigEndian(quint16(record.size()), record.data() + 4);
    qToBigEndian(version, record.data() + 6);
    return record;
}

// The keyed archive of {"relativePath": ..., "aliasData": record} as the
// link field holds it: base64 of a binary property list.
QString bibDeskLink(const QVariant& aliasData)
{
    // The position in this list is the number that uid refers to: 1 is the dictionary, 2 and 3 its
    // keys, 4 and 5 their values, 6 its class. Inserting an object means renumbering the
    // references after it.
    const QVariantList objects{
        keyed::nullObject,
        QVariantMap{{QStringLiteral("NS.keys"), QVariantList{keyed::uid(2), keyed::uid(3)}},
            {QStringLiteral("NS.objects"), QVariantList{keyed::uid(4), keyed::uid(5)}},
            {keyed::classKey, keyed::uid(6)}},
        QStringLiteral("relativePath"),
        QStringLiteral("aliasData"),
        QStringLiteral("../paper.pdf"),
        aliasData,
        keyed::classEntry(QStringLiteral("NSDictionary")),
    };
    const QByteArray plist = ZRPropertyList::write(keyed::archive(objects, keyed::uid(1)), ZRPropertyList::Format::Binary);
    return zr::base64Encoded(plist);
}

TEST(BibTeXFileLinksTest, AliasRecordsGiveTheirStoredPathBehindTheMountPoint)
{
    struct Case {
        QByteArray record;
        QString path;
    };
    // Tag 18 holds the path and 19 the mount point, which is put in front unless it is "/". No
    // path comes from a record without tag 18, with a relative path or with version 3. The record
    // cut to 160 bytes had 172 and ends inside its path.
    const Case cases[] = {
        {aliasRecord({{14, "xx"}, {18, "/Users/a/b.pdf"}, {19, "/"}}), QStringLiteral("/Users/a/b.pdf")},
        {aliasRecord({{18, "/papers/odd.pdf"}, {19, "/Volumes/Disk"}}), QStringLiteral("/Volumes/Disk/papers/odd.pdf")},
        {aliasRecord({{18, "/r\xC3\xA9sum\xC3\xA9.pdf"}}), QStringLiteral("/résumé.pdf")},
        {aliasRecord({{19, "/"}}), QString()},
        {aliasRecord({{18, "relative.pdf"}}), QString()},
        {aliasRecord({{18, "/Users/a/b.pdf"}}, 3), QString()},
        {aliasRecord({{18, "/Users/a/b.pdf"}}).left(160), QString()},
        {QByteArray(40, '\x02'), QString()},
        {QByteArray(), QString()},
    };
    // A null and an empty QString compare equal, so this does not tell the two apart; the tests
    // that need null ask isNull.
    for (const Case& entry : cases)
        EXPECT_EQ(pathInAliasRecord(entry.record), entry.path) << entry.record.toHex().toStdString();
}

TEST(BibTeXFileLinksTest, AliasRecordsWithLengthsPastTheirEndGiveNoPath)
{
    QByteArray record = aliasRecord({{18, "/a.pdf"}});
    // The entry claims more bytes than the record holds.
    qToBigEndian(quint16(0x7FFF), record.data() + 152);
    EXPECT_TRUE(pathInAliasRecord(record).isNull());
    // A recorded size beyond the data.
    QByteArray oversized = aliasRecord({{18, "/a.pdf"}});
    // The record has 164 bytes and now claims 174, while its entries are still intact.
    qToBigEndian(quint16(oversized.size() + 10), oversized.data() + 4);
    EXPECT_TRUE(pathInAliasRecord(oversized).isNull());
}

TEST(BibTeXFileLinksTest, BibDeskLinksGiveTheAliasPathOnlyWhenTheFileExists)
{
    const QString existing = writeHomeFile(QStringLiteral("linked/paper.pdf"), "%PDF-1.4");
    const QByteArray record = aliasRecord({{18, existing.toUtf8()}, {19, "/"}});
    EXPECT_EQ(pathForEncodedBibDeskFile(bibDeskLink(record)), existing);
    // A mutable data object wraps its bytes.
    EXPECT_EQ(pathForEncodedBibDeskFile(bibDeskLink(QVariantMap{{QStringLiteral("NS.data"), record}})), existing);
    // Line breaks inside the base64 text are skipped.
    QString wrapped = bibDeskLink(record);
    // The break goes into the middle of the text, where trimming the ends would not remove it.
    wrapped.insert(20, u'\n');
    EXPECT_EQ(pathForEncodedBibDeskFile(wrapped), existing);

    // The record itself is sound; only the missing file makes the answer null.
    const QByteArray gone = aliasRecord({{18, "/nowhere/at/all.pdf"}});
    EXPECT_TRUE(pathForEncodedBibDeskFile(bibDeskLink(gone)).isNull());
}

TEST(BibTeXFileLinksTest, DamagedBibDeskLinksGiveNoPath)
{
    const QString existing = writeHomeFile(QStringLiteral("linked/other.pdf"), "%PDF-1.4");
    const QByteArray record = aliasRecord({{18, existing.toUtf8()}});
    // The root reference leads to object 1, which is a text here instead of a dictionary.
    QVariantList notADictionary{keyed::nullObject, QStringLiteral("aliasData")};
    const QString rootIsText = zr::base64Encoded(ZRPropertyList::write(
        keyed::archive(notADictionary, keyed::uid(1)), ZRPropertyList::Format::Binary));
    // References that point outside the object table.
    QVariantList dangling{keyed::nullObject,
        QVariantMap{{QStringLiteral("NS.keys"), QVariantList{keyed::uid(40)}},
            {QStringLiteral("NS.objects"), QVariantList{keyed::uid(41)}}}};
    const QString danglingLink = zr::base64Encoded(
        ZRPropertyList::write(keyed::archive(dangling, keyed::uid(1)), ZRPropertyList::Format::Binary));
    // Has the right key and a good record, but as a plain property list without the object table
    // of a keyed archive.
    const QString plainPlist = zr::base64Encoded(ZRPropertyList::write(QVariantMap{{"aliasData", record}}));
    const QString cases[] = {
        QString(),
        QStringLiteral("not base64 at all!"),
        zr::base64Encoded(QByteArray("bplist00garbage")),
        rootIsText,
        danglingLink,
        plainPlist,
        bibDeskLink(QStringLiteral("text, not data")),
        QString(300 * 1024, u'A'),
    };
    // The last case is 307200 characters long, so only the start of a link goes into the message.
    for (const QString& link : cases)
        EXPECT_TRUE(pathForEncodedBibDeskFile(link).isNull()) << link.left(40).toStdString();
}

TEST(BibTeXFileLinksTest, MendeleyAndSenteLinksGiveTheirPaths)
{
    struct Case {
        // A pointer to the reader lets one table serve both link formats.
        QString (*reader)(const QString&);
        const char* value;
        QString path;
    };
    const Case cases[] = {
        {pathForEncodedMendeleyFile, ":Users/a/b.pdf:pdf", QStringLiteral("/Users/a/b.pdf")},
        {pathForEncodedMendeleyFile, "/Users/a/b.pdf:pdf", QStringLiteral("/Users/a/b.pdf")},
        {pathForEncodedMendeleyFile, "::a.pdf::", QStringLiteral("/a.pdf")},
        {pathForEncodedMendeleyFile, ":::", QString()},
        {pathForEncodedMendeleyFile, "", QString()},
        {pathForEncodedSenteFile, "file://localhost/Users/a/c.pdf,1,2", QStringLiteral("/Users/a/c.pdf")},
        {pathForEncodedSenteFile, "/d.pdf", QStringLiteral("/d.pdf")},
        {pathForEncodedSenteFile, ",x", QString()},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(entry.reader(QString::fromLatin1(entry.value)), entry.path) << entry.value;
}

// Damaged copies of good links: bytes overwritten, cut short or grown. Each
// reading ends with no path or an absolute one (for the whole link, only the
// file that exists), never a crash or a read past the data.
TEST(BibTeXFileLinksTest, DamagedCopiesOfGoodLinksNeverGiveAStrayPath)
{
    const QString existing = writeHomeFile(QStringLiteral("linked/fuzzed.pdf"), "%PDF-1.4");
    const QByteArray record = aliasRecord({{14, "name"}, {18, existing.toUtf8()}, {19, "/"}});
    const QByteArray archive = QByteArray::fromBase64(bibDeskLink(record).toLatin1());
    // The fixed seed repeats the same edits on each run, so the round number in a failure is
    // enough to find the case again.
    QRandomGenerator random(41);
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds damage the archive and even ones the bare record, 1500 each.
        const bool whole = round % 2 == 1;
        QByteArray damaged = whole ? archive : record;
        const int edits = random.bounded(1, 6);
        for (int edit = 0; edit < edits; ++edit) {
            switch (random.bounded(3)) {
            case 0:
                damaged[random.bounded(damaged.size())] = char(random.bounded(256));
                break;
            case 1:
                damaged.truncate(random.bounded(damaged.size() + 1));
                break;
            default:
                damaged.insert(random.bounded(damaged.size() + 1), QByteArray(random.bounded(1, 40), '\xFF'));
                break;
            }
            // Truncation may leave nothing, and the next edit could then index into an empty
            // array.
            if (damaged.isEmpty())
                damaged = "x";
        }
        if (whole) {
            // Encoded again after the damage, so the base64 stays valid and the damaged bytes
            // reach the property list reader.
            const QString path = pathForEncodedBibDeskFile(zr::base64Encoded(damaged));
            EXPECT_TRUE(path.isNull() || QFileInfo::exists(path)) << round;
        } else {
            const QString path = pathInAliasRecord(damaged);
            EXPECT_TRUE(path.isNull() || path.startsWith(u'/')) << round;
        }
    }
}

} // namespace
