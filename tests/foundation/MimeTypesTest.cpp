/*
 * Checks how a file extension, in either case, becomes a MIME type, and when the replaceable
 * lookup for supported file types gets asked. That lookup is shared state that outlives a test, so
 * a test that sets it must take it off again.
 */
#include "ZRFoundation/foundation/MimeTypes.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(MimeTypeForExtension, ComesFromTheMimeDatabaseThenTheFallbacks)
{
    const struct {
        const char* extension;
        const char* mimeType; // nullptr: none
    } cases[] = {
        {"pdf", "application/pdf"},
        {"PDF", "application/pdf"},
        {"txt", "text/plain"},
        {"jpg", "image/jpeg"},
        {"bib", "text/x-bibtex"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"m4p", "audio/x-m4p"},
        {"", "application/octet-stream"},
        {"zzqx", nullptr},
        {"ris", nullptr},
    };
    for (const auto& c : cases) {
        const QString type = zr::mimeTypeForExtension(QString::fromUtf8(c.extension));
        // An unknown extension gives a null string, while an empty one gives the general binary
        // type.
        if (c.mimeType)
            EXPECT_EQ(type, QString::fromUtf8(c.mimeType)) << c.extension;
        else
            EXPECT_TRUE(type.isNull()) << c.extension << " gave " << type.toStdString();
    }
}

TEST(MimeTypeForExtension, AsksTheSupportedFileTypesLastWithTheLowerCasedExtension)
{
    QStringList asked;
    zr::setSupportedFileTypesMimeTypeLookup([&asked](const QString& extension) {
        asked.append(extension);
        return extension == QLatin1String("ris") ? QStringLiteral("application/x-research-info-systems") : QString();
    });
    EXPECT_EQ(zr::mimeTypeForExtension(QStringLiteral("RIS")), QStringLiteral("application/x-research-info-systems"));
    EXPECT_TRUE(zr::mimeTypeForExtension(QStringLiteral("zzqx")).isNull());
    EXPECT_EQ(zr::mimeTypeForExtension(QStringLiteral("pdf")), QStringLiteral("application/pdf"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("ris"), QStringLiteral("zzqx")}))
        << "known types never reach the lookup";

    // The lookup holds a reference to the local list, so it must be removed before the test ends;
    // "ris" then has no type again.
    zr::setSupportedFileTypesMimeTypeLookup({});
    EXPECT_TRUE(zr::mimeTypeForExtension(QStringLiteral("ris")).isNull());
}

} // namespace
