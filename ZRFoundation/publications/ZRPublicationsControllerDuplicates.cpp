/*
 * Finds publications and bundles that stand for the same work. The lookups go from strong evidence
 * to weak: service identifier, DOI, file fingerprint, then URLs, external and repository
 * identifiers, and lastly the title. The two presence checks stop at the first acceptable hit,
 * whereas the listing methods collect every candidate once and filter the result at the end.
 * Listing only reads, unless the caller asks for the duplicate mark to be verified, in which case
 * marks are changed and saved.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/PublicationSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QSet>

namespace {

namespace sources = zr::publication::sources;

// Shorter identifiers are too often fragments ("10.1000/1") or bare hosts to
// tell two works apart.
constexpr qsizetype shortestDOI = 9;
// The minimum lengths are inclusive: a text of exactly this size is still looked up.
constexpr qsizetype shortestURL = 11;
// A ten-character title such as "Cell cycle" is not compared at all.
constexpr qsizetype shortestTitle = 11;
// Bundle names may be shorter because they are searched together with an abbreviation. "Cell",
// with four characters, still falls below the limit.
constexpr qsizetype shortestBundleTitle = 5;
constexpr qsizetype shortestBundleAbbreviation = 3;
// Space reserved up front, not a limit on how many candidates are collected.
constexpr qsizetype candidateCapacity = 20;

// External identifiers that name one work only, looked up when a publication
// is stored; an ISBN counts only for a book and is decided by the title.
const QStringList& storingIDSources()
{
    static const QStringList list{ZRExternalIDSourcePII, ZRExternalIDSourceSICI, ZRExternalIDSourceBICI,
        ZRExternalIDSourceDDC, ZRExternalIDSourceEAN};
    return list;
}

// Adds the ISBN to the storing list: here a shared ISBN is enough to list a candidate, with no
// title check.
const QStringList& listingIDSources()
{
    static const QStringList list{ZRExternalIDSourceISBN, ZRExternalIDSourcePII, ZRExternalIDSourceSICI,
        ZRExternalIDSourceBICI, ZRExternalIDSourceDDC, ZRExternalIDSourceEAN};
    return list;
}

// Only bundles are looked up by ISSN. It names a whole serial, so articles of one journal would
// all match each other by it.
const QStringList& bundleIDSources()
{
    static const QStringList list{ZRExternalIDSourceISSN, ZRExternalIDSourceISBN, ZRExternalIDSourcePII,
        ZRExternalIDSourceSICI, ZRExternalIDSourceBICI, ZRExternalIDSourceDDC, ZRExternalIDSourceEAN};
    return list;
}

// Addresses shared by many works (a journal's home page, its feed...).
const QStringList& unspecificURLSources()
{
    static const QStringList list{ZRExternalURLSourceHomepage, ZRExternalURLSourcePublisher, ZRExternalURLSourceRSS,
        ZRExternalURLSourceSupplement, ZRExternalURLSourceThumbnail};
    return list;
}

// A record without the key gives an empty string, which is in none of the source lists.
QString sourceOf(const QVariantMap& record)
{
    return record.value(sources::sourceIDKey).toString();
}

QString remoteIDOf(const QVariantMap& record)
{
    return record.value(sources::remoteIDKey).toString();
}

// The online-service identifier without the entity prefix a temporary
// publication keeps it with.
QString bareQorvaID(const ZRPublication& publication)
{
    // With an entity name of "Publication", the value "Publication.42" becomes "42". An identifier
    // without the prefix is returned unchanged.
    const QString identifier = publication.qorvaID();
    const QString prefix = publication.entityName() + QLatin1Char('.');
    return identifier.startsWith(prefix) ? identifier.mid(prefix.size()) : identifier;
}

// Empty when there is no file or it is not a ZRPDF. Callers test for that first, so publications
// without a fingerprint are not matched with each other.
QString fingerprintOf(const ZRPublication& publication)
{
    const auto file = std::dynamic_pointer_cast<ZRPDF>(publication.pdf());
    return file ? file->fingerprint() : QString();
}

// A library publication other than the one asked about.
bool isOtherLibraryPublication(const ZRPublication& publication, const std::shared_ptr<ZRPublication>& candidate)
{
    // The null test has to come first, as the other conditions dereference the candidate.
    return candidate && !candidate->isEqual(publication) && !candidate->searchresult() && !candidate->marked_deleted();
}

// Collects candidates once each, in the order they are found.
class CandidateSet {
public:
    CandidateSet() { m_seen.reserve(candidateCapacity); }
    void add(const std::shared_ptr<ZRPublication>& candidate)
    {
        // Identity is the object's address, not its uuid, so two separate objects for one record
        // would both be kept.
        if (candidate && !m_seen.contains(candidate.get())) {
            m_seen.insert(candidate.get());
            m_list.append(candidate);
        }
    }
    template <class List> void addAll(const List& list)
    {
        // The cast lets object lists and publication lists share this method; entries that are not
        // publications become null and are dropped by add.
        for (const auto& entry : list)
            add(std::dynamic_pointer_cast<ZRPublication>(entry));
    }
    const ZRPublicationsController::PublicationList& list() const { return m_list; }

private:
    // These raw pointers stay valid because m_list holds a shared pointer to every object entered
    // here.
    QSet<const ZRPublication*> m_seen;
    ZRPublicationsController::PublicationList m_list;
};

} // namespace

// Order matters: the first publication the predicate accepts wins and later ones are not tested.
// Objects of other types are skipped, and null means none was accepted.
std::shared_ptr<ZRPublication> ZRPublicationsController::firstAcceptable(
    const ObjectList& candidates, const std::function<bool(const std::shared_ptr<ZRPublication>&)>& accept)
{
    for (const std::shared_ptr<ZRManagedObject>& object : candidates) {
        auto candidate = std::dynamic_pointer_cast<ZRPublication>(object);
        if (candidate && accept(candidate))
            return candidate;
    }
    return nullptr;
}

// Copies the list into base class pointers so that firstAcceptable can take it; the objects
// themselves are shared, not copied.
ZRPublicationsController::ObjectList ZRPublicationsController::asObjects(const PublicationList& publications)
{
    return ObjectList(publications.cbegin(), publications.cend());
}

std::shared_ptr<ZRPublication> ZRPublicationsController::searchResultAlreadyPresentInLibrary(
    const std::shared_ptr<ZRPublication>& publication, const QString& subsection)
{
    if (!publication)
        return nullptr;
    const auto accept = [&](const std::shared_ptr<ZRPublication>& candidate) {
        if (!isOtherLibraryPublication(*publication, candidate))
            return false;
        const QString own = candidate->subsection();
        // The subsection must match exactly, and an empty one accepts only candidates that have
        // none, so a copy filed in another subsection does not count as present.
        return subsection.isEmpty() ? own.isEmpty() : own == subsection;
    };
    const QString doi = publication->doi();
    const QString url = publication->url();
    // The URL is a substitute for a missing or short DOI, not a second try: when a long enough DOI
    // finds nothing, the URL is not looked up.
    if (doi.size() >= shortestDOI) {
        if (auto found = firstAcceptable(asObjects(publicationsWithDOI(doi)), accept))
            return found;
    } else if (url.size() >= shortestURL) {
        if (auto found = firstAcceptable(asObjects(publicationsWithURL(url)), accept))
            return found;
    }
    if (publication->type() == ZRPublicationTypeChapter)
        return nullptr;
    // The map runs from source to identifier, while the lookup takes the identifier first, hence
    // value before key.
    const QVariantMap repositories = publication->tempRepositoryDict();
    for (auto it = repositories.cbegin(); it != repositories.cend(); ++it) {
        if (auto found = firstAcceptable(objectsWithRepositoryID(it.value().toString(), it.key()), accept))
            return found;
    }
    return nullptr;
}

bool ZRPublicationsController::publicationAlreadyPresentInLibrary(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return false;
    // An existing mark is trusted without any lookup, so the answer can be true with no matching
    // record at hand.
    if (publication->marked_duplicate())
        return true;
    const auto accept = [&](const std::shared_ptr<ZRPublication>& candidate) {
        return isOtherLibraryPublication(*publication, candidate) && !candidate->isBundle();
    };
    const QString qorvaID = bareQorvaID(*publication);
    if (!qorvaID.isEmpty() && firstAcceptable(objectsWithQorvaID(qorvaID), accept))
        return true;
    // The stored publication answers the look-ups by its own values too, and
    // is never its own duplicate: its row is left out of them instead of
    // being read back once for each.
    const QString self = publication->uuid();
    const QString doi = publication->doi();
    if (doi.size() >= shortestDOI && firstAcceptable(asObjects(publicationsWithDOI(doi, self)), accept))
        return true;
    const QString fingerprint = fingerprintOf(*publication);
    if (!fingerprint.isEmpty() && firstAcceptable(asObjects(publicationsWithFingerPrint(fingerprint)), accept))
        return true;
    // Unlike the search result check, this one tries the URL even when the DOI was long enough to
    // be looked up.
    const QString url = publication->url();
    if (url.size() >= shortestURL && firstAcceptable(objectsWithExternalURL(url), accept))
        return true;
    // Chapters stop here: external identifiers, repository identifiers and titles are not
    // consulted for them.
    if (publication->type() == ZRPublicationTypeChapter)
        return false;
    for (const QVariantMap& record : publication->externalIDs()) {
        const QString source = sourceOf(record);
        // This branch returns either way, so for a book the records after its ISBN, the repository
        // identifiers and the title search below are not reached.
        if (source == ZRExternalIDSourceISBN && publication->type() == ZRPublicationTypeBook) {
            // The first book with the ISBN decides: one ISBN is shared by the
            // volumes of a set, which only their titles tell apart.
            const auto book = firstAcceptable(objectsWithExternalID(remoteIDOf(record), source), accept);
            return book && book->canonical_title() == publication->canonical_title();
        }
        if (storingIDSources().contains(source)
            && firstAcceptable(objectsWithExternalID(remoteIDOf(record), source), accept))
            return true;
    }
    for (const QVariantMap& record : publication->repositoryIDs()) {
        if (firstAcceptable(objectsWithRepositoryID(remoteIDOf(record), sourceOf(record)), accept))
            return true;
    }
    const QString title = publication->title();
    if (title.size() >= shortestTitle) {
        // An equal title only brings a candidate up; matchesPublication has to confirm it.
        const auto matching = [&](const std::shared_ptr<ZRPublication>& candidate) {
            return isOtherLibraryPublication(*publication, candidate) && candidate->matchesPublication(*publication);
        };
        if (firstAcceptable(asObjects(publicationsWithTitle(title, self)), matching))
            return true;
    }
    return false;
}

// The objects with its online-service id and the publications with its DOI.
template <class Candidates>
void ZRPublicationsController::addServiceAndDOICandidates(const ZRPublication& publication, Candidates& candidates)
{
    // Shared by both listing methods. These candidates are added first, so they also come first in
    // the resulting lists.
    const QString qorvaID = bareQorvaID(publication);
    if (!qorvaID.isEmpty())
        candidates.addAll(objectsWithQorvaID(qorvaID));
    const QString doi = publication.doi();
    if (doi.size() >= shortestDOI)
        candidates.addAll(publicationsWithDOI(doi));
}

// Candidates are gathered loosely and filtered once at the end, so the lookups may return the
// publication itself. A null publication gives an empty list.
ZRPublicationsController::PublicationList ZRPublicationsController::duplicatesForPublication(
    const std::shared_ptr<ZRPublication>& publication, bool verifyDuplicateMark)
{
    if (!publication)
        return {};
    CandidateSet candidates;
    addServiceAndDOICandidates(*publication, candidates);
    const QString fingerprint = fingerprintOf(*publication);
    if (!fingerprint.isEmpty())
        candidates.addAll(publicationsWithFingerPrint(fingerprint));
    // A temporary publication has no store and so no identifier records to
    // look up; its title is still compared.
    const std::shared_ptr<ZRManagedObjectsController> events
        = publication->temporary() ? nullptr : publication->controller();
    // Types up to and including the chapter value are compared only by service identifier, DOI and
    // fingerprint.
    if (publication->type() > ZRPublicationTypeChapter) {
        if (events) {
            for (const QVariantMap& record : publication->externalIDs()) {
                if (listingIDSources().contains(sourceOf(record)))
                    candidates.addAll(events->objectsWithExternalID(remoteIDOf(record), sourceOf(record)));
            }
            for (const QVariantMap& record : publication->repositoryIDs())
                candidates.addAll(events->objectsWithRepositoryID(remoteIDOf(record), sourceOf(record)));
            // Skipping the shared addresses keeps two articles that merely link to the same
            // journal home page from being listed as duplicates.
            for (const QVariantMap& record : publication->externalURLs()) {
                if (!unspecificURLSources().contains(sourceOf(record)))
                    candidates.addAll(events->objectsWithExternalURL(remoteIDOf(record), sourceOf(record)));
            }
        }
        const QString title = publication->title();
        if (title.size() >= shortestTitle) {
            for (const std::shared_ptr<ZRPublication>& candidate : publicationsWithTitle(title)) {
                if (candidate->matchesPublication(*publication))
                    candidates.add(candidate);
            }
        }
    }
    PublicationList duplicates;
    for (const std::shared_ptr<ZRPublication>& candidate : candidates.list()) {
        // Negative types are left to duplicatesForBundle. Search results are not filtered out
        // here, in contrast to the presence checks.
        if (!candidate->marked_deleted() && !candidate->isEqual(*publication) && candidate->type() >= 0)
            duplicates.append(candidate);
    }
    // A mark with no duplicates behind it is cleared; one that is confirmed is spread to every
    // duplicate found. An unmarked publication changes nothing, even if duplicates exist.
    if (verifyDuplicateMark && publication->marked_duplicate()) {
        if (duplicates.isEmpty()) {
            publication->setMarked_duplicate(false);
            publication->save();
        } else {
            for (const std::shared_ptr<ZRPublication>& duplicate : duplicates) {
                duplicate->setMarked_duplicate(true);
                duplicate->save();
            }
        }
    }
    return duplicates;
}

ZRPublicationsController::PublicationList ZRPublicationsController::duplicatesForBundle(
    const std::shared_ptr<ZRPublication>& bundle)
{
    if (!bundle)
        return {};
    CandidateSet candidates;
    addServiceAndDOICandidates(*bundle, candidates);
    const QString url = bundle->url();
    if (url.size() >= shortestURL)
        candidates.addAll(publicationsWithURL(url));
    for (const QVariantMap& record : bundle->externalIDs()) {
        if (bundleIDSources().contains(sourceOf(record)))
            candidates.addAll(objectsWithExternalID(remoteIDOf(record), sourceOf(record)));
    }
    const QString title = bundle->title();
    const QString abbreviation = bundle->abbreviation();
    // Both parts are required, so a bundle without an abbreviation is not searched by name.
    if (title.size() >= shortestBundleTitle && abbreviation.size() >= shortestBundleAbbreviation)
        candidates.addAll(bundlesWithName(title, abbreviation));
    PublicationList duplicates;
    for (const std::shared_ptr<ZRPublication>& candidate : candidates.list()) {
        const qint64 type = candidate->type();
        // The counterpart of the filter for publications: only negative types pass, and chapters
        // are excluded by name.
        if (!candidate->isEqual(*bundle) && type < 0 && type != ZRPublicationTypeChapter)
            duplicates.append(candidate);
    }
    return duplicates;
}

ZRPublicationsController::PublicationList ZRPublicationsController::duplicatePublications()
{
    // IFNULL makes rows with no searchresult value count as library records; in SQL a bare
    // comparison of NULL with 0 would drop them.
    return forCriterium(QStringLiteral("IFNULL(searchresult, 0) = 0 AND marked_duplicate = 1"), {});
}

// Keeps the length and order of the input. If A has duplicates C and D while B has none, the list
// A, B becomes C, B. A null entry has no duplicates and is passed through as null.
ZRPublicationsController::PublicationList ZRPublicationsController::deduplicatedPublications(
    const PublicationList& publications)
{
    PublicationList deduplicated;
    deduplicated.reserve(publications.size());
    for (const std::shared_ptr<ZRPublication>& publication : publications) {
        const PublicationList duplicates = duplicatesForPublication(publication);
        // The first duplicate is the one from the strongest lookup that matched, a service
        // identifier hit coming before a title hit.
        deduplicated.append(duplicates.isEmpty() ? publication : duplicates.first());
    }
    return deduplicated;
}
