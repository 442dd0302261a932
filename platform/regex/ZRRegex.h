#pragma once

#include "platform/core/ZRError.h"
#include "platform/regex/ZRRegexMatch.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A compiled ICU regular expression applied to QString subjects. The syntax is
// ICU's (\p{L}, lookbehind, \z, possessive quantifiers, "(?i)" flags...), and
// every position counts UTF-16 code units, so ranges line up with QString
// indexes even around characters outside the Basic Multilingual Plane.
//
// A ZRRegex is a cheap shared handle: copies share the compiled pattern, and all
// const operations may be called from several threads at once (each call works
// with a matcher of its own).
class ZRRegex {
public:
    enum Option : unsigned {
        NoOptions = 0,
        CaseInsensitive = 1 << 0, // letters match without regard to case
        Multiline = 1 << 1, // ^ and $ match at line ends as well
        DotAll = 1 << 2, // . matches line ends too
        Comments = 1 << 3, // white space and #-comments in the pattern are ignored
        // Each match gives up after timeLimitSteps of ICU's matching steps
        // (roughly milliseconds each): for patterns from outside, which may
        // backtrack without end. A match that runs out finds nothing and
        // reports U_REGEX_TIME_OUT through the forms that take an error.
        TimeLimited = 1 << 4,
    };
    Q_DECLARE_FLAGS(Options, Option)

    // An invalid expression that matches nothing.
    ZRRegex() = default;

    // Compiles the pattern. A bad pattern gives an invalid expression; the error
    // (also in errorString()) carries ICU's error name and the offset in the
    // pattern where compilation stopped.
    explicit ZRRegex(const QString& pattern, Options options = NoOptions, ZRError* error = nullptr);

    // The same as the constructor, through a process-wide cache of compiled
    // patterns keyed by pattern and options. Safe from any thread.
    static ZRRegex cached(const QString& pattern, Options options = NoOptions, ZRError* error = nullptr);

    bool isValid() const;
    QString pattern() const;
    Options options() const;
    // Empty for a valid expression; otherwise the compilation error's description.
    QString errorString() const;
    // UTF-16 offset in the pattern where compilation failed; -1 when valid.
    qsizetype errorOffset() const;
    // Number of capture groups, not counting the whole match.
    int captureCount() const;

    // ICU's time-limit steps of one match under TimeLimited.
    static constexpr int timeLimitSteps = 200;

    // The first match at or after `from`; no match for an invalid expression.
    ZRRegexMatch match(const QString& subject, qsizetype from = 0) const;
    // The same, telling why nothing was found when the expression is invalid
    // or the match ran out of time (ZRRegexErrorDomain, ICU's status code).
    ZRRegexMatch match(const QString& subject, qsizetype from, ZRError* error) const;
    // Every non-overlapping match, in order.
    QList<ZRRegexMatch> matchAll(const QString& subject) const;

    // Whether a match is found anywhere in the subject.
    bool isMatchedBy(const QString& subject) const { return match(subject).hasMatch(); }
    // Whether the whole subject matches, as if anchored at both ends.
    bool matchesEntirely(const QString& subject) const;

    // The text of `group` in every match (group 0: the matched texts). A group
    // that took no part in a match gives an empty text.
    QStringList componentsMatched(const QString& subject, int group = 0) const;
    // The whole first match followed by its capture groups; empty without a match.
    QStringList captureComponents(const QString& subject) const;

    // Every match replaced by the template, in ICU syntax: "$1" or "${name}" for a
    // group, "\$" and "\\" for literal characters. Answers a null string and
    // fills `error` for an invalid expression or a template that names a group
    // the pattern does not have.
    QString replaceAll(const QString& subject, const QString& replacement, ZRError* error = nullptr) const;

    // The pieces between matches, in order, empty pieces included (a subject that
    // begins or ends with a match gives an empty first or last piece). Without a
    // match, the subject itself.
    QStringList split(const QString& subject) const;

private:
    std::shared_ptr<const zr::detail::CompiledRegex> m_compiled;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ZRRegex::Options)

inline const QString ZRRegexErrorDomain = QStringLiteral("ZRRegex");
