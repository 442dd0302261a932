// The orderings of publications and the test of whether two records describe
// the same work.

#include "ZRFoundation/foundation/Comparing.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationDisplaySettings.h"
#include "ZRFoundation/model/records/ZRAuthor.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

const QString kMatchingPublicationDate = QStringLiteral("publication_date");
const QString kImportedDate = QStringLiteral("imported_date");

// QString::compare() may return any positive or negative number; this brings it down to -1, 0 or
// 1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Newest first: the one without a value first, else the later value first;
// 0 when neither has one or both are equal.
template <typename T> int newestFirst(const T& own, const T& other, bool ownSet, bool otherSet)
{
    if (ownSet != otherSet)
        return ownSet ? 1 : -1;
    // Past the first test both are set or both are unset, so checking one side is enough.
    if (!ownSet || own == other)
        return 0;
    // A negative result puts this one first. Own "2019" against other "2021" gives 1, so 2021 is
    // listed before 2019.
    return own < other ? 1 : -1;
}

// Both texts have content and compare equal in the given form; `nullopt`
// when one of them has none. The other's text is read only when this one has
// content: most pairs lack most values, and each read costs.
template <typename Read>
std::optional<bool> equalWhenBothPresent(const ZRPublication& own, const ZRPublication& other, Read read,
    QString (*form)(const QString&))
{
    // A missing value and a differing value must stay apart: matchesPublication() scores nothing
    // for the first and takes points off for the second, so it needs `nullopt` and false as
    // separate answers.
    const QString ownText = read(own);
    if (!zr::hasContent(ownText))
        return std::nullopt;
    const QString otherText = read(other);
    if (!zr::hasContent(otherText))
        return std::nullopt;
    // Equal texts have equal forms.
    return ownText == otherText || form(ownText) == form(otherText);
}

QString lowercased(const QString& text)
{
    return text.toLower();
}

QString canonical(const QString& text)
{
    return zr::canonicalStringValue(text);
}

// A season or quarter name as the string table translates it (the name
// itself without a translation).
QString localizedFuzzyComponent(const QString& lowercasedComponent)
{
    return QCoreApplication::translate("ZRComposedDate", lowercasedComponent.toUtf8().constData());
}

// Gives 0, 1 or 2 points and never counts against a match; a missing title on either side gives 0.
int titleScore(const ZRPublication& own, const ZRPublication& other)
{
    const QString ownTitle = own.canonical_title();
    const QString otherTitle = other.canonical_title();
    if (ownTitle.isNull() || otherTitle.isNull())
        return 0;
    // A match needs more than 1 point, so an equal title of 50 characters or fewer is not enough
    // alone and needs support from another field. From 51 characters on, an equal title carries
    // the match unless other fields take points away.
    if (ownTitle == otherTitle)
        return ownTitle.size() <= 50 ? 1 : 2;
    const QString ownPages = own.pages();
    const QString otherPages = other.pages();
    // Reached only when the titles differ. Known and different pages then rule out the
    // shortened-title case; if either side has no pages, the test goes on.
    if (!ownPages.isNull() && !otherPages.isNull() && ownPages != otherPages)
        return 0;
    // A title cut short by a catalogue still matches when what is left is
    // long enough to be telling.
    const bool ownShorter = ownTitle.size() <= otherTitle.size();
    const QString& shorter = ownShorter ? ownTitle : otherTitle;
    const QString& longer = ownShorter ? otherTitle : ownTitle;
    // An 80-character title that begins a 120-character one gives 2; a 75-character beginning
    // gives 0.
    return shorter.size() >= 76 && longer.startsWith(shorter) ? 2 : 0;
}

// Adds a season part and a year part, from -3 to 2 in total. Spring 2010 against spring 2011 gives
// 1 - 1 = 0; spring 2010 against autumn 2012 gives -1 - 2 = -3.
int dateScore(const ZRPublication& own, const ZRPublication& other)
{
    const std::optional<ZRComposedDate> ownDate = own.composedPublicationDate();
    const std::optional<ZRComposedDate> otherDate = other.composedPublicationDate();
    if (!ownDate || !otherDate)
        return 0;
    int score = 0;
    const QString ownFuzzy = ownDate->fuzzyComponent().toLower();
    const QString otherFuzzy = otherDate->fuzzyComponent().toLower();
    if (!ownFuzzy.isEmpty() && !otherFuzzy.isEmpty()) {
        const bool same
            = ownFuzzy == otherFuzzy || localizedFuzzyComponent(ownFuzzy) == localizedFuzzyComponent(otherFuzzy);
        score += same ? 1 : -1;
    }
    // A date without a year (a month alone) says nothing about the year.
    const qint64 ownYear = ownDate->year();
    const qint64 otherYear = otherDate->year();
    // This must come before the subtraction, or the marker for an undefined year would be taken as
    // a real year and give a false distance.
    if (ownYear == ZRComposedDate::undefinedComponent || otherYear == ZRComposedDate::undefinedComponent)
        return score;
    const qint64 apart = std::llabs(ownYear - otherYear);
    score += apart == 0 ? 1 : (apart == 1 ? -1 : -2);
    return score;
}

} // namespace

// --- Orderings

int ZRPublication::compare(const ZRPublication& other) const
{
    if (this == &other)
        return 0;
    const int byTitle = zr::finderCompare(canonical_title(), other.canonical_title());
    // Equal titles are ordered by uuid, so different records keep a fixed order between them. The
    // other orderings all end here when their own values tie.
    return byTitle != 0 ? byTitle : sign(uuid().compare(other.uuid()));
}

QString ZRPublication::peopleSortKey(qint64 type) const
{
    // The type is used as an index into the slots, so values outside 0 to roleCount - 1 must be
    // turned away first.
    if (type < 0 || type >= roleCount)
        return QString();
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedPeopleSortStrings[type], &generation))
        return *slot;
    // Only the stored people: a sort is over library publications.
    const QList<std::shared_ptr<ZRAuthor>> people = peopleForType(type);
    QString key = QStringLiteral("");
    if (!people.isEmpty()) {
        // The display setting is read only when the key is computed. A filled slot is returned as
        // it is, so after a change of setting the old keys stay until the slots are cleared or
        // overwritten.
        const bool last = ZRPublicationDisplaySettings::current().authorNumber == 2;
        key = (last ? people.last() : people.first())->name_string();
        if (key.isNull())
            key = QStringLiteral("");
    }
    fillCache(m_cachedPeopleSortStrings[type], generation, key);
    return key;
}

// Only looks and never computes. No value means the key is not cached or the type is out of range,
// while an empty text is a known key without a name.
std::optional<QString> ZRPublication::cachedPeopleSortKey(qint64 type) const
{
    if (type < 0 || type >= roleCount)
        return std::nullopt;
    quint64 generation = 0;
    return cached(m_cachedPeopleSortStrings[type], &generation);
}

void ZRPublication::setCachedPeopleSortKey(qint64 type, const QString& key)
{
    if (type >= 0 && type < roleCount)
        storeCache(m_cachedPeopleSortStrings[type], key);
}

int ZRPublication::peopleCompare(const ZRPublication& other, qint64 type) const
{
    // Equal names fall back to the publication date, newest first, then to title and uuid.
    const int byName = zr::finderCompare(peopleSortKey(type), other.peopleSortKey(type));
    return byName != 0 ? byName : publicationDateCompare(other);
}

int ZRPublication::publicationDateCompare(const ZRPublication& other) const
{
    // The dates are compared as text, character by character, so their order is that of the stored
    // strings.
    const QString own = value(kMatchingPublicationDate).toString();
    const QString theirs = other.value(kMatchingPublicationDate).toString();
    const int byDate = newestFirst(own, theirs, !own.isEmpty(), !theirs.isEmpty());
    return byDate != 0 ? byDate : compare(other);
}

int ZRPublication::importedDateCompare(const ZRPublication& other) const
{
    const QDateTime own = imported_date();
    const QDateTime theirs = other.imported_date();
    // An invalid date counts as not set, which puts that publication ahead of the dated ones.
    const int byDate = newestFirst(own, theirs, own.isValid(), theirs.isValid());
    return byDate != 0 ? byDate : publicationDateCompare(other);
}

int ZRPublication::ratingCompare(const ZRPublication& other) const
{
    const qint64 own = rating();
    const qint64 theirs = other.rating();
    if (own != theirs)
        return own > theirs ? -1 : 1;
    // Higher ratings come first, 5 before 3; equal ratings are ordered by publication date.
    return publicationDateCompare(other);
}

// --- Duplicates

bool ZRPublication::matchesPublication(const ZRPublication& other) const
{
    const QString ownIdentifier = identifier();
    if (!ownIdentifier.isEmpty() && ownIdentifier == other.identifier())
        return false;
    if (isBundle() != other.isBundle())
        return false;
    const auto doiOf = [](const ZRPublication& p) { return p.doi(); };
    // When both have a DOI it settles the matter either way, and no other field is read.
    if (const std::optional<bool> sameDOI = equalWhenBothPresent(*this, other, doiOf, lowercased))
        return *sameDOI;
    const auto urlOf = [](const ZRPublication& p) { return p.url(); };
    // An equal URL or ISBN proves a match, but a different one proves nothing: value_or(false)
    // treats it like a missing value and the tests go on.
    if (equalWhenBothPresent(*this, other, urlOf, lowercased).value_or(false))
        return true;
    const auto isbnOf = [](const ZRPublication& p) { return p.isbn(); };
    if (equalWhenBothPresent(*this, other, isbnOf, lowercased).value_or(false))
        return true;

    // An equal 40-character title (1), the same volume (1) and the same year (1) make 3, a match.
    // The same title (1) and year (1) with different start pages (-2) make 0, no match.
    int score = titleScore(*this, other);
    const auto addWhenBothPresent = [&score](const std::optional<bool>& same, int gain, int loss) {
        // `loss` is given as a positive number and subtracted; a value missing on either side
        // leaves the score alone.
        if (same)
            score += *same ? gain : -loss;
    };
    const auto containerOf = [](const ZRPublication& p) { return p.bundle_string(); };
    const auto volumeOf = [](const ZRPublication& p) { return p.volume(); };
    const auto numberOf = [](const ZRPublication& p) { return p.number(); };
    const auto startOf = [](const ZRPublication& p) { return p.startpage(); };
    const auto endOf = [](const ZRPublication& p) { return p.endpage(); };
    addWhenBothPresent(equalWhenBothPresent(*this, other, containerOf, canonical), 1, 1);
    addWhenBothPresent(equalWhenBothPresent(*this, other, volumeOf, canonical), 1, 1);
    addWhenBothPresent(equalWhenBothPresent(*this, other, numberOf, canonical), 1, 1);
    // A different start page costs 2, twice as much as a difference in the other fields compared
    // here.
    addWhenBothPresent(equalWhenBothPresent(*this, other, startOf, lowercased), 1, 2);
    addWhenBothPresent(equalWhenBothPresent(*this, other, endOf, lowercased), 1, 1);
    score += dateScore(*this, other);
    return score > 1;
}

// A quality above 25 is enough alone; otherwise at least three of the listed fields must be
// present. The joined texts count when not empty, the columns when their value is valid.
bool ZRPublication::hasReliableMetadata() const
{
    if (quality() > 25)
        return true;
    int present = value(QStringLiteral("subtitle")).isValid() ? 1 : 0;
    for (const QString& text : {author_string(), editor_string(), bundle_string()})
        present += text.isEmpty() ? 0 : 1;
    for (const char* column : {"doi", "institution", "publisher", "place", "body", "version", "publication_date",
             "volume", "number", "endpage", "summary"}) {
        if (value(QLatin1String(column)).isValid())
            ++present;
        // Checked inside the loop to stop reading columns once three are found. With an author and
        // a container counted before it, a DOI makes three and the first pass returns true.
        if (present >= 3)
            return true;
    }
    return present >= 3;
}

bool ZRPublication::containsEquivalentToPublication(
    const QList<std::shared_ptr<ZRPublication>>& publications, const ZRPublication& publication)
{
    const QString uuid = publication.uuid();
    for (const std::shared_ptr<ZRPublication>& element : publications) {
        // An element also counts when it was imported from this publication, that is, when its
        // imported_uuid() is this uuid. The reverse, this publication imported from an element, is
        // not tested here.
        if (element && (element->isEqual(publication) || element->imported_uuid() == uuid))
            return true;
    }
    return false;
}
