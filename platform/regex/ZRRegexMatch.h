#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace zr::detail {
struct CompiledRegex;
}

// One match of a regular expression in a subject text: the whole match is group
// 0, capture groups follow. Positions and lengths count UTF-16 code units, as
// QString indexes do. A group that took no part in the match has start -1,
// length 0 and a null text.
class ZRRegexMatch {
public:
    // No match.
    ZRRegexMatch() = default;

    bool hasMatch() const { return !m_starts.isEmpty(); }
    explicit operator bool() const { return hasMatch(); }

    // Number of capture groups of the pattern, not counting group 0; -1 without a match.
    int lastCapturedIndex() const { return int(m_starts.size()) - 1; }

    qsizetype capturedStart(int group = 0) const;
    qsizetype capturedEnd(int group = 0) const;
    qsizetype capturedLength(int group = 0) const;
    QString captured(int group = 0) const;

    // Named groups, "(?<name>...)". An unknown name behaves as a group that took no part.
    qsizetype capturedStart(const QString& name) const;
    qsizetype capturedLength(const QString& name) const;
    QString captured(const QString& name) const;

    // The whole match followed by every capture group; a group that took no part
    // gives an empty text.
    QStringList capturedTexts() const;

private:
    friend class ZRRegex;
    ZRRegexMatch(QString subject, QList<qsizetype> starts, QList<qsizetype> ends,
        std::shared_ptr<const zr::detail::CompiledRegex> compiled)
        : m_subject(std::move(subject))
        , m_starts(std::move(starts))
        , m_ends(std::move(ends))
        , m_compiled(std::move(compiled))
    { }
    int groupNumber(const QString& name) const;

    QString m_subject;
    QList<qsizetype> m_starts;
    QList<qsizetype> m_ends;
    std::shared_ptr<const zr::detail::CompiledRegex> m_compiled; // for group names
};
