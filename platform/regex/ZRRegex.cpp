/*
 * Compiles patterns with ICU and runs them over QString subjects. compile() turns a pattern into a
 * CompiledRegex that is not changed afterwards and holds either ICU's pattern or the error;
 * ZRRegex handles, the cache and match results share it through shared_ptr. An operation that
 * matches builds a short-lived Matcher over the subject, and collectGroups() copies the group
 * ranges into a ZRRegexMatch before the matcher moves on. split() and componentsMatched() work on
 * the list from matchAll(). An invalid expression gives empty results without reaching ICU.
 */
#include "platform/regex/ZRRegex.h"

#include <QHash>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/utext.h>

#include <mutex>

namespace zr::detail {

// The result of one compile() call, reached only through pointers to const once returned, so
// threads can share it without a lock. The member order matters: ICU's pattern goes on referring
// to the text it was compiled from, so pattern is declared before icuPattern and destroyed after
// it.
struct CompiledRegex {
    QString pattern;
    ZRRegex::Options options;
    std::unique_ptr<icu::RegexPattern> icuPattern; // null when compilation failed
    ZRError error;
    qsizetype errorOffset = -1;
};

icu::RegexPattern* icuPatternOf(const CompiledRegex& compiled);

} // namespace zr::detail

using zr::detail::CompiledRegex;

// Gives the match code access to the ICU pattern while the struct's layout stays private to this
// source. The pointer is borrowed: it lives as long as the CompiledRegex, and is null for a
// pattern that failed to compile.
icu::RegexPattern* zr::detail::icuPatternOf(const CompiledRegex& compiled)
{
    return compiled.icuPattern.get();
}

namespace {

// ICU's UChar and QChar are both UTF-16 code units. Lengths are always passed,
// so constData() serves; QString::utf16() may reallocate a raw-data string to
// add a terminator, which is no const operation on a string other threads read.
const UChar* utf16(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.constData());
}

// TimeLimited has no ICU compile flag and is left out here; Matcher applies it. CaseInsensitive
// with TimeLimited thus gives UREGEX_CASE_INSENSITIVE alone.
uint32_t icuFlags(ZRRegex::Options options)
{
    uint32_t flags = 0;
    if (options & ZRRegex::CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & ZRRegex::Multiline)
        flags |= UREGEX_MULTILINE;
    if (options & ZRRegex::DotAll)
        flags |= UREGEX_DOTALL;
    if (options & ZRRegex::Comments)
        flags |= UREGEX_COMMENTS;
    return flags;
}

// Answers a non-null object even for a bad pattern: failure shows as a null icuPattern with error
// and errorOffset filled in. Callers can therefore read the result without a null check and can
// cache failures like successes.
std::shared_ptr<const CompiledRegex> compile(const QString& pattern, ZRRegex::Options options)
{
    auto compiled = std::make_shared<CompiledRegex>();
    // Implicit sharing makes this the same buffer as the one handed to ICU below, and keeps it
    // alive and unchanged if the caller later edits or drops its own string.
    compiled->pattern = pattern;
    compiled->options = options;

    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    UText* text = utext_openUChars(nullptr, utf16(pattern), pattern.size(), &status);
    if (U_SUCCESS(status))
        compiled->icuPattern.reset(icu::RegexPattern::compile(text, icuFlags(options), parseError, status));
    utext_close(text);
    if (U_SUCCESS(status) && compiled->icuPattern)
        return compiled;

    // Validity is judged by this pointer alone, so it has to be null on every path that records an
    // error.
    compiled->icuPattern.reset();
    // ICU reports the line and the offset within that line; a pattern is usually
    // one line, and for several lines the offset is turned into one from the start.
    qsizetype offset = parseError.offset >= 0 ? parseError.offset : -1;
    if (offset >= 0 && parseError.line > 1) {
        qsizetype lineStart = 0;
        for (int line = 1; line < parseError.line && lineStart >= 0; ++line) {
            lineStart = pattern.indexOf(QLatin1Char('\n'), lineStart);
            if (lineStart >= 0)
                ++lineStart;
        }
        offset = lineStart >= 0 ? lineStart + offset : -1;
    }
    compiled->errorOffset = offset;
    const QString icuName = QString::fromLatin1(u_errorName(status));
    compiled->error = ZRError::errorWithSender(ZRRegexErrorDomain, status,
        offset >= 0
            ? QStringLiteral("Invalid regular expression \"%1\": %2 at offset %3").arg(pattern, icuName).arg(offset)
            : QStringLiteral("Invalid regular expression \"%1\": %2").arg(pattern, icuName));
    compiled->error.setFailureReason(icuName);
    compiled->error.setUserInfoValue(QStringLiteral("pattern"), pattern);
    // Holds -1 when the position is unknown, so a reader has to test for it before using it as an
    // index.
    compiled->error.setUserInfoValue(QStringLiteral("offset"), qint64(offset));
    return compiled;
}

// A matcher over one subject. ICU matchers are not shareable between threads, so
// each operation makes its own; the subject is read in place, without a copy.
class Matcher {
public:
    // A failure at any step leaves m_matcher null, which operator bool reports; callers test that
    // before using the matcher. The subject has to outlive this object, because ICU reads the
    // QString's own buffer.
    Matcher(const CompiledRegex& compiled, const QString& subject)
    {
        if (!compiled.icuPattern)
            return;
        UErrorCode status = U_ZERO_ERROR;
        m_text = utext_openUChars(nullptr, utf16(subject), subject.size(), &status);
        if (U_FAILURE(status))
            return;
        m_matcher.reset(compiled.icuPattern->matcher(status));
        if (U_FAILURE(status)) {
            m_matcher.reset();
            return;
        }
        // The pattern's matcher is created without input, then pointed at the UText; this is what
        // avoids copying the subject into a UnicodeString.
        m_matcher->reset(m_text);
        if (compiled.options & ZRRegex::TimeLimited)
            m_matcher->setTimeLimit(ZRRegex::timeLimitSteps, status);
    }
    ~Matcher()
    {
        // Released explicitly, since the matcher has to go before the text it was reset to is
        // closed.
        m_matcher.reset();
        if (m_text)
            utext_close(m_text);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    explicit operator bool() const { return m_matcher != nullptr; }
    icu::RegexMatcher* operator->() const { return m_matcher.get(); }
    icu::RegexMatcher& operator*() const { return *m_matcher; }

private:
    UText* m_text = nullptr;
    std::unique_ptr<icu::RegexMatcher> m_matcher;
};

// A default-constructed ZRRegex has no CompiledRegex and so no stored error; one is made up for
// it, so that callers get an error for both kinds of invalid expression.
ZRError invalidExpressionError(const std::shared_ptr<const CompiledRegex>& compiled)
{
    if (compiled)
        return compiled->error;
    return ZRError::errorWithSender(
        ZRRegexErrorDomain, U_ILLEGAL_ARGUMENT_ERROR, QStringLiteral("Empty regular expression object"));
}

} // namespace

ZRRegex::ZRRegex(const QString& pattern, Options options, ZRError* error)
    : m_compiled(compile(pattern, options))
{
    if (!m_compiled->icuPattern)
        zrSetError(error, m_compiled->error);
}

// A hit and a miss end the same way: failed compilations are cached too, and the error is taken
// from the shared object, so a repeated bad pattern reports its error on each call without being
// compiled again.
ZRRegex ZRRegex::cached(const QString& pattern, Options options, ZRError* error)
{
    // Patterns come from a small fixed set in the code, so a bounded table that is
    // emptied when full keeps the common ones without any bookkeeping per lookup.
    static constexpr qsizetype capacity = 512;
    static std::mutex mutex;
    static QHash<QPair<QString, unsigned>, std::shared_ptr<const CompiledRegex>> cache;

    const QPair<QString, unsigned> key(pattern, unsigned(options.toInt()));
    ZRRegex regex;
    {
        std::lock_guard lock(mutex);
        regex.m_compiled = cache.value(key);
    }
    if (!regex.m_compiled) {
        // Compiled outside the lock: another thread may compile the same pattern
        // at the same time, and either copy is as good as the other.
        regex.m_compiled = compile(pattern, options);
        std::lock_guard lock(mutex);
        // With 512 entries the next miss empties the table and leaves just the new entry. Handles
        // given out earlier stay usable, as they own their compiled pattern jointly with the
        // cache.
        if (cache.size() >= capacity)
            cache.clear();
        cache.insert(key, regex.m_compiled);
    }
    if (!regex.m_compiled->icuPattern)
        zrSetError(error, regex.m_compiled->error);
    return regex;
}

bool ZRRegex::isValid() const
{
    return m_compiled && m_compiled->icuPattern;
}

QString ZRRegex::pattern() const
{
    return m_compiled ? m_compiled->pattern : QString();
}

ZRRegex::Options ZRRegex::options() const
{
    return m_compiled ? m_compiled->options : Options();
}

QString ZRRegex::errorString() const
{
    return isValid() ? QString() : invalidExpressionError(m_compiled).localizedDescription();
}

qsizetype ZRRegex::errorOffset() const
{
    return m_compiled ? m_compiled->errorOffset : -1;
}

int ZRRegex::captureCount() const
{
    // No matching takes place; the group count is a property of the pattern that the matcher
    // passes on. The temporary subject lives until the end of the full expression, long enough for
    // the call.
    return isValid() ? Matcher(*m_compiled, QString())->groupCount() : 0;
}

namespace {

// The ranges of every group of the matcher's current match; -1 for a group that
// took no part.
void collectGroups(const icu::RegexMatcher& matcher, QList<qsizetype>& starts, QList<qsizetype>& ends)
{
    const int groups = matcher.groupCount();
    starts.resize(groups + 1);
    ends.resize(groups + 1);
    for (int group = 0; group <= groups; ++group) {
        // A fresh status for each group, because ICU functions do nothing when handed a status
        // that already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        const int64_t start = matcher.start64(group, status);
        const int64_t end = matcher.end64(group, status);
        const bool took = U_SUCCESS(status) && start >= 0;
        starts[group] = took ? qsizetype(start) : -1;
        ends[group] = took ? qsizetype(end) : -1;
    }
}

} // namespace

ZRRegexMatch ZRRegex::match(const QString& subject, qsizetype from) const
{
    return match(subject, from, nullptr);
}

ZRRegexMatch ZRRegex::match(const QString& subject, qsizetype from, ZRError* error) const
{
    if (!isValid()) {
        zrSetError(error, invalidExpressionError(m_compiled));
        return {};
    }
    // from == size is allowed, as an empty match such as that of "$" can lie at the end: for
    // "abc", 3 is searched and 4 is not. An out-of-range start counts as no match and leaves error
    // untouched.
    if (from < 0 || from > subject.size())
        return {};
    Matcher matcher(*m_compiled, subject);
    UErrorCode status = U_ZERO_ERROR;
    // find() with a start resets the matcher first but keeps the whole subject as its input, so
    // lookbehind still sees the text before from, and ^ does not match there merely because the
    // search begins there.
    const bool found = matcher && matcher->find(from, status);
    if (U_FAILURE(status)) {
        const QString icuName = QString::fromLatin1(u_errorName(status));
        ZRError failure = ZRError::errorWithSender(ZRRegexErrorDomain, status,
            QStringLiteral("Matching regular expression \"%1\" failed: %2").arg(m_compiled->pattern, icuName));
        failure.setFailureReason(icuName);
        zrSetError(error, failure);
        return {};
    }
    if (!found)
        return {};
    QList<qsizetype> starts, ends;
    collectGroups(*matcher, starts, ends);
    // The match takes its own references to the subject and the compiled pattern, so it remains
    // usable after this ZRRegex is gone.
    return ZRRegexMatch(subject, std::move(starts), std::move(ends), m_compiled);
}

// A match that runs out of time under TimeLimited makes find() answer false, so the list then ends
// with the matches found before it and no error is reported.
QList<ZRRegexMatch> ZRRegex::matchAll(const QString& subject) const
{
    QList<ZRRegexMatch> matches;
    if (!isValid())
        return matches;
    Matcher matcher(*m_compiled, subject);
    if (!matcher)
        return matches;
    // find() without a start continues after the previous match and steps over an
    // empty match, so the loop always ends.
    while (matcher->find()) {
        QList<qsizetype> starts, ends;
        collectGroups(*matcher, starts, ends);
        matches.append(ZRRegexMatch(subject, std::move(starts), std::move(ends), m_compiled));
    }
    return matches;
}

bool ZRRegex::matchesEntirely(const QString& subject) const
{
    if (!isValid())
        return false;
    Matcher matcher(*m_compiled, subject);
    UErrorCode status = U_ZERO_ERROR;
    return matcher && matcher->matches(status) && U_SUCCESS(status);
}

QStringList ZRRegex::componentsMatched(const QString& subject, int group) const
{
    QStringList components;
    // captureCount() is 0 for an invalid expression, so group 0 passes this test and matchAll()
    // then gives the empty list.
    if (group < 0 || group > captureCount())
        return components;
    // Each match contributes one entry, so the positions line up with those of matchAll(). Pattern
    // (\w)(\d)? on "a1 b" with group 2 gives "1" and an empty text.
    for (const ZRRegexMatch& match : matchAll(subject)) {
        components.append(match.captured(group));
    }
    return components;
}

QStringList ZRRegex::captureComponents(const QString& subject) const
{
    return match(subject).capturedTexts();
}

QString ZRRegex::replaceAll(const QString& subject, const QString& replacement, ZRError* error) const
{
    if (!isValid()) {
        zrSetError(error, invalidExpressionError(m_compiled));
        return {};
    }
    Matcher matcher(*m_compiled, subject);
    if (!matcher) {
        zrSetError(error, invalidExpressionError(nullptr));
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    // This constructor aliases the QString's buffer without copying; false says that it need not
    // be null-terminated. The replacement has to stay alive while icuReplacement is used.
    const icu::UnicodeString icuReplacement(false, utf16(replacement), int32_t(replacement.size()));
    const icu::UnicodeString result = matcher->replaceAll(icuReplacement, status);
    if (U_FAILURE(status)) {
        const QString icuName = QString::fromLatin1(u_errorName(status));
        ZRError failure = ZRError::errorWithSender(ZRRegexErrorDomain, status,
            QStringLiteral("Invalid replacement template \"%1\" for regular expression \"%2\": %3")
                .arg(replacement, m_compiled->pattern, icuName));
        failure.setFailureReason(icuName);
        zrSetError(error, failure);
        return {};
    }
    // Copies the code units, since result and its buffer end with this function.
    return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

// Splitting "a,b," at "," takes mid(0, 1), mid(2, 1) and then the rest from 4, giving "a", "b" and
// "". n matches give n + 1 pieces; an invalid expression has no matches and gives the subject
// whole.
QStringList ZRRegex::split(const QString& subject) const
{
    QStringList pieces;
    qsizetype pieceStart = 0;
    for (const ZRRegexMatch& match : matchAll(subject)) {
        pieces.append(subject.mid(pieceStart, match.capturedStart() - pieceStart));
        pieceStart = match.capturedEnd();
    }
    pieces.append(subject.mid(pieceStart));
    return pieces;
}
