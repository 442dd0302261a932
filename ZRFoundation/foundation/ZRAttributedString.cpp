/*
 * Builds text from attributed runs; append() keeps the list free of empty runs and equal
 * neighbours, and the readers walk it in order.
 */
#include "ZRFoundation/foundation/ZRAttributedString.h"

ZRAttributedString::ZRAttributedString(const QString& text, const QVariantMap& attributes)
{
    append(text, attributes);
}

void ZRAttributedString::append(const QString& text, const QVariantMap& attributes)
{
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes)
        m_runs.last().text += text;
    else
        m_runs.append({text, attributes});
}

QString ZRAttributedString::string() const
{
    QString text;
    text.reserve(length());
    for (const Run& run : m_runs)
        text += run.text;
    return text;
}

qsizetype ZRAttributedString::length() const
{
    qsizetype total = 0;
    for (const Run& run : m_runs)
        total += run.text.size();
    return total;
}

QVariantMap ZRAttributedString::attributesAtIndex(qsizetype index) const
{
    // A negative index would otherwise pass the first comparison below and get the first run's
    // attributes.
    if (index < 0)
        return {};
    for (const Run& run : m_runs) {
        if (index < run.text.size())
            return run.attributes;
        // Makes the index relative to the next run: with runs "ab" and "cde", index 3 becomes 1.
        index -= run.text.size();
    }
    return {};
}
