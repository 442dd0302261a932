// The container link of a publication and the strings derived from it and
// from the publication's own locator columns.

#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/PublicationTextSupport.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationDisplaySettings.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <algorithm>
#include <initializer_list>

using zr::publication::appendPart;
using zr::publication::localized;

namespace {

const QString kBundleString = QStringLiteral("bundle_string");
const QString kPublicationString = QStringLiteral("publication_string");
// From here on the keys serve twice: bundleValue compares against them to choose a getter, and the
// temporary container dictionary holds the same three values under them.
const QString kAbbreviation = QStringLiteral("abbreviation");
const QString kPublicationContainerTitle = QStringLiteral("title");
const QString kPublicationContainerInitial = QStringLiteral("initial");

// The kinds of locator text, in the order the type rules are tried.
enum class LocatorRule {
    Chapter,
    BookLike,
    MediaLike,
    Patent,
    DateOnly,
    LegalCase,
    Legislation,
    Other,
};

bool isOneOf(qint64 value, std::initializer_list<qint64> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The order of the tests decides when type and subtype both match. A book with subtype 500 is
// BookLike, since its type is tried first, and a media record with subtype 500 is MediaLike, not
// Patent. An article with subtype 703 is MediaLike through its subtype alone. New rules must be
// placed with this order in mind.
LocatorRule locatorRule(qint64 type, qint64 subtype)
{
    if (type == ZRPublicationTypeChapter)
        return LocatorRule::Chapter;
    if (isOneOf(type, {ZRPublicationTypeBook, ZRPublicationTypePeriodical, ZRPublicationTypeConference}))
        return LocatorRule::BookLike;
    if (type == ZRPublicationTypeMedia || isOneOf(subtype, {703, 714, 716, 718, 723, 750, 799}))
        return LocatorRule::MediaLike;
    if (subtype == 500)
        return LocatorRule::Patent;
    if (isOneOf(subtype, {704, 710, 715}))
        return LocatorRule::DateOnly;
    if (subtype == 510)
        return LocatorRule::LegalCase;
    if (isOneOf(subtype, {511, 520, 521, 523, 527}))
        return LocatorRule::Legislation;
    return LocatorRule::Other;
}

} // namespace

// --- Container as seen from the publication

QString ZRPublication::bundleValue(const QString& key) const
{
    // Three sources, tried in turn: with no container the temporary dictionary answers by key, a
    // container that is a ZRPublication answers from its own getters, and another kind of
    // container offers just an abbreviation and an attributed title.
    const std::shared_ptr<ZRPublicationProtocol> container = bundlePublication();
    if (!container)
        return tempBundleDict().value(key).toString();
    if (const auto stored = std::dynamic_pointer_cast<ZRPublication>(container)) {
        if (key == kAbbreviation)
            return stored->abbreviation();
        // A key other than the abbreviation or the title ends at the initial, so a new key needs
        // its own branch here and in the part below.
        return key == kPublicationContainerTitle ? stored->title() : stored->initial();
    }
    if (key == kAbbreviation)
        return container->abbreviation();
    // This kind of container is not asked for an initial, so one is derived from the title. An
    // empty title gives a null text for both keys.
    const QString containerTitle = container->attributedTitle().string();
    if (key == kPublicationContainerTitle)
        return containerTitle.isEmpty() ? QString() : containerTitle;
    return containerTitle.isEmpty() ? QString() : zr::capitalizedFirstLetter(containerTitle);
}

QString ZRPublication::bundleAbbreviation() const
{
    return bundleValue(kAbbreviation);
}

QString ZRPublication::bundleTitle() const
{
    return bundleValue(kPublicationContainerTitle);
}

QString ZRPublication::bundleInitial() const
{
    return bundleValue(kPublicationContainerInitial);
}

// --- Container string and locator text

QString ZRPublication::refreshingColumn(const QString& key, void (ZRPublication::*refresh)()) const
{
    // A null column means the text was not built yet. An empty but non-null text counts as built
    // and is returned as it is. The refresh runs at most once per call: if the column is still
    // null afterwards, null is the answer. The const_cast is there because the refresh methods
    // write the column during a const read.
    const QString stored = textColumn(key);
    if (!stored.isNull())
        return stored;
    (const_cast<ZRPublication*>(this)->*refresh)();
    return textColumn(key);
}

QString ZRPublication::bundle_string() const
{
    return refreshingColumn(kBundleString, &ZRPublication::refreshBundleString);
}

QString ZRPublication::publication_string() const
{
    // A read that finds no stored text also rewrites the citation key base, because
    // refreshPublicationString ends with refreshCitekeyBase.
    return refreshingColumn(kPublicationString, &ZRPublication::refreshPublicationString);
}

// The first source that applies names the container: the book title of a chapter, the linked
// container, the temporary dictionary, and last the publisher or body. The result goes into the
// column that bundle_string() reads, so a change to one of these sources shows there after another
// refresh.
void ZRPublication::refreshBundleString()
{
    const bool fullTitles = ZRPublicationDisplaySettings::current().sourceFormat == 1;
    // Only a null abbreviation gives way to the full title. An empty non-null one is used as it
    // stands, which is why the callers pass null for a missing value.
    const auto nameOf = [fullTitles](const QString& abbreviated, const QString& full) {
        return fullTitles || abbreviated.isNull() ? full : abbreviated;
    };
    QString text;
    if (isChapter()) {
        text = booktitle();
    } else if (bundlePublication()) {
        text = nameOf(bundleAbbreviation(), bundleTitle());
    } else if (const QVariantMap temporary = tempBundleDict(); !temporary.isEmpty()) {
        const QVariant abbreviated = temporary.value(kAbbreviation);
        text = nameOf(abbreviated.isValid() ? abbreviated.toString() : QString(), temporary.value(kPublicationContainerTitle).toString());
    } else {
        // No container at all: the publisher or the body stands for it.
        text = zr::hasContent(publisher()) ? publisher() : zr::hasContent(body()) ? body() : QStringLiteral("");
        // Stored and left at once, so a publisher or body name keeps its periods. The fallback
        // above is an empty text and not a null one, which marks the column as built for a
        // publication with neither.
        setBundle_string(text);
        return;
    }
    // Articles outside subtype 403 show the container without periods, so "J. Biol. Chem." becomes
    // "J Biol Chem". A null text skips the step and is stored as null.
    if (type() == ZRPublicationTypeArticle && subtype() != 403 && !text.isNull())
        text = zr::stringByRemovingPeriods(text);
    setBundle_string(text);
}

// Prepares the parts once, then lets the rule from locatorRule choose which of them appear, in
// what order and with which separators. Parts that a rule does not name are left out even when the
// publication has them.
void ZRPublication::refreshPublicationString()
{
    // Kept in the column as built: no room reserved beyond what it needs.
    QString text;
    const std::optional<ZRComposedDate> date = composedPublicationDate();
    // A season or quarter, translated; a plain month is no fuzzy part.
    const QString fuzzy = date && date->month() == ZRComposedDate::undefinedComponent && !date->fuzzyComponent().isEmpty()
        ? date->monthNameLocalized()
        : QString();
    const QString yearText = date ? date->yearString() : QString();
    const QString pageRange = pages();
    // One end of the range is enough to count as having pages. The rules that show pages test this
    // flag, or use the text below, which is null without it.
    const bool hasPages = !startpage().isNull() || !endpage().isNull();
    // The missing end page selects the singular: a start page of 12 alone gives "p. 12", while 12
    // to 15 gives "pp. " followed by the range. An end page without a start page also takes the
    // plural.
    const QString pagesWithAbbreviation = hasPages
        ? (endpage().isNull() ? QStringLiteral("p. ") : QStringLiteral("pp. ")) + pageRange
        : QString();
    const QString volumeText = volume();
    const QString numberText = number();
    const QString volumePart = zr::hasContent(volumeText) ? QStringLiteral("vol. ") + volumeText : QString();
    const QString numberPart = zr::hasContent(numberText) ? QStringLiteral("(") + numberText + QLatin1Char(')') : QString();

    switch (locatorRule(type(), subtype())) {
    case LocatorRule::Chapter: {
        // A bare number 3 becomes "Chapter 3", while a number that already reads "Chapter 3" or
        // "chapter 3" is kept, so the word is not doubled. A number without content gets no
        // prefix.
        QString chapter = numberText;
        if (zr::hasContent(chapter)
            && !zr::zr_localizedCaseInsensitiveContainsString(chapter, QStringLiteral("chapter")))
            chapter = localized("Chapter ") + chapter;
        appendPart(text, QString(), chapter);
        if (hasPages)
            appendPart(text, QStringLiteral(", "), pageRange);
        // A full stop closes the chapter and pages before the place: chapter 3, pages 45-60,
        // London and 2nd give "Chapter 3, 45-60. London, 2nd".
        appendPart(text, QStringLiteral(". "), place());
        appendPart(text, QStringLiteral(", "), version());
        break;
    }
    case LocatorRule::BookLike:
        appendPart(text, QString(), place());
        appendPart(text, QStringLiteral(", "), version());
        break;
    case LocatorRule::MediaLike:
        appendPart(text, QString(), place());
        appendPart(text, QStringLiteral(", "), fuzzy);
        appendPart(text, QStringLiteral(" "), yearText);
        appendPart(text, QStringLiteral(", "), version());
        break;
    case LocatorRule::Patent:
        appendPart(text, QString(), fuzzy);
        appendPart(text, QStringLiteral(" "), yearText);
        appendPart(text, QStringLiteral(", "), version());
        break;
    case LocatorRule::DateOnly:
        appendPart(text, QString(), fuzzy);
        appendPart(text, QStringLiteral(" "), yearText);
        break;
    // Volume and pages stand bare here, without "vol." or "pp.", and the year follows a comma:
    // volume 12, body Court, number 3, page 45 and year 2001 give "12 Court (3) 45, 2001".
    case LocatorRule::LegalCase:
        appendPart(text, QStringLiteral(", "), volumeText);
        appendPart(text, QStringLiteral(" "), body());
        appendPart(text, QStringLiteral(" "), numberPart);
        if (hasPages)
            appendPart(text, QStringLiteral(" "), pageRange);
        appendPart(text, QStringLiteral(", "), fuzzy);
        appendPart(text, QStringLiteral(", "), yearText);
        break;
    case LocatorRule::Legislation:
        appendPart(text, QStringLiteral(", "), fuzzy);
        appendPart(text, QStringLiteral(" "), yearText);
        appendPart(text, QStringLiteral(" "), volumePart);
        appendPart(text, QStringLiteral(" "), numberPart);
        appendPart(text, QStringLiteral(" "), pagesWithAbbreviation);
        break;
    // With each part present this reads like "London, Spring 2020 vol. 12 (3), v2 pp. 45-60"; the
    // version comes before the pages.
    case LocatorRule::Other:
        appendPart(text, QString(), place());
        appendPart(text, QStringLiteral(", "), fuzzy);
        appendPart(text, QStringLiteral(" "), yearText);
        appendPart(text, QStringLiteral(" "), volumePart);
        appendPart(text, QStringLiteral(" "), numberPart);
        appendPart(text, QStringLiteral(", "), version());
        appendPart(text, QStringLiteral(" "), pagesWithAbbreviation);
        break;
    }
    setPublication_string(text);
    // The key base follows the year and the people the locator was built from.
    refreshCitekeyBase();
}

QString ZRPublication::full_publication_string() const
{
    // Either getter may first build and store its column. The container leads: "Nature" and "2020
    // vol. 12" give "Nature, 2020 vol. 12". With both empty the answer is null.
    QString text = bundle_string();
    appendPart(text, QStringLiteral(", "), publication_string());
    return text.isEmpty() ? QString() : text;
}

// --- Publications of a container

void ZRPublication::refreshPublicationCount()
{
    // The message is logged at each call without looking at the count, so the decision that a
    // recount is due lies with the caller. A closed store or a failed query leaves the old count
    // in place.
    ZRLogSystem(QStringLiteral("publication_count less than 0 in ZRPublication. Should not arise. Refetching count."));
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator || !coordinator->isDatabaseOpen())
        return;
    // Manuscripts and rows with read_status 3 are not counted. Neither are rows where one of these
    // columns is NULL, since an SQL comparison with NULL is not true.
    const std::optional<QList<QVariantMap>> rows = coordinator->executeQuery(
        QStringLiteral("SELECT COUNT(*) AS count FROM Publication WHERE bundle = ? AND manuscript == 0 AND "
                       "read_status != 3"),
        {uuid()});
    if (!rows || rows->isEmpty())
        return;
    // The new count is set and the object marked dirty, but this method does not save it.
    setPublication_count(rows->first().value(QStringLiteral("count")).toLongLong());
    setDirty(true);
}

QList<std::shared_ptr<ZRPublicationProtocol>> ZRPublication::publications() const
{
    // A container without publications asks nobody.
    if (publication_count() == 0)
        return {};
    // Reached for a negative count too, as the test above stops at exactly 0.
    return publicationsForBundle();
}
