/*
 * Feeds vCard text and files to the card reader, and passwd-style gecos strings to the full-name
 * helper. The card tests check the parsed fields for a well-formed card, and for bad input both
 * the missing result and the error code that explains it. Inputs are built in memory or in a
 * temporary folder, so nothing depends on the machine's own contacts or accounts.
 */
#include "platform/contacts/ZRContactCard.h"
#include "platform/contacts/ZRUserAccount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(ContactCard, ReadsNamesOrganizationAddressesAndPictureOfTheFirstCard)
{
    // A line break followed by one space is a fold and both vanish: "Rh" and "ône" join to
    // "Rhône", and "aGVs" and "bG8=" join to base64 for "hello". The escaped comma in ORG belongs
    // to the name, while the semicolon starts the department.
    const QByteArray text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:van Berg;Jan;Piet;Prof. Dr.;Jr.\r\nNICKNAME:JB,Jantje\r\n"
                            "item1.ORG:Acme\\, Inc.;Research\r\nADR;TYPE=HOME:;;1 A St;Paris;;;France\r\n"
                            "ADR;TYPE=\"work,pref\":;;2 B St;Lyon;Rh\r\n ône;69000;fr\r\n"
                            "PHOTO;ENCODING=b;TYPE=JPEG:aGVs\r\n bG8=\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nN:Second;Card\r\nEND:VCARD\r\n";
    const std::optional<ZRContactCard> card = zr::contacts::cardFromVCard(text);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->lastName, QStringLiteral("van Berg"));
    EXPECT_EQ(card->firstName, QStringLiteral("Jan"));
    EXPECT_EQ(card->middleName, QStringLiteral("Piet"));
    EXPECT_EQ(card->title, QStringLiteral("Prof. Dr."));
    EXPECT_EQ(card->suffix, QStringLiteral("Jr."));
    EXPECT_EQ(card->nickname, QStringLiteral("JB"));
    EXPECT_EQ(card->organization, QStringLiteral("Acme, Inc."));
    EXPECT_EQ(card->department, QStringLiteral("Research"));
    ASSERT_EQ(card->addresses.size(), 2);
    // The index counts from zero. Only the second ADR carries pref, so it wins over the one listed
    // first.
    EXPECT_EQ(card->primaryAddress, 1);
    EXPECT_EQ(card->addresses.at(1).label, QStringLiteral("work"));
    EXPECT_EQ(card->addresses.at(1).state, QString::fromUtf8("Rhône")) << "a folded line is joined";
    EXPECT_EQ(card->addresses.at(1).country, QStringLiteral("fr"));
    EXPECT_EQ(card->imageData, QByteArray("hello"));
}

TEST(ContactCard, MalformedOrOversizedInputIsAClearErrorNeverACard)
{
    struct Case {
        const char* what;
        QByteArray text;
        qint64 code;
    };
    // The binary case passes its length of 5 because the text starts with a zero byte, where a
    // plain C string would end. The last case is one byte over the limit.
    const Case cases[] = {
        {"empty", QByteArray(), ZRContactCardErrorNoCard},
        {"no end", "BEGIN:VCARD\nN:Lee;Ann\n", ZRContactCardErrorNoCard},
        {"binary", QByteArray("\0\xff\xfe:\n", 5), ZRContactCardErrorNoCard},
        {"too large", QByteArray(zr::contacts::maximumCardFileSize + 1, 'x'), ZRContactCardErrorTooLarge},
    };
    for (const Case& c : cases) {
        ZRError error;
        EXPECT_FALSE(zr::contacts::cardFromVCard(c.text, &error)) << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
    }
    // A bad picture is no picture; the card itself reads.
    const auto card = zr::contacts::cardFromVCard("BEGIN:VCARD\nPHOTO;ENCODING=b:@@@\nPHOTO:http://x/y.jpg\nEND:VCARD");
    // Neither invalid base64 nor a PHOTO that is a web address leaves any image data.
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->imageData.isEmpty());

    QTemporaryDir folder;
    ZRError error;
    EXPECT_FALSE(zr::contacts::cardFromVCardFile(folder.filePath(QStringLiteral("missing.vcf")), &error));
    EXPECT_EQ(error.code(), ZRContactCardErrorUnreadable);
    QFile big(folder.filePath(QStringLiteral("big.vcf")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing gives the file its length without writing content, one byte more than the reader
    // accepts.
    ASSERT_TRUE(big.resize(zr::contacts::maximumCardFileSize + 1));
    big.close();
    EXPECT_FALSE(zr::contacts::cardFromVCardFile(big.fileName(), &error));
    // The same error object held Unreadable before, so this also shows that a later failure
    // replaces the earlier code.
    EXPECT_EQ(error.code(), ZRContactCardErrorTooLarge);
}

TEST(UserAccount, TheFullNameIsTheFirstGecosPartWithAmpersandForTheLoginName)
{
    struct Case {
        const char* gecos;
        const char* full;
    };
    // The name ends at the first comma, so ",,," gives an empty one. An ampersand becomes the
    // login name with its first letter raised: "& Smith" for jansmith reads "Jansmith Smith".
    const Case cases[] = {
        {"Jan van Berg,Room 1,555-1234,,", "Jan van Berg"},
        {"& Smith", "Jansmith Smith"},
        {"", ""},
        {",,,", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::account::fullNameFromGecos(QString::fromUtf8(c.gecos), QStringLiteral("jansmith")),
            QString::fromUtf8(c.full))
            << c.gecos;
}

} // namespace
