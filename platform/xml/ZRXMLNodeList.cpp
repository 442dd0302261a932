/*
 * Reads the first or last node of a list as text or as a number; an empty list is caught
 * beforehand, as first() and last() need an element.
 */
#include "platform/xml/ZRXMLNodeList.h"

#include "platform/xml/ZRXMLNodeAccess.h"

namespace zr::xml {

qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    // At most one sign is taken: " -12px" gives -12, while "+-5" stops at the second sign and
    // gives 0.
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        negative = text.at(i++) == u'-';
    // Digits add up as a positive number and the sign is applied at the end.
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        // Saturate instead of overflowing on absurdly long digit runs.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace zr::xml

namespace zr {

QString firstStringValue(const ZRXMLNodeList& nodes)
{
    return nodes.isEmpty() ? QString() : nodes.first().stringValue();
}

QString lastStringValue(const ZRXMLNodeList& nodes)
{
    return nodes.isEmpty() ? QString() : nodes.last().stringValue();
}

qint64 firstIntegerValue(const ZRXMLNodeList& nodes)
{
    return nodes.isEmpty() ? 0 : xml::leadingInteger(nodes.first().stringValue());
}

} // namespace zr
