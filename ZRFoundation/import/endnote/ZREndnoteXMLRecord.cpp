/*
 * Flattens the element tree of one record into a list in document order, where each entry knows
 * the index of its parent. Field look-ups choose the dialect's path, scan that list and climb the
 * parent indexes to check the path. Matching elements are then turned into plain text, with
 * styling elements dissolved and line breaks folded. The list is filled once in the constructor,
 * and look-ups only read it.
 */
#include "ZRFoundation/import/endnote/ZREndnoteXMLRecord.h"

#include <QRegularExpression>

#include <utility>

namespace {

// Styled values nest a few elements deep; deeper ones are not followed.
constexpr int valueDepthLimit = 16;

// Collects text recursively in document order. The value element itself is depth 0, so text inside
// up to 16 nested elements is kept and anything deeper is dropped, which bounds the recursion.
void appendValueText(const ZRXMLNode& node, QString& text, int depth)
{
    for (const ZRXMLNode& child : node.children()) {
        switch (child.kind()) {
        case ZRXMLNode::Kind::Element:
            if (depth < valueDepthLimit)
                appendValueText(child, text, depth + 1);
            break;
        case ZRXMLNode::Kind::Text:
        case ZRXMLNode::Kind::CDATA: {
            const QString value = child.stringValue();
            // White space that breaks the line between elements is the
            // file's layout (the indentation of a written file), not text.
            if (value.trimmed().isEmpty() && value.contains(u'\n') && child.kind() == ZRXMLNode::Kind::Text)
                break;
            text.append(value);
            break;
        }
        default:
            break;
        }
    }
}

// The text of a value element: its text and that of its style runs, each
// line break (with the blanks around it) one space, trimmed.
QString valueText(const ZRXMLElement& element)
{
    // The trailing class also takes further line breaks, so "Deep \r\n\r\n  Sea" becomes "Deep
    // Sea" with one space.
    static const QRegularExpression lineBreak(QStringLiteral("[ \\t]*[\\r\\n][\\s]*"));
    QString text;
    appendValueText(element, text, 0);
    return text.replace(lineBreak, QStringLiteral(" ")).trimmed();
}

} // namespace

ZREndnoteXMLRecord::ZREndnoteXMLRecord(const ZRXMLElement& record, bool upperCaseDialect)
    : m_record(record)
    , m_upperCase(upperCaseDialect)
{
    if (record.isNull())
        return;
    // Depth first, children in order, so the entries are in document order.
    QList<std::pair<ZRXMLElement, qsizetype>> pending;
    const QList<ZRXMLElement> top = record.childElements();
    // The list is used as a stack, so children are pushed last to first and come off first to
    // last.
    for (auto child = top.crbegin(); child != top.crend(); ++child)
        pending.append({*child, -1});
    while (!pending.isEmpty()) {
        auto [element, parent] = pending.takeLast();
        // The index is taken before the append, so it is the position of this element's own entry,
        // which its children then store as their parent.
        const qsizetype index = m_entries.size();
        m_entries.append({element.name(), parent, element});
        const QList<ZRXMLElement> children = element.childElements();
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            pending.append({*child, index});
    }
}

const char* ZREndnoteXMLRecord::pathOf(const ZREndnoteXMLField& field) const
{
    return m_upperCase ? field.upperCase : field.lowerCase;
}

bool ZREndnoteXMLRecord::matches(qsizetype index, const QList<QStringView>& segments) const
{
    // Compares from the last segment upwards. For "titles/title" the entry must be named "title"
    // and its parent "titles"; reaching -1 with segments left means the path would need the record
    // element or something above it.
    for (auto segment = segments.crbegin(); segment != segments.crend(); ++segment) {
        if (index < 0 || m_entries.at(index).name != *segment)
            return false;
        index = m_entries.at(index).parent;
    }
    return true;
}

QList<ZRXMLElement> ZREndnoteXMLRecord::elementsAtPath(QStringView path) const
{
    QList<QList<QStringView>> alternatives;
    for (const QStringView spelling : path.split(u'|', Qt::SkipEmptyParts))
        alternatives.append(spelling.split(u'/', Qt::SkipEmptyParts));
    QList<ZRXMLElement> found;
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        for (const QList<QStringView>& segments : std::as_const(alternatives)) {
            if (!segments.isEmpty() && matches(index, segments)) {
                found.append(m_entries.at(index).element);
                // One matching spelling is enough; going on could list the same element twice.
                break;
            }
        }
    }
    return found;
}

QList<ZRXMLElement> ZREndnoteXMLRecord::elements(const ZREndnoteXMLField& field) const
{
    const char* path = pathOf(field);
    // The temporary string lives until the call returns, which the views split from it rely on.
    return path ? elementsAtPath(QLatin1StringView(path).toString()) : QList<ZRXMLElement>();
}

std::optional<QString> ZREndnoteXMLRecord::text(const ZREndnoteXMLField& field) const
{
    const QList<ZRXMLElement> found = elements(field);
    if (found.isEmpty())
        return std::nullopt;
    return valueText(found.constFirst());
}

QStringList ZREndnoteXMLRecord::texts(const ZREndnoteXMLField& field) const
{
    QStringList values;
    for (const ZRXMLElement& element : elements(field))
        values.append(valueText(element));
    return values;
}
