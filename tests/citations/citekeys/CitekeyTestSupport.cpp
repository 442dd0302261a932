/*
 * Compares the cites and groups a reader returned with expected tables, and captures log lines for
 * tests. The comparisons return a text saying what differs, empty on a match, so a test can print
 * it directly. Groups are checked in text order, and each group's cites are passed on to the cite
 * comparison. The log capture swaps the global level and sink while it lives and collects lines
 * under a mutex.
 */
#include "tests/citations/citekeys/CitekeyTestSupport.h"

namespace citekeytest {

namespace {

// A null `expected` demands a null text, so even an empty actual text is reported. An expected ""
// accepts both null and empty, because QString's == treats them as equal.
QString textMismatch(const char* what, const QString& actual, const char* expected)
{
    if (expected == nullptr)
        return actual.isNull() ? QString() : QStringLiteral("%1 '%2', expected none; ").arg(what, actual);
    const QString expectedText = QString::fromUtf8(expected);
    if (actual.isNull() && !expectedText.isEmpty())
        return QStringLiteral("%1 none, expected '%2'; ").arg(what, expectedText);
    return actual == expectedText ? QString()
                                  : QStringLiteral("%1 '%2', expected '%3'; ").arg(what, actual, expectedText);
}

// Gives the letter or "-", so a cite with only its author suppressed shows the flags "A-".
QString flag(bool set, char16_t letter)
{
    return QString(QChar(set ? letter : u'-'));
}

} // namespace

// Gathers all differences instead of stopping at the first, so one failure shows the whole cite.
QString citeMismatch(const ZRCite& cite, const ExpectedCite& expected)
{
    QString mismatch;
    if (cite.citekey() != QString::fromUtf8(expected.key))
        mismatch += QStringLiteral("key '%1', expected '%2'; ").arg(cite.citekey(), QString::fromUtf8(expected.key));
    mismatch += textMismatch("prefix", cite.prefix(), expected.prefix);
    mismatch += textMismatch("suffix", cite.suffix(), expected.suffix);
    mismatch += textMismatch("locator", cite.locator(), expected.locator);
    if (cite.locatorType() != expected.locatorType)
        mismatch += QStringLiteral("locator type %1, expected %2; ").arg(cite.locatorType()).arg(expected.locatorType);
    if (cite.suppressAuthor() != expected.suppressAuthor || cite.suppressYear() != expected.suppressYear)
        mismatch += QStringLiteral("flags %1%2, expected %3%4; ")
                        .arg(flag(cite.suppressAuthor(), u'A'), flag(cite.suppressYear(), u'Y'),
                            flag(expected.suppressAuthor, u'A'), flag(expected.suppressYear, u'Y'));
    return mismatch;
}

// Returns at the first difference, naming the group by its index from 0. The count is checked
// first, which keeps the indexing of `groups` below in range.
QString groupsMismatch(const QString& text, const QList<ZRCiteGroup>& groups,
    const std::vector<ExpectedGroup>& expected, int format, ZRCiteRange containerRange)
{
    if (groups.size() != qsizetype(expected.size())) {
        QString found;
        for (const ZRCiteGroup& group : groups)
            found += QStringLiteral("\n") + group.description();
        return QStringLiteral("%1 groups, expected %2:%3").arg(groups.size()).arg(expected.size()).arg(found);
    }
    // The expected groups must be listed in text order. In "\cite{a} \cite{a}" the first tag is
    // found at 0 and the search goes on from 8, so the second is found at 9 and not at 0 again.
    qsizetype searchFrom = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ZRCiteGroup& group = groups[qsizetype(i)];
        const ExpectedGroup& wanted = expected[i];
        const QString prefix = QStringLiteral("group %1: ").arg(i);
        const QString tag = QString::fromUtf8(wanted.tag);
        const qsizetype location = text.indexOf(tag, searchFrom);
        // This is a mistake in the expected table, not in the reader, and is worded so.
        if (location < 0)
            return prefix + QStringLiteral("the row's tag '%1' is not in the text").arg(tag);
        searchFrom = location + tag.size();
        const ZRCiteRange range = group.tagRange();
        if (range != ZRCiteRange{quint64(location), quint64(tag.size())})
            return prefix
                + QStringLiteral("tag range {%1, %2} ('%3'), expected {%4, %5} ('%6')")
                      .arg(range.location)
                      .arg(range.length)
                      .arg(text.mid(qsizetype(range.location), qsizetype(range.length)))
                      .arg(location)
                      .arg(tag.size())
                      .arg(tag);
        if (group.containerRange() != containerRange)
            return prefix
                + QStringLiteral("container range {%1, %2}")
                      .arg(group.containerRange().location)
                      .arg(group.containerRange().length);
        // A row's own format wins when it is 0 or more; the default of -1 falls back to the
        // caller's.
        const int wantedFormat = wanted.format >= 0 ? wanted.format : format;
        if (group.citekeyFormat() != wantedFormat)
            return prefix + QStringLiteral("format %1, expected %2").arg(group.citekeyFormat()).arg(wantedFormat);
        if (group.isBibliography() != wanted.bibliography)
            return prefix + QStringLiteral("bibliography %1").arg(group.isBibliography());
        // The cites are matched by index below, so their numbers must agree first.
        if (group.cites().size() != qsizetype(wanted.cites.size()))
            return prefix
                + QStringLiteral("%1 cites, expected %2:\n%3")
                      .arg(group.cites().size())
                      .arg(wanted.cites.size())
                      .arg(group.description());
        for (std::size_t c = 0; c < wanted.cites.size(); ++c) {
            const QString mismatch = citeMismatch(group.cites()[qsizetype(c)], wanted.cites[c]);
            if (!mismatch.isEmpty())
                return prefix + QStringLiteral("cite %1: ").arg(c) + mismatch;
        }
    }
    return {};
}

// The old level is saved before it is changed. The flush comes first so that lines logged earlier
// do not end up in this capture.
LogCapture::LogCapture()
    : m_level(zrLogLevel.load())
{
    zr::log::flush();
    zrLogLevel = zr::log::verboseLevel;
    // The sink holds `this`, so the object must stay in place until the destructor takes the sink
    // away. The lock is for lines written while another thread calls lines().
    zr::log::setSink([this](ZRLogFlag, const QString& line) {
        const std::lock_guard lock(m_mutex);
        m_lines.append(line);
    });
}

// Flushes while the sink is still set, so that late lines reach it before the members go. The sink
// is cleared and no earlier one is put back, so captures must not overlap.
LogCapture::~LogCapture()
{
    zr::log::flush();
    zr::log::setSink({});
    zrLogLevel = m_level;
}

// Flushes before taking the mutex: the sink locks the same mutex, so a flush that waits for it
// while the lock is held would never end.
QStringList LogCapture::lines() const
{
    zr::log::flush();
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

} // namespace citekeytest
