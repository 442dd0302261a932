/*
 * Checks the text writer against two references: the string an element tree gives for the same
 * values, and markup written out by hand. The writer is driven as a sequence of start, text and
 * end calls, with a whole value written as one element in between. Its text is read while elements
 * are still open, because reading it supplies their end tags. A name that cannot be an element
 * name throws when it is passed directly.
 */
#include "platform/core/ZRExceptions.h"
#include "platform/xml/ZRXMLElement.h"
#include "platform/xml/ZRXMLTextWriter.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The writer gives, character for character, what the tree made the same way
// serialises to: every kind of value, escaping, characters XML does not
// allow, nesting, and names that cannot be written.
TEST(ZRXMLTextWriter, WritesWhatTheSameTreeSerialisesTo)
{
    // QVariantMap sorts by key, so both sides meet empty, inner, not a name, title and volume in
    // that order, whatever the order here.
    QVariantMap nested{{QStringLiteral("volume"), 12}, {QStringLiteral("title"), QStringLiteral("Tides & Times")},
        {QStringLiteral("inner"), QVariantMap{{QStringLiteral("x"), QStringLiteral("y")}}},
        {QStringLiteral("not a name"), QStringLiteral("skipped")}, {QStringLiteral("empty"), QString()}};
    // The byte array is given its length, 8, because it starts with a zero byte that would
    // otherwise end it. The qint64 has no exact double, so a detour through double on one side
    // only would show.
    const QList<QVariant> values = {
        QStringLiteral("Quiet <Harbour> & \"Bay\" 'Cove'"),
        QString(),
        QStringLiteral("a\rb\nc\td"),
        QString::fromUtf16(u"Müller \u00e9t\u00e9 \U0001F30A \u6d77"),
        QStringLiteral("bell\u0007 and \uFFFE gone"),
        QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
        QStringLiteral("\u0001"),
        42,
        qint64(-9007199254740993),
        0.1,
        2.5e-7,
        true,
        false,
        QDateTime(QDate(2024, 3, 1), QTime(15, 5, 9), QTimeZone(3600)),
        QDate(1999, 12, 31),
        QByteArray("\x00\xff bytes", 8),
        QVariant(),
        QVariant::fromValue(nullptr),
        QVariantList{QStringLiteral("a"), 2, QVariantList{}, QVariantMap{}},
        QStringList{QStringLiteral("x"), QStringLiteral("y<")},
        nested,
        QVariantHash{{QStringLiteral("k"), QStringLiteral("v")}},
    };
    for (const QVariant& value : values) {
        ZRXMLElement tree = ZRXMLElement::elementWithName(QStringLiteral("outer"));
        tree.addChild(ZRXMLElement::elementForObject(value, QStringLiteral("v")));
        tree.addChild(ZRXMLElement::elementWithName(QStringLiteral("after"), QStringLiteral("1")));
        ZRXMLTextWriter writer;
        writer.startElement(QStringLiteral("outer"));
        writer.addObjectElement(value, QStringLiteral("v"));
        writer.startElement(QStringLiteral("after"));
        writer.addText(QStringLiteral("1"));
        writer.endElement();
        // outer was never ended on the writer, so the two strings agree only because text() closes
        // it.
        EXPECT_EQ(writer.text(), tree.xmlString()) << value.toString().toStdString();
    }
}

TEST(ZRXMLTextWriter, ElementsWithoutContentCloseThemselvesAndOpenOnesCloseAtTheEnd)
{
    ZRXMLTextWriter writer;
    writer.startElement(QStringLiteral("citation"));
    writer.startElement(QStringLiteral("publications"));
    writer.endElement();
    writer.startElement(QStringLiteral("cites"));
    // The control character is dropped, but the call alone commits cites to a separate end tag,
    // while publications, which got no text, closes itself.
    writer.addText(QStringLiteral("\u0002"));
    writer.endElement();
    writer.startElement(QStringLiteral("uuid"));
    writer.addText(QStringLiteral("U-1"));
    EXPECT_EQ(writer.text(), QStringLiteral("<citation><publications/><cites></cites><uuid>U-1</uuid></citation>"));
    // The tree writes a text that lost every character the same way.
    ZRXMLElement tree = ZRXMLElement::elementWithName(QStringLiteral("cites"), QStringLiteral("\u0002"));
    EXPECT_EQ(tree.xmlString(), QStringLiteral("<cites></cites>"));
    EXPECT_THROW(writer.startElement(QStringLiteral("1st")), ZRInvalidArgumentException);
    EXPECT_THROW(writer.addObjectElement(1, QStringLiteral("a b")), ZRInvalidArgumentException);
}

} // namespace
