/*
 * Reads positions and texts out of a finished match. Lookups by name go through groupNumber() to
 * the numbered forms, whose bounds check turns an unknown group, a negative number or an empty
 * match into -1, 0 or a null text.
 */
#include "platform/regex/ZRRegexMatch.h"

#include <unicode/regex.h>

namespace zr::detail {
// Defined with the expression; only the compiled pattern is used here.
icu::RegexPattern* icuPatternOf(const CompiledRegex& compiled);
} // namespace zr::detail

qsizetype ZRRegexMatch::capturedStart(int group) const
{
    return group >= 0 && group < m_starts.size() ? m_starts[group] : -1;
}

qsizetype ZRRegexMatch::capturedEnd(int group) const
{
    return group >= 0 && group < m_ends.size() ? m_ends[group] : -1;
}

qsizetype ZRRegexMatch::capturedLength(int group) const
{
    const qsizetype start = capturedStart(group);
    return start >= 0 ? capturedEnd(group) - start : 0;
}

QString ZRRegexMatch::captured(int group) const
{
    const qsizetype start = capturedStart(group);
    // Cut out of the stored subject on demand; the match itself keeps only the ranges.
    return start >= 0 ? m_subject.mid(start, capturedEnd(group) - start) : QString();
}

// Names live in the ICU pattern, not in the match, hence the shared m_compiled. Any failure gives
// -1, which capturedStart(int) rejects, so callers need no check of their own.
int ZRRegexMatch::groupNumber(const QString& name) const
{
    if (!m_compiled || name.isEmpty())
        return -1;
    const icu::RegexPattern* pattern = zr::detail::icuPatternOf(*m_compiled);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString icuName(false, reinterpret_cast<const UChar*>(name.constData()), int32_t(name.size()));
    const int32_t number = pattern ? pattern->groupNumberFromName(icuName, status) : -1;
    return U_SUCCESS(status) ? number : -1;
}

qsizetype ZRRegexMatch::capturedStart(const QString& name) const
{
    return capturedStart(groupNumber(name));
}

qsizetype ZRRegexMatch::capturedLength(const QString& name) const
{
    return capturedLength(groupNumber(name));
}

QString ZRRegexMatch::captured(const QString& name) const
{
    return captured(groupNumber(name));
}

// The index is the group number, so a group that took no part still fills its place.
QStringList ZRRegexMatch::capturedTexts() const
{
    QStringList texts;
    for (int group = 0; group < m_starts.size(); ++group)
        texts.append(captured(group));
    return texts;
}
