// What hangs on a publication besides its people: keywords and tags, attached
// files, reviews and the rating, manuscript values, cloud-drive links, and the
// collection and path strings.

#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRCollectionNamesAccess.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// These strings are the keys under which values are written and read back. Changing one leaves
// values already stored under the old text unfound.
const QString kName = QStringLiteral("name");
const QString kRating = QStringLiteral("rating");
const QString kManuscriptPath = QStringLiteral("manuscriptPath");
const QString kManuscriptSourceAppPath = QStringLiteral("manuscript_source_app_path");
const QString kHasBibliography = QStringLiteral("manuscriptHasBibliography");
const QString kIsFormatted = QStringLiteral("manuscriptIsFormatted");
const QString kGoogleDriveDisableSync = QStringLiteral("com.google.docs.disable.sync");
const QString kCollectionString = QStringLiteral("column_collection_string");
const QString kPathString = QStringLiteral("column_path_string");
const QString googleDriveIDSource = QStringLiteral("com.google.docs.id");
const QString googleDriveURLSource = QStringLiteral("com.google.docs.src");
const QString googleDriveEditURLSource = QStringLiteral("com.google.docs.edit");
const QString googleDriveHTMLURLSource = QStringLiteral("com.google.docs.html");

// One lock guards both reference providers, the plain and the attributed one, so their setters and
// getters wait for each other.
std::mutex& referenceProviderLock()
{
    static std::mutex lock;
    return lock;
}

// The static is created on first use, so a provider can be installed during start-up whatever the
// order of other statics. The returned reference is to shared state: touch it only with
// referenceProviderLock() held.
ZRPublication::ReferenceStringProvider& referenceProvider()
{
    static ZRPublication::ReferenceStringProvider provider;
    return provider;
}

ZRPublication::AttributedReferenceStringProvider& attributedReferenceProvider()
{
    static ZRPublication::AttributedReferenceStringProvider provider;
    return provider;
}

// The style lookup has a lock of its own, so reading a citation style never waits for a reference
// provider to be swapped.
std::mutex& styleLookupLock()
{
    static std::mutex lock;
    return lock;
}

ZRPublication::PublicationStyleLookup& styleLookup()
{
    static ZRPublication::PublicationStyleLookup lookup;
    return lookup;
}

const QString kPublicationStyle = QStringLiteral("publicationStyle");

bool caseInsensitiveLess(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// Null keywords and keywords with a null name are left out, while an empty but non-null name stays
// in the list. The order of the input is kept; callers sort where they need it.
QStringList keywordNames(const QList<std::shared_ptr<ZRKeyword>>& keywords)
{
    QStringList names;
    for (const std::shared_ptr<ZRKeyword>& keyword : keywords) {
        const QString name = keyword ? keyword->name() : QString();
        if (!name.isNull())
            names.append(name);
    }
    return names;
}

// The names of a temporary keyword list, sorted without regard to case.
QStringList sortedTemporaryNames(const QVariantList& entries)
{
    QStringList names;
    for (const QVariant& entry : entries) {
        // Each entry is expected to be a map with a "name" value. An entry that is not a map
        // converts to an empty map and is skipped like one without a name.
        const QVariant name = entry.toMap().value(kName);
        if (name.isValid() && !name.isNull())
            names.append(name.toString());
    }
    // The stable sort keeps names that differ only in case in their given order: "beta", "Alpha",
    // "alpha" becomes "Alpha", "alpha", "beta".
    std::stable_sort(names.begin(), names.end(), caseInsensitiveLess);
    return names;
}

} // namespace

// --- Keywords and tags

void ZRPublication::refreshKeywordString()
{
    const QString separator = QStringLiteral(", ");
    QList<std::shared_ptr<ZRKeyword>> keywords = repositoryKeywords();
    QString keywordText = QStringLiteral("");
    if (!keywords.isEmpty()) {
        QStringList names = keywordNames(keywords);
        std::stable_sort(names.begin(), names.end(), caseInsensitiveLess);
        keywordText = names.join(separator);
    } else if (const QVariantList temporary = tempKeywordArray(); !temporary.isEmpty()) {
        keywordText = sortedTemporaryNames(temporary).join(separator);
    }
    setKeyword_string(keywordText);

    QString tagText = QStringLiteral("");
    // A temporary publication is not asked for stored tags at all; its tag text comes from the
    // temporary list alone.
    const QList<std::shared_ptr<ZRKeyword>> storedTags = temporary() ? QList<std::shared_ptr<ZRKeyword>>() : tags();
    // Stored tags are joined in the order tags() returns them, unlike stored keywords, which are
    // sorted above. Temporary tags are sorted.
    if (!storedTags.isEmpty())
        tagText = keywordNames(storedTags).join(separator);
    else if (const QVariantList temporaryTags = tempTagArray(); !temporaryTags.isEmpty())
        tagText = sortedTemporaryNames(temporaryTags).join(separator);
    setTag_string(tagText);
}

// Shares its refresh with tag_string(): refreshKeywordString() writes both columns, so a refresh
// for one brings the other up to date as well.
QString ZRPublication::keyword_string() const
{
    return refreshingColumn(QStringLiteral("keyword_string"), &ZRPublication::refreshKeywordString);
}

QString ZRPublication::tag_string() const
{
    return refreshingColumn(QStringLiteral("tag_string"), &ZRPublication::refreshKeywordString);
}

QList<std::shared_ptr<ZRKeyword>> ZRPublication::allKeywords() const
{
    return tags() + repositoryKeywords();
}

// The variant holds keyword objects when there are stored ones and plain names when only the
// temporary list has entries. With both empty it holds an empty list of objects, so a caller must
// check which alternative is set before reading. A type other than ZRKeywordItemTypeKeyword is
// treated as tags.
std::variant<QList<std::shared_ptr<ZRKeyword>>, QStringList> ZRPublication::keywordArrayForType(qint64 type) const
{
    const bool repository = type == ZRKeywordItemTypeKeyword;
    const QList<std::shared_ptr<ZRKeyword>> stored = repository ? repositoryKeywords() : tags();
    const QVariantList temporaryList = repository ? tempKeywordArray() : tempTagArray();
    if (!stored.isEmpty() || temporaryList.isEmpty())
        return stored;
    QStringList names;
    // The names keep the order of the temporary list, and an entry without a name adds a null
    // string, so the result has as many elements as the list.
    for (const QVariant& entry : temporaryList)
        names.append(entry.toMap().value(kName).toString());
    return names;
}

// --- Attached files

QList<std::shared_ptr<ZRManagedObject>> ZRPublication::supplementalFiles() const
{
    // The cached getters here follow one pattern: cached() reports a generation along with the
    // slot, and that same number goes to fillCache() after the query. Keep the lookup before the
    // query, so that the number belongs to the state the query started from.
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedSupplementalFiles, &generation))
        return *slot;
    QList<std::shared_ptr<ZRManagedObject>> files;
    if (rowUID()) {
        const std::shared_ptr<ZRManagedObject> primary = pdf();
        for (std::shared_ptr<ZRManagedObject>& file : relatedObjects(QStringLiteral("PDF"),
                 QStringLiteral("object_id = ?"), {uuid()}, QStringLiteral("created_at, ROWID"))) {
            // The primary file is recognised by uuid, not by pointer, because the query may give a
            // different object for the same record. Without a primary file each row counts as
            // supplemental.
            if (!primary || file->uuid() != primary->uuid())
                files.append(std::move(file));
        }
    }
    fillCache(m_cachedSupplementalFiles, generation, files);
    return files;
}

// The primary file comes first if there is one. supplementalFiles() has already left it out, so it
// does not appear twice.
QList<std::shared_ptr<ZRManagedObject>> ZRPublication::pdfAndSupplementalFiles() const
{
    QList<std::shared_ptr<ZRManagedObject>> files;
    if (std::shared_ptr<ZRManagedObject> primary = pdf())
        files.append(std::move(primary));
    return files + supplementalFiles();
}

bool ZRPublication::isDownloadingContent() const
{
    for (const std::shared_ptr<ZRManagedObject>& object : pdfAndSupplementalFiles()) {
        // Objects that are not a ZRPDF give a null cast and are passed over. The loop stops at the
        // first file that is downloading.
        const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
        if (file && file->isDownloadingContent())
            return true;
    }
    return false;
}

QList<std::shared_ptr<ZRManagedObject>> ZRPublication::citations() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedCitations, &generation))
        return *slot;
    QList<std::shared_ptr<ZRManagedObject>> found;
    // weak_from_this().lock() gives null instead of throwing when no shared pointer owns this
    // object. In that case the controller is not asked and the result is empty. The const cast is
    // needed because the controller takes a non-const pointer.
    const auto self = std::const_pointer_cast<ZRManagedObject>(weak_from_this().lock());
    const auto controller
        = self ? zr::model::controllerInterface<ZRCitationsController>(*this, ZRCitationsController::controllerClassName)
               : nullptr;
    if (controller) {
        for (const std::shared_ptr<ZRCitation>& citation : controller->citationsForManuscript(self, false))
            found.append(citation);
    }
    fillCache(m_cachedCitations, generation, found);
    return found;
}

// --- Reviews and rating

QList<std::shared_ptr<ZRManagedObject>> ZRPublication::reviews() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedReviews, &generation))
        return *slot;
    QList<std::shared_ptr<ZRManagedObject>> found;
    if (rowUID())
        found = relatedObjects(
            QStringLiteral("Review"), QStringLiteral("object_id = ?"), {uuid()}, QStringLiteral("ROWID"));
    fillCache(m_cachedReviews, generation, found);
    return found;
}

// Several reviews may be marked as the user's own; the one with the lowest ROWID is taken. A null
// result is cached as well, so a publication without such a review is not queried on each call.
std::shared_ptr<ZRManagedObject> ZRPublication::myReview() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedMyReview, &generation))
        return *slot;
    std::shared_ptr<ZRManagedObject> own;
    if (rowUID()) {
        const QList<std::shared_ptr<ZRManagedObject>> found = relatedObjects(QStringLiteral("Review"),
            QStringLiteral("object_id = ? AND is_mine = 1"), {uuid()}, QStringLiteral("ROWID"));
        if (!found.isEmpty())
            own = found.first();
    }
    fillCache(m_cachedMyReview, generation, own);
    return own;
}

// The higher of the two ratings counts: a review with 3 and a publication with 4 give 4. Without
// an own review the publication's rating stands alone.
qint64 ZRPublication::myRating() const
{
    const std::shared_ptr<ZRManagedObject> review = myReview();
    if (!review)
        return rating();
    return std::max(zr::model::integerValue(*review, kRating), rating());
}

void ZRPublication::setMyRating(qint64 value)
{
    // Values outside 0 to 5 are pulled to the nearest end, so 7 becomes 5 and -2 becomes 0. The
    // comparison below uses the clamped value.
    const qint64 clamped = std::clamp<qint64>(value, 0, 5);
    if (clamped == rating())
        return;
    setRating(clamped);
    // An existing own review gets the same number and is saved here. None is created when there is
    // no review.
    if (const std::shared_ptr<ZRManagedObject> review = myReview()) {
        review->setValue(clamped, kRating);
        review->setDirty(true);
        review->save();
    }
}

// --- Formatted reference

void ZRPublication::setReferenceStringProvider(ReferenceStringProvider provider)
{
    const std::lock_guard lock(referenceProviderLock());
    referenceProvider() = std::move(provider);
}

QString ZRPublication::referenceString() const
{
    ReferenceStringProvider provider;
    {
        // The provider is copied under the lock and called after the lock is released. Called
        // inside, a provider that installs another one would deadlock on this non-recursive mutex,
        // and a slow one would hold up other threads.
        const std::lock_guard lock(referenceProviderLock());
        provider = referenceProvider();
    }
    if (!provider)
        return {};
    // shared_from_this() throws std::bad_weak_ptr unless a shared pointer already owns the
    // publication, so do not call this on a stack object or from a constructor. It is reached only
    // when a provider is installed.
    auto self = std::const_pointer_cast<ZRPublication>(
        std::static_pointer_cast<const ZRPublication>(shared_from_this()));
    return provider({self});
}

void ZRPublication::setAttributedReferenceStringProvider(AttributedReferenceStringProvider provider)
{
    const std::lock_guard lock(referenceProviderLock());
    attributedReferenceProvider() = std::move(provider);
}

// Works as referenceString() does, with the same copy under the lock and the same need for shared
// ownership, but returns styled text.
ZRAttributedString ZRPublication::attributedReferenceString() const
{
    AttributedReferenceStringProvider provider;
    {
        const std::lock_guard lock(referenceProviderLock());
        provider = attributedReferenceProvider();
    }
    if (!provider)
        return {};
    auto self
        = std::const_pointer_cast<ZRPublication>(std::static_pointer_cast<const ZRPublication>(shared_from_this()));
    return provider({self});
}

// --- Citation style of a manuscript

void ZRPublication::setPublicationStyleLookup(PublicationStyleLookup lookup)
{
    const std::lock_guard lock(styleLookupLock());
    styleLookup() = std::move(lookup);
}

// Resolves the stored style identifier through the installed lookup and caches the result. The
// lookup is copied out of its lock before it is called, for the same reason as the reference
// providers.
std::shared_ptr<ZRManagedObject> ZRPublication::publicationStyle() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedPublicationStyle, &generation))
        return *slot;
    std::shared_ptr<ZRManagedObject> style;
    if (const QString identifier = extensibleText(kPublicationStyle); !identifier.isEmpty()) {
        PublicationStyleLookup lookup;
        {
            const std::lock_guard lock(styleLookupLock());
            lookup = styleLookup();
        }
        if (lookup)
            style = lookup(identifier);
    }
    // A style that is not found is kept as none too, so it is not looked up
    // on every read.
    fillCache(m_cachedPublicationStyle, generation, style);
    return style;
}

void ZRPublication::setPublicationStyle(const std::shared_ptr<ZRManagedObject>& style)
{
    if (style) {
        const QVariant identifier = style->value(QStringLiteral("stylesheet_id"));
        if (identifier.isValid() && !identifier.isNull())
            setExtensiblePropertyValue(identifier.toString(), kPublicationStyle);
    }
    // This comes after the property is written: publicationStyle() answers from its slot without
    // reading the property again, and a slot cleared earlier could be refilled with the old style
    // in between.
    clearPublicationStylesCache();
}

// --- Extensible-property values

QString ZRPublication::extensibleText(const QString& key) const
{
    const QVariant value = extensiblePropertyForKey(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

bool ZRPublication::extensibleBool(const QString& key) const
{
    // A missing property is an invalid variant, which converts to false, so each flag read through
    // here is off until it is set.
    return extensiblePropertyForKey(key).toBool();
}

QString ZRPublication::manuscriptPath() const
{
    return extensibleText(kManuscriptPath);
}

void ZRPublication::setManuscriptPath(const QString& path)
{
    setExtensiblePropertyValue(zr::model::textVariant(path), kManuscriptPath);
    // A stored publication is saved at once; a temporary one keeps the path in memory only. The
    // other manuscript setters below do not call save() themselves, so their callers have to.
    if (!temporary())
        save();
}

QString ZRPublication::manuscriptSourceAppPath() const
{
    return extensibleText(kManuscriptSourceAppPath);
}

void ZRPublication::setManuscriptSourceAppPath(const QString& path)
{
    setExtensiblePropertyValue(zr::model::textVariant(path), kManuscriptSourceAppPath);
}

QString ZRPublication::manuscriptSourceApp() const
{
    const QString path = manuscriptSourceAppPath();
    // Takes the last path component up to its final dot: "/Applications/Writer.app" gives "Writer"
    // and "Writer.2.app" gives "Writer.2".
    return path.isNull() ? QString() : QFileInfo(path).completeBaseName();
}

bool ZRPublication::hasBibliography() const
{
    return extensibleBool(kHasBibliography);
}

void ZRPublication::setHasBibliography(bool value)
{
    setExtensiblePropertyValue(value, kHasBibliography);
}

bool ZRPublication::isFormatted() const
{
    return extensibleBool(kIsFormatted);
}

void ZRPublication::setFormatted(bool value)
{
    setExtensiblePropertyValue(value, kIsFormatted);
}

void ZRPublication::setSource(const QVariant& source)
{
    setExtensiblePropertyValue(source, ZRTomelySourceKey);
}

bool ZRPublication::googleDriveSyncDisabled() const
{
    return extensibleBool(kGoogleDriveDisableSync);
}

void ZRPublication::setGoogleDriveSyncDisabled(bool disabled)
{
    // Setting the value already held does nothing, which spares observers a needless reload.
    if (disabled == googleDriveSyncDisabled())
        return;
    setExtensiblePropertyValue(disabled, kGoogleDriveDisableSync);
    clearIconCache();
    // Posted last, so observers that read the flag or the icon in response find the new state. It
    // needs a publication owned by a shared pointer.
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), shared_from_this());
}

// --- Cloud-drive links

void ZRPublication::setGoogleDriveIdentifier(const QString& identifier)
{
    // A null text in the slot records "none".
    storeCache(m_cachedGoogleDriveIdentifier, identifier.isEmpty() ? QString() : identifier);
    setExternalID(identifier.isEmpty() ? QString() : identifier, googleDriveIDSource);
}

// The slot has three states: no value means nothing is cached, a null text means there is known to
// be no link, and other text is the link. Only the first falls through to the stored external URL,
// and that result is not put in the slot.
QUrl ZRPublication::googleDriveURLOfSource(const std::optional<QString>& slot, const QString& source) const
{
    std::optional<QString> held;
    {
        // The slot is a reference to a member that other threads may write, so it is copied under
        // the lock. Parsing and the stored lookup then run without it.
        const std::lock_guard lock(m_cacheLock);
        held = slot;
    }
    if (held)
        return held->isNull() ? QUrl() : QUrl(*held);
    const QString stored = externalURLForSource(source);
    return stored.isEmpty() ? QUrl() : QUrl(stored);
}

void ZRPublication::setGoogleDriveURLOfSource(std::optional<QString>& slot, const QUrl& url, const QString& source)
{
    // The fully encoded form lets QUrl read the text back as the same address: a space is kept as
    // "%20". An empty URL becomes a null text, which the getter takes as "no link".
    const QString text = url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
    storeCache(slot, text);
    setExternalURL(text, source);
}

QUrl ZRPublication::googleDriveURL() const
{
    return googleDriveURLOfSource(m_cachedGoogleDriveURL, googleDriveURLSource);
}

void ZRPublication::setGoogleDriveURL(const QUrl& url)
{
    setGoogleDriveURLOfSource(m_cachedGoogleDriveURL, url, googleDriveURLSource);
}

QUrl ZRPublication::googleDriveEditURL() const
{
    return googleDriveURLOfSource(m_cachedGoogleDriveEditURL, googleDriveEditURLSource);
}

void ZRPublication::setGoogleDriveEditURL(const QUrl& url)
{
    setGoogleDriveURLOfSource(m_cachedGoogleDriveEditURL, url, googleDriveEditURLSource);
}

QUrl ZRPublication::googleDriveHTMLURL() const
{
    return googleDriveURLOfSource(m_cachedGoogleDriveHTMLURL, googleDriveHTMLURLSource);
}

void ZRPublication::setGoogleDriveHTMLURL(const QUrl& url)
{
    setGoogleDriveURLOfSource(m_cachedGoogleDriveHTMLURL, url, googleDriveHTMLURLSource);
}

// --- Collection and path strings
//
// Both are kept with the record. A read that computes one stores it without
// saving: a read may run on any thread, outside any transaction, and the value
// reaches the database with the publication's next save.

QString ZRPublication::collectionString() const
{
    // A stored value is returned as it is, so a change in collection membership shows only after
    // clearCollectionString().
    const QVariant stored = extensiblePropertyForKey(kCollectionString);
    if (stored.isValid() && !stored.isNull())
        return stored.toString();
    const auto collections
        = zr::model::controllerInterface<ZRCollectionNamesAccess>(*this, QStringLiteral("ZRCollectionsController"));
    // Without the collections controller nothing is known yet: nothing kept.
    if (!collections)
        return QStringLiteral("");
    const QString names = collections->manualCollectionNamesForPublication(*this).join(QStringLiteral(", "));
    // The getter is const for its callers but keeps what it computed, hence the cast. Names "A"
    // and "B" are kept as "A, B".
    const_cast<ZRPublication*>(this)->setExtensiblePropertyValue(names, kCollectionString);
    return names;
}

void ZRPublication::clearCollectionString()
{
    // An invalid value fails the test at the top of collectionString(), so the next read asks the
    // collections controller again.
    setExtensiblePropertyValue(QVariant(), kCollectionString);
}

QString ZRPublication::pathString() const
{
    QVariant stored = extensiblePropertyForKey(kPathString);
    if (!stored.isValid() || stored.isNull()) {
        const std::shared_ptr<ZRManagedObject> file = pdf();
        const QString path = file ? zr::model::textValue(*file, QStringLiteral("path")) : QString();
        // An empty text is stored when there is no file or no path. It passes the null test on
        // later reads, so the file is not looked up again until clearPathString() is called.
        stored = path.isNull() ? QStringLiteral("") : path;
        const_cast<ZRPublication*>(this)->setExtensiblePropertyValue(stored, kPathString);
    }
    const QString path = stored.toString();
    // The stored empty text is only an internal mark; callers get a null string when there is no
    // path.
    return path.isEmpty() ? QString() : path;
}

void ZRPublication::clearPathString()
{
    setExtensiblePropertyValue(QVariant(), kPathString);
}
