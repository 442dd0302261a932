// The identifiers and addresses of a publication, kept per source, and the
// citation keys made from them: the key base, the universal keys, the forced
// unique key and the EndNote key and label.

#include "ZRFoundation/foundation/BaseEncoding.h"
#include "ZRFoundation/foundation/CharacterSets.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/PublicationSources.h"
#include "ZRFoundation/model/publication/PublicationTextSupport.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QSet>
#include <QUuid>

namespace sources = zr::publication::sources;
using zr::publication::localized;

namespace {

const QString kCitekey = QStringLiteral("citekey");
const QString kCitekeyBase = QStringLiteral("citekey_base");

// The sources url() reads first, in order, and setUrl(null) clears.
const QStringList& mainAddressSources()
{
    // The order is the priority for url(): an address entered by the user comes before those of
    // publisher, abstract, homepage and the databases.
    static const QStringList list{sources::userURL, sources::publisherURL, sources::abstractURL, sources::homepageURL,
        sources::pubmed, sources::pmc, sources::googleScholar};
    return list;
}

// The stem a key base is made from, by type.
QString rawCitekeyStem(const ZRPublication& publication)
{
    // The name getters may give null or an empty text, and both end as the localized placeholder,
    // so these types do not yield an empty stem.
    const auto orAnonymous = [](const QString& name) { return zr::hasContent(name) ? name : localized("Anonymous"); };
    switch (publication.type()) {
    case ZRPublicationTypeBook:
    case ZRPublicationTypeChapter: {
        const QString author = publication.firstAuthorLastName();
        // Books and chapters fall back to the first editor before they become anonymous.
        return orAnonymous(zr::hasContent(author) ? author : publication.firstEditorLastName());
    }
    case ZRPublicationTypeArticle:
    case ZRPublicationTypePatent:
    case ZRPublicationTypeReport:
        return orAnonymous(publication.firstAuthorLastName());
    case ZRPublicationTypePeriodical: {
        const QString abbreviation = publication.abbreviation();
        return zr::hasContent(abbreviation) ? abbreviation : localized("Unknown");
    }
    default: {
        const QString title = publication.title();
        if (!zr::hasContent(title))
            return localized("Untitled");
        // The cut counts UTF-16 units and may fall within a word.
        return title.size() > 20 ? title.left(20) : title;
    }
    }
}

// Two letters from a checksum: `first` + n / 26 and "a" + n % 26, n being the
// checksum modulo `range` (a multiple of 26).
QString checksumLetters(quint32 checksum, char first, quint32 range)
{
    // For n = 57 and first = 'b' this gives 57 / 26 = 2 and a rest of 5, so "df". A range of 260
    // keeps the first letter within b to k when starting at 'b', and 104 keeps it within t to w
    // when starting at 't'. With p to s for the online identifier, the first letter shows which
    // source a key came from.
    const quint32 n = checksum % range;
    return QString(QChar(char16_t(first + n / 26))) + QChar(char16_t('a' + n % 26));
}

// The number the last two characters of an identifier give: their leading
// decimal digits (0 without), so the letters stay within "p".."s" and "a".."y"
// whatever the identifier holds.
int trailingNumber(const QString& identifier)
{
    // Reading stops at the first character that is not a digit: an ending of "57" gives 57, "7a"
    // gives 7 and "a7" gives 0. The largest result is 99.
    int number = 0;
    for (const QChar c : identifier.right(2)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        number = number * 10 + (c.unicode() - '0');
    }
    return number;
}

} // namespace

// --- Identifiers and addresses

QString ZRPublication::arxivid() const
{
    // The qualified name calls the base class lookup directly, without virtual dispatch. The
    // getters for the other two repositories do the same.
    return ZRManagedObject::repositoryIDForSource(sources::arxiv);
}

void ZRPublication::setArxivid(const QString& identifier)
{
    setRepositoryID(identifier, sources::arxiv);
}

QString ZRPublication::pmid() const
{
    return ZRManagedObject::repositoryIDForSource(sources::pubmed);
}

void ZRPublication::setPmid(const QString& identifier)
{
    setRepositoryID(identifier, sources::pubmed);
}

QString ZRPublication::pmcid() const
{
    return ZRManagedObject::repositoryIDForSource(sources::pmc);
}

void ZRPublication::setPmcid(const QString& identifier)
{
    setRepositoryID(identifier, sources::pmc);
}

QString ZRPublication::issn() const
{
    {
        // The lock covers just the look at the cache and is released before the record is read
        // below, so the lookup does not run while it is held.
        const std::lock_guard lock(m_cacheLock);
        if (m_cachedIssn)
            return *m_cachedIssn;
    }
    // The record read is not cached: only a write fills the cache.
    const QString recorded = externalIDForSource(sources::issn);
    return recorded.isEmpty() ? QString() : recorded;
}

void ZRPublication::setIssn(const QString& issn)
{
    // A null text in the slot is the looked-up "none".
    storeCache(m_cachedIssn, issn.isEmpty() ? QString() : issn);
    setExternalID(issn, sources::issn);
}

QString ZRPublication::isbn() const
{
    const QString recorded = externalIDForSource(sources::isbn);
    return recorded.isEmpty() ? QString() : recorded;
}

void ZRPublication::setIsbn(const QString& isbn)
{
    setExternalID(isbn, sources::isbn);
}

QString ZRPublication::url() const
{
    // One read of the address list: the first address of the main sources in
    // their order, else the first of a source outside the system's own (a
    // temporary publication lists its dictionary in the sources' order).
    const QList<QVariantMap> entries = externalURLs();
    // With no entries both searches would fail, so the method leaves early.
    if (entries.isEmpty())
        return {};
    for (const QString& source : mainAddressSources()) {
        for (const QVariantMap& entry : entries) {
            // If the user source is recorded with an empty address, the inner loop ends there and
            // the next source is tried. A second record of the same source is not looked at.
            if (entry.value(sources::sourceIDKey).toString() != source)
                continue;
            const QString address = entry.value(sources::remoteIDKey).toString();
            if (!address.isEmpty())
                return address;
            break; // the first record of a source is its value
        }
    }
    for (const QVariantMap& entry : entries) {
        // Own sources missing from the main list are skipped, so such an address is not offered as
        // the publication's main one.
        if (entry.value(sources::sourceIDKey).toString().startsWith(sources::ownPrefix))
            continue;
        const QString address = entry.value(sources::remoteIDKey).toString();
        if (!address.isEmpty())
            return address;
    }
    return {};
}

// An empty address clears each main source and not just the user's, because url() would otherwise
// fall through to the next one. A real address is written to the user source alone, which url()
// reads first, so the others may stay.
void ZRPublication::setUrl(const QString& url)
{
    if (url.isEmpty()) {
        for (const QString& source : mainAddressSources()) {
            if (!externalURLForSource(source).isEmpty())
                setExternalURL(QString(), source);
        }
        return;
    }
    // An unchanged address causes no write.
    if (url != externalURLForSource(sources::userURL))
        setExternalURL(url, sources::userURL);
}

QString ZRPublication::citableURLString() const
{
    // The DOI wins over an address entered by the user.
    const QString identifier = doi();
    if (!identifier.isEmpty())
        return QStringLiteral("https://doi.org/") + identifier;
    const QString address = externalURLForSource(sources::userURL);
    return address.isEmpty() ? QString() : address;
}

QString ZRPublication::PDFURL() const
{
    const QString address = externalURLForSource(sources::downloadURL);
    return address.isEmpty() ? QString() : address;
}

void ZRPublication::setPDFURL(const QString& url)
{
    // This setter saves and notifies by itself, whereas setUrl and setRss leave saving to their
    // callers. The save comes before the notification, so listeners are told after the new address
    // was written.
    setExternalURL(url, sources::downloadURL);
    save();
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(),
        std::const_pointer_cast<ZRManagedObject>(shared_from_this()), QStringLiteral("external_urls"),
        sources::downloadURL);
}

QString ZRPublication::rss() const
{
    const QString address = externalURLForSource(sources::rssURL);
    return address.isEmpty() ? QString() : address;
}

void ZRPublication::setRss(const QString& url)
{
    // A clearing call is passed on in any case, a real address only when it differs from the
    // stored one.
    if (url.isEmpty() || url != externalURLForSource(sources::rssURL))
        setExternalURL(url, sources::rssURL);
}

QString ZRPublication::imported_uuid() const
{
    const QVariant value = extensiblePropertyForKey(ZRImportedUUIDKey);
    return value.isValid() ? value.toString() : QString();
}

void ZRPublication::setImported_uuid(const QString& uuid)
{
    // The test is for null, so an empty but non-null text is stored as a value.
    setExtensiblePropertyValue(uuid.isNull() ? QVariant() : QVariant(uuid), ZRImportedUUIDKey);
}

// --- Citation keys

void ZRPublication::refreshCitekeyBase()
{
    // The stem is put into canonical lower case first, then blanks become hyphens, and the
    // characters not allowed in keys go last. With the hyphens set before the filter runs, "van
    // Dyke" reaches it as "van-dyke" and does not depend on blanks being allowed.
    QString base = zr::canonicalStringValueLowerCase(rawCitekeyStem(*this), false);
    for (QChar& c : base) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char('-');
    }
    setValue(zr::stringByRemovingCharactersFromSet(base, zr::invalidCitekeyCharacterSet()), kCitekeyBase);
}

QString ZRPublication::universalCitekeyWithSuffix(const QString& suffix) const
{
    // The three texts are filled in by one arg call, so a percent sign in the base is not taken
    // for a placeholder. Base smith, year 2020 and suffix df give "smith:2020df".
    return QStringLiteral("%1:%2%3").arg(value(kCitekeyBase).toString(), year(), suffix);
}

QString ZRPublication::universalCitekeyFromDOI() const
{
    // The suffix depends on the DOI alone, so the same DOI gives the same two letters in another
    // library.
    return universalCitekeyWithSuffix(checksumLetters(zr::crc32Checksum(doi()), 'b', 260));
}

QString ZRPublication::universalCitekeyFromTitle() const
{
    return universalCitekeyWithSuffix(checksumLetters(zr::crc32Checksum(canonical_title()), 't', 104));
}

QString ZRPublication::universalCitekeyFromQorvaID() const
{
    const QString identifier = qorvaID();
    QString suffix;
    // Divides by 25, not 26: an ending of 57 gives 2 and a rest of 7, so "rh", and 99 gives "sy".
    // An identifier shorter than two characters adds no suffix.
    if (identifier.size() >= 2) {
        const int n = trailingNumber(identifier);
        suffix = QString(QChar(char16_t('p' + n / 25))) + QChar(char16_t('a' + n % 25));
    }
    return universalCitekeyWithSuffix(suffix);
}

QString ZRPublication::universalCitekeyFromUUID() const
{
    // The first 6 bytes make 8 characters of base64. This form carries no year, and a uuid that
    // cannot be parsed leaves nothing after the colon.
    const QUuid parsed = QUuid::fromString(uuid());
    const QString text = parsed.isNull() ? QString() : zr::base64URLSafeEncoded(parsed.toRfc4122().left(6));
    return QStringLiteral("%1:%2").arg(value(kCitekeyBase).toString(), text);
}

QString ZRPublication::universalCitekey() const
{
    // The base may not have been built yet, and the key methods below read the column without
    // checking it.
    if (value(kCitekeyBase).isNull())
        const_cast<ZRPublication*>(this)->refreshCitekeyBase();
    // The sources are tried from the most widely shared to the most local: DOI, title, online
    // identifier, uuid. The result is not stored, so a DOI added later changes the key until
    // forcedCitekey has fixed one.
    if (!doi().isNull())
        return universalCitekeyFromDOI();
    const qint64 kind = type();
    // Periodicals and websites need just a title for a title key; other types must have reliable
    // metadata.
    if ((kind == ZRPublicationTypePeriodical || kind == ZRPublicationTypeWebsite) && !title().isNull())
        return universalCitekeyFromTitle();
    if (hasReliableMetadata())
        return universalCitekeyFromTitle();
    if (!qorvaID().isEmpty())
        return universalCitekeyFromQorvaID();
    return universalCitekeyFromUUID();
}

QString ZRPublication::autoCitekey() const
{
    // Does not store the universal key, nor check whether another publication uses it;
    // forcedCitekey does both.
    const QString stored = value(kCitekey).toString();
    return zr::hasContent(stored) ? stored : universalCitekey();
}

// Returns the stored key, or picks a free one and stores it. The universal key is tried first,
// then the same key with growing letter codes, and the choice is written in the transaction that
// read the taken keys.
QString ZRPublication::forcedCitekey()
{
    const QString stored = value(kCitekey).toString();
    if (zr::hasContent(stored))
        return stored;
    const QString key = universalCitekey();
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    const auto storeFreeCandidate = [&]() -> bool {
        // Every key of another publication that begins with the universal key,
        // read in the same write transaction that stores the new key, so no
        // other writer can take the chosen one in between.
        QSet<QString> taken;
        // Without an open store there is nothing to compare with, so the universal key itself is
        // chosen.
        if (coordinator && coordinator->isDatabaseOpen()) {
            // Comparing a prefix with substr instead of LIKE keeps a percent sign or underscore in
            // the key from acting as a wildcard. The publication's own row is left out.
            const std::optional<QList<QVariantMap>> rows = coordinator->executeQuery(
                QStringLiteral("SELECT citekey FROM Publication WHERE substr(citekey, 1, ?) = ? AND uuid != ?"),
                // SQLite counts characters, not UTF-16 units.
                {qint64(key.toUcs4().size()), key, uuid()});
            // Without the list of taken keys a duplicate could not be ruled out, so the attempt
            // fails and sets nothing.
            if (!rows)
                return false;
            for (const QVariantMap& row : *rows)
                taken.insert(row.value(kCitekey).toString());
        }
        QString candidate = key;
        for (int i = 1; taken.contains(candidate); ++i) {
            // Reached after the plain key and 1000 coded ones were found taken.
            if (i > 1000)
                return true; // all taken: answer the universal key, store nothing
            candidate = key + zr::lowercaseCodeWithInteger(i);
        }
        setValue(candidate, kCitekey);
        // A temporary publication keeps the key on the object and is not saved.
        return temporary() || save();
    };
    // A rolled-back transaction answers YES too: the block's own answer
    // tells whether the key was stored.
    bool written = false;
    // The assignment passes the block's answer on to the transaction and also keeps it in written,
    // which is combined with the transaction's own result below.
    const auto attempt = [&] { return written = storeFreeCandidate(); };
    if (coordinator)
        written = coordinator->immediateWriteTransaction(attempt) && written;
    else
        attempt();
    // The object is asked for its key, because the block also reports success when it found no
    // free one. In that case there is no stored key, and the universal key is returned without a
    // notification.
    const QString chosen = value(kCitekey).toString();
    if (!zr::hasContent(chosen))
        return key;
    if (written)
        zr::postNotificationForUpdatingManagedObject(
            ZRNotificationCenter::defaultCenter(), shared_from_this(), kCitekey);
    return chosen;
}

QString ZRPublication::endnoteLabel() const
{
    QString prefix = QStringLiteral("l");
    QString value = qorvaID();
    const QString firstGeneration = externalIDForSource(sources::firstGenerationRecord);
    if (!firstGeneration.isEmpty()) {
        prefix = QStringLiteral("p");
        // Takes what follows the last slash and drops its first character: "x/p42" gives 42.
        // Without a slash lastIndexOf gives -1, so the text is read from its start.
        value = firstGeneration.mid(firstGeneration.lastIndexOf(QLatin1Char('/')) + 1).mid(1);
    }
    // Also catches a first generation record with nothing left after the cut. The row number is
    // the last resort, and without one the label is null.
    if (value.isEmpty()) {
        const std::optional<qint64> row = rowUID();
        if (!row)
            return {};
        prefix = QStringLiteral("r");
        value = QString::number(*row);
    }
    return prefix + zr::stringByPrefixingWithCharacter(value, QStringLiteral("0"), 5);
}

QString ZRPublication::endnoteKey() const
{
    // Accents are removed from the surname; a missing one becomes "Anon".
    QString surname = zr::stringByRemovingAccents(firstAuthorLastName());
    if (surname.isEmpty())
        surname = QStringLiteral("Anon");
    QString yearText = year();
    // An undated publication takes the current year, so its key differs when it is built in
    // another year.
    if (yearText.isEmpty())
        yearText = zr::yearStamp(QDateTime::currentDateTime());
    return QStringLiteral("%1, %2, %3").arg(surname, yearText, endnoteLabel());
}

QString ZRPublication::autoDocumentNumber() const
{
    const QString number = document_number();
    // Only a null number gives way to the row number; an empty non-null one is returned.
    if (!number.isNull())
        return number;
    const std::optional<qint64> row = rowUID();
    return row ? QString::number(*row) : QString();
}
