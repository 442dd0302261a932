/*
 * Checks how a raw window class value is split into an instance name and a class name, and how one
 * desktop entry identifier is picked from such a pair. The parsing cases run from a table of byte
 * strings with the expected result beside each. The later tests cover the length bound on each
 * text and the order of preference between the two names.
 */
#include "platform/x11/ZRX11Windows.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct WindowClassCase {
    const char* name;
    QByteArray value;
    bool present;
    QString instanceName;
    QString className;
};

} // namespace

TEST(X11WindowClass, ReadsTheTwoTextsOfTheProperty)
{
    // An explicit length is needed wherever a value holds zero bytes, since the plain constructor
    // stops at the first one. It counts the embedded zeros but not the literal's own terminator:
    // "term\0" is four letters and one zero, 5.
    const WindowClassCase cases[] = {
        {"both texts", QByteArray("xmessage\0XMessage\0", 18), true, QStringLiteral("xmessage"),
            QStringLiteral("XMessage")},
        {"no last end", QByteArray("soffice\0libreoffice-writer", 26), true, QStringLiteral("soffice"),
            QStringLiteral("libreoffice-writer")},
        {"instance only", QByteArray("term\0", 5), true, QStringLiteral("term"), QString()},
        {"no end at all", QByteArray("term"), true, QStringLiteral("term"), QString()},
        {"empty instance", QByteArray("\0Editor\0", 8), true, QString(), QStringLiteral("Editor")},
        {"extra texts are ignored", QByteArray("a\0B\0c\0", 6), true, QStringLiteral("a"), QStringLiteral("B")},
        {"two empty texts", QByteArray("\0\0", 2), false, {}, {}},
        {"empty value", QByteArray(), false, {}, {}},
        {"UTF-8", QByteArray("\xc3\xa9" "diteur\0\xc3\x89" "diteur\0", 18), true, zr::test::u("éditeur"),
            zr::test::u("Éditeur")},
    };
    for (const WindowClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = zr::x11::parseWindowClass(c.value);
        ASSERT_EQ(parsed.has_value(), c.present);
        if (!c.present)
            continue;
        EXPECT_EQ(parsed->instanceName, c.instanceName);
        EXPECT_EQ(parsed->className, c.className);
    }
}

TEST(X11WindowClass, KeepsABoundedPartOfAnOverlongText)
{
    // Ten times the bound on either side of the separator, so both names end at the bound only if
    // each is cut on its own.
    const QByteArray huge(10 * zr::x11::maximumClassLength, 'x');
    const auto parsed = zr::x11::parseWindowClass(huge + QByteArray(1, '\0') + huge);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->instanceName.size(), zr::x11::maximumClassLength);
    EXPECT_EQ(parsed->className.size(), zr::x11::maximumClassLength);
}

TEST(X11WindowClass, TheDesktopEntryIsTheClassNameElseTheInstanceName)
{
    EXPECT_EQ(zr::x11::desktopEntryIdentifier({QStringLiteral("gedit"), QStringLiteral("org.gnome.gedit")}),
        QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(zr::x11::desktopEntryIdentifier({QStringLiteral("xmessage"), QString()}), QStringLiteral("xmessage"));
    // isNull is stricter than isEmpty: an empty string that is not null would fail here.
    EXPECT_TRUE(zr::x11::desktopEntryIdentifier({}).isNull());
}
