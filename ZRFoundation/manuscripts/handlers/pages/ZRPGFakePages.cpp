#include "ZRFoundation/manuscripts/handlers/pages/ZRPGFakePages.h"

ZRPGDocumentModel::~ZRPGDocumentModel() = default;

void ZRPGFakePages::setText(const QString& text, const QList<qsizetype>& hidden)
{
    const std::lock_guard lock(m_mutex);
    m_characters.clear();
    m_characters.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        m_characters.append({text.at(i), hidden.contains(i), {}});
}

void ZRPGFakePages::setHasDocument(bool has)
{
    const std::lock_guard lock(m_mutex);
    m_hasDocument = has;
}

void ZRPGFakePages::setRulerUnits(std::optional<RulerUnits> units)
{
    const std::lock_guard lock(m_mutex);
    m_units = units;
}

void ZRPGFakePages::failCall(Call call, int fromUse)
{
    const std::lock_guard lock(m_mutex);
    m_failFrom.insert(int(call), fromUse);
    m_uses.insert(int(call), 0);
}

void ZRPGFakePages::failUse(Call call, int use)
{
    const std::lock_guard lock(m_mutex);
    m_failOnce.insert(int(call), use);
    m_uses.insert(int(call), 0);
}

QString ZRPGFakePages::fullText() const
{
    const std::lock_guard lock(m_mutex);
    QString text;
    for (const Character& c : m_characters)
        text.append(c.character);
    return text;
}

QVariant ZRPGFakePages::characterPropertyAt(qint64 number, CharacterProperty property) const
{
    const std::lock_guard lock(m_mutex);
    if (number < 1 || number > m_characters.size())
        return {};
    return m_characters.at(number - 1).properties.value(int(property));
}

QList<ZRPGFakePages::ParagraphSetting> ZRPGFakePages::paragraphSettings() const
{
    const std::lock_guard lock(m_mutex);
    return m_paragraphs;
}

std::pair<qint64, qint64> ZRPGFakePages::selection() const
{
    const std::lock_guard lock(m_mutex);
    return {m_selectionFrom, m_selectionTo};
}

QList<std::pair<qint64, qint64>> ZRPGFakePages::selectedRanges() const
{
    const std::lock_guard lock(m_mutex);
    return m_selectedRanges;
}

QList<ZRPGFakePages::Call> ZRPGFakePages::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

int ZRPGFakePages::callCount(Call call) const
{
    const std::lock_guard lock(m_mutex);
    return int(m_calls.count(call));
}

void ZRPGFakePages::clearCalls()
{
    const std::lock_guard lock(m_mutex);
    m_calls.clear();
}

bool ZRPGFakePages::enter(Call call)
{
    m_calls.append(call);
    const int use = ++m_uses[int(call)];
    if (m_failOnce.value(int(call), 0) == use)
        return false;
    const int from = m_failFrom.value(int(call), 0);
    return from == 0 || use < from;
}

bool ZRPGFakePages::validRange(qint64 from, qint64 to) const
{
    return from >= 1 && to >= from && to <= m_characters.size();
}

void ZRPGFakePages::insertAt(qsizetype index, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        m_characters.insert(index + i, Character{text.at(i), false, {}});
}

bool ZRPGFakePages::hasDocument()
{
    const std::lock_guard lock(m_mutex);
    return m_hasDocument;
}

std::optional<QString> ZRPGFakePages::bodyText()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::BodyText) || !m_hasDocument)
        return std::nullopt;
    QString text;
    for (const Character& c : m_characters) {
        if (!c.hidden)
            text.append(c.character);
    }
    return text;
}

std::optional<qint64> ZRPGFakePages::characterCount()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::CharacterCount) || !m_hasDocument)
        return std::nullopt;
    return m_characters.size();
}

std::optional<QStringList> ZRPGFakePages::characters(qint64 from, qint64 to)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::Characters) || !m_hasDocument)
        return std::nullopt;
    // Pages answers the characters there are of a range reaching past the end.
    to = std::min<qint64>(to, m_characters.size());
    if (from < 1 || to < from)
        return std::nullopt;
    QStringList list;
    for (qint64 n = from; n <= to; ++n)
        list.append(QString(m_characters.at(n - 1).character));
    return list;
}

bool ZRPGFakePages::selectCharacters(qint64 from, qint64 to)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SelectCharacters) || !m_hasDocument || !validRange(from, to))
        return false;
    m_selectionFrom = from;
    m_selectionTo = to;
    m_selectedRanges.append({from, to});
    return true;
}

bool ZRPGFakePages::selectInsertionPointAfter(qint64 number)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SelectInsertionPoint) || !m_hasDocument || number < 0 || number > m_characters.size())
        return false;
    m_selectionFrom = number + 1;
    m_selectionTo = number;
    return true;
}

bool ZRPGFakePages::selectInsertionPointAfterLastCharacter()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SelectAfterLast) || !m_hasDocument)
        return false;
    m_selectionFrom = m_characters.size() + 1;
    m_selectionTo = m_characters.size();
    return true;
}

bool ZRPGFakePages::setSelectionText(const QString& text)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetSelectionText) || !m_hasDocument)
        return false;
    const qint64 from = m_selectionFrom;
    if (m_selectionTo >= from)
        m_characters.remove(from - 1, m_selectionTo - from + 1);
    insertAt(from - 1, text);
    m_selectionFrom = from;
    m_selectionTo = from - 1 + text.size();
    return true;
}

bool ZRPGFakePages::deleteCharacters(qint64 from, qint64 to)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::DeleteCharacters) || !m_hasDocument || !validRange(from, to))
        return false;
    m_characters.remove(from - 1, to - from + 1);
    return true;
}

bool ZRPGFakePages::setInsertionPointText(qint64 after, const QString& text)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetInsertionPointText) || !m_hasDocument || after < 0 || after > m_characters.size())
        return false;
    insertAt(after, text);
    return true;
}

bool ZRPGFakePages::setCharacterProperty(qint64 from, qint64 to, CharacterProperty property, const QVariant& value)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetCharacterProperty) || !m_hasDocument || !validRange(from, to))
        return false;
    for (qint64 n = from; n <= to; ++n)
        m_characters[n - 1].properties.insert(int(property), value);
    return true;
}

bool ZRPGFakePages::setParagraphProperty(qint64 from, qint64 to, ParagraphProperty property, double value)
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::SetParagraphProperty) || !m_hasDocument || !validRange(from, to))
        return false;
    m_paragraphs.append({from, to, property, value});
    return true;
}

std::optional<ZRPGDocumentModel::RulerUnits> ZRPGFakePages::rulerUnits()
{
    const std::lock_guard lock(m_mutex);
    if (!enter(Call::RulerUnits))
        return std::nullopt;
    return m_units;
}
