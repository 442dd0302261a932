/*
 * Finds publications by citekey, title, DOI, URL, PDF digest or universal citekey. The singular
 * look-ups give one publication or null and the plural ones a list, and an empty search value ends
 * the call before a query is made. Citekey, title and DOI are compared in the Publication table
 * itself, while URLs and subsections are reached through SyncEvent rows and digests through PDF
 * rows. The universal citekey look-up works in stages: a UUID prefix first, then the citekey base,
 * narrowed by year and variant letters.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/foundation/BaseEncoding.h"
#include "ZRFoundation/foundation/CharacterSets.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QSet>

namespace {

// DOIs are stored bare; earlier imports kept some as the resolver's address.
// A look-up finds both, by equality so that the column's index serves it.
const QStringList& doiAddressPrefixes()
{
    static const QStringList prefixes{QStringLiteral("https://doi.org/"), QStringLiteral("http://doi.org/"),
        QStringLiteral("https://dx.doi.org/"), QStringLiteral("http://dx.doi.org/")};
    return prefixes;
}

// One placeholder for the bare DOI and one for each prefix, so four prefixes give "doi IN (?, ?,
// ?, ?, ?)". The count has to equal the number of values from doiForms(), which walks the same
// prefix list.
QString doiCriterium()
{
    QStringList marks(doiAddressPrefixes().size() + 1, QStringLiteral("?"));
    return QStringLiteral("doi IN (%1)").arg(marks.join(QStringLiteral(", ")));
}

QVariantList doiForms(const QString& doi)
{
    // The prefixes are joined to this result and not to the argument, because an argument that is
    // already an address would otherwise get a second prefix.
    const QString bare = zr::bareDOI(doi);
    QVariantList forms{bare};
    for (const QString& prefix : doiAddressPrefixes())
        forms.append(prefix + bare);
    return forms;
}

constexpr qint64 urlSubtype = 20;
constexpr qint64 subsectionSubtype = 400;
constexpr qint64 publicationModelType = 0;
// Eight base64 characters carry 6 bits each, 48 bits in all, which is exactly the 6 bytes of the
// next constant. The two have to change together.
constexpr qsizetype uuidSuffixLength = 8;
constexpr qsizetype uuidPrefixBytes = 6;

// Library rows: no stored search results, nothing in the trash (a false flag
// may be stored as no value).
const QString libraryRows = QStringLiteral(" AND IFNULL(searchresult, 0) == 0 AND IFNULL(marked_deleted, 0) == 0");

bool isURLSafeBase64(const QString& text)
{
    const ZRCharacterSet& alphabet = zr::base64URLSafeCharacterSet();
    for (const QChar character : text) {
        if (!alphabet.characterIsMember(character.unicode()))
            return false;
    }
    return true;
}

// The leading run of characters of `text` from `from` that pass `test`.
template <typename Test> QString leadingRun(const QString& text, qsizetype from, Test test)
{
    // If `from` equals the length of the text, the result is empty. For "2012bx", a digit test
    // from 0 gives "2012" and a letter test from 4 gives "bx".
    qsizetype end = from;
    while (end < text.size() && test(text.at(end)))
        ++end;
    return text.mid(from, end - from);
}

} // namespace

std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithCitekey(const QString& citekey)
{
    return citekey.isEmpty() ? nullptr : firstForCriterium(QStringLiteral("citekey = ?"), {citekey});
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsWithCitekey(const QString& citekey)
{
    return citekey.isEmpty() ? PublicationList() : forCriterium(QStringLiteral("citekey = ?"), {citekey});
}

// Compares canonical forms only. publicationsWithTitle() also accepts the literal title, so it can
// return rows that this look-up misses.
std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithTitle(const QString& title)
{
    return title.isEmpty()
        ? nullptr
        : firstForCriterium(QStringLiteral("canonical_title = ?"), {zr::canonicalStringValue(title)});
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsWithTitle(
    const QString& title, const QString& excluding)
{
    return title.isEmpty() ? PublicationList()
                           : forCriteriumExcluding(QStringLiteral("canonical_title = ? OR title = ?"),
                               {zr::canonicalStringValue(title), title}, excluding);
}

std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithDOI(const QString& doi)
{
    return doi.isEmpty() ? nullptr : firstForCriterium(doiCriterium(), doiForms(doi));
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsWithDOI(
    const QString& doi, const QString& excluding)
{
    return doi.isEmpty() ? PublicationList() : forCriteriumExcluding(doiCriterium(), doiForms(doi), excluding);
}

std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithDOI(
    const QString& doi, const QString& subsection)
{
    if (doi.isEmpty())
        return nullptr;
    if (subsection.isEmpty())
        return publicationWithDOI(doi);
    // The criterium starts with its column name, so "Publication.%1" becomes "Publication.doi IN
    // (...)". Values are bound by position: the three SyncEvent values first, then the DOI forms.
    return first(
        objectsForSQL(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN SyncEvent ON Publication.uuid = "
                                     "SyncEvent.device_id WHERE (SyncEvent.subtype = ? AND SyncEvent.type = ? AND "
                                     "SyncEvent.remote_id = ? AND Publication.%1) LIMIT 1;")
                          .arg(doiCriterium()),
            QVariantList{subsectionSubtype, publicationModelType, subsection} + doiForms(doi)));
}

// Finds a publication that has the URL and no subsection. The LEFT JOIN fills S2 with nulls where
// no subsection event exists, and the IS NULL test keeps just those rows. A publication with both
// events is left out here, though publicationsWithURL() asks for it too.
std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithURL(const QString& url)
{
    if (url.isEmpty())
        return nullptr;
    return first(objectsForSQL(
        QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN SyncEvent AS S1 ON (Publication.uuid = "
                       "S1.device_id AND S1.subtype = ? AND S1.type = ? AND S1.remote_id = ?) LEFT JOIN SyncEvent AS "
                       "S2 ON (Publication.uuid = S2.device_id AND S2.subtype = ? AND S2.type = ?) WHERE "
                       "(S2.device_id IS NULL) LIMIT 1;"),
        {urlSubtype, publicationModelType, url, subsectionSubtype, publicationModelType}));
}

// Needs two events on one publication, hence the two joins to the same table. An empty subsection
// doesn't mean any subsection: the overload called for it takes only publications without one.
std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithURL(
    const QString& url, const QString& subsection)
{
    if (url.isEmpty())
        return nullptr;
    if (subsection.isEmpty())
        return publicationWithURL(url);
    return first(objectsForSQL(
        QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN SyncEvent AS S1 ON (Publication.uuid = "
                       "S1.device_id AND S1.subtype = ? AND S1.type = ? AND S1.remote_id = ?) INNER JOIN SyncEvent "
                       "AS S2 ON (Publication.uuid = S2.device_id AND S2.subtype = ? AND S2.type = ? AND "
                       "S2.remote_id = ?) LIMIT 1;"),
        {urlSubtype, publicationModelType, url, subsectionSubtype, publicationModelType, subsection}));
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsWithURL(const QString& url)
{
    if (url.isEmpty())
        return {};
    return forSQL(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN SyncEvent ON Publication.uuid = "
                                 "SyncEvent.device_id WHERE (SyncEvent.subtype = ? AND SyncEvent.type = ? AND "
                                 "SyncEvent.remote_id = ?);"),
        {urlSubtype, publicationModelType, url});
}

// The digest belongs to the PDF row, so the publication is reached through PDF.object_id. If
// several publications match, LIMIT 1 without an ORDER BY leaves open which one is returned.
std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithMD5(const QString& md5)
{
    if (md5.isEmpty())
        return nullptr;
    return first(objectsForSQL(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN PDF ON "
                                              "Publication.uuid = PDF.object_id WHERE (PDF.md5 = ?) LIMIT 1;"),
        {md5}));
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsWithMD5(const QString& md5)
{
    if (md5.isEmpty())
        return {};
    return forSQL(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN PDF ON Publication.uuid = "
                                 "PDF.object_id WHERE (PDF.md5 = ?);"),
        {md5});
}

std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithFingerPrint(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return nullptr;
    return first(objectsForSQL(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN PDF ON "
                                              "Publication.uuid = PDF.object_id WHERE (PDF.fingerprint = ?) LIMIT 1;"),
        {fingerprint}));
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsWithFingerPrint(
    const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return {};
    return forSQL(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN PDF ON Publication.uuid = "
                                 "PDF.object_id WHERE (PDF.fingerprint = ?);"),
        {fingerprint});
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsMatchingPublication(
    const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return {};
    PublicationList matching;
    QSet<const ZRPublication*> seen;
    for (const PublicationList& found :
        {publicationsWithDOI(publication->doi()), publicationsWithURL(publication->url())}) {
        for (const std::shared_ptr<ZRPublication>& candidate : found) {
            // A publication found by both DOI and URL is appended once, at its place among the DOI
            // hits. Identity is the object's address, not its uuid, so this relies on both
            // look-ups giving the same object for the same row.
            if (!seen.contains(candidate.get())) {
                seen.insert(candidate.get());
                matching.append(candidate);
            }
        }
    }
    return matching;
}

// Resolves a key of the form base:suffix. No value means that the key can't be read as one, for
// example without a colon; an empty list means that it was read and nothing was found. Primary
// hits stand at the front of the list, and primaryHitCount tells how many there are.
std::optional<ZRPublicationsController::PublicationList> ZRPublicationsController::publicationsWithUniversalCitekey(
    const QString& key, quint64* primaryHitCount)
{
    if (primaryHitCount)
        *primaryHitCount = 0;
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (key.isEmpty() || colon < 0)
        return std::nullopt;
    const QString base = key.left(colon);
    const QString suffix = key.mid(colon + 1);

    // An eight-character suffix can be ambiguous: "2012abcd" is a year with letters and also valid
    // base64. The UUID reading goes first, and if no row has that prefix, the citekey reading
    // below follows.
    if (suffix.size() == uuidSuffixLength && isURLSafeBase64(suffix)) {
        const QByteArray bytes = zr::base64URLSafeDecoded(suffix.toLatin1());
        if (bytes.size() != uuidPrefixBytes)
            return std::nullopt;
        // quint8 keeps bytes above 127 from turning negative, and the zero fill keeps the digits
        // aligned: 9 becomes "09".
        const auto byte = [&](int i) { return QStringLiteral("%1").arg(quint8(bytes.at(i)), 2, 16, QLatin1Char('0')); };
        // Rebuilds the start of a UUID's text, with the hyphen after eight digits: the bytes 01 ab
        // 2f 00 9c de give "01AB2F00-9CDE".
        const QString prefix = (byte(0) + byte(1) + byte(2) + byte(3) + QLatin1Char('-') + byte(4) + byte(5)).toUpper();
        // The prefix is hexadecimal and a hyphen: no LIKE wildcard can reach
        // the pattern from the key.
        const PublicationList byUUID
            = forCriterium(QStringLiteral("uuid LIKE ?") + libraryRows, {prefix + QLatin1Char('%')});
        if (!byUUID.isEmpty()) {
            if (primaryHitCount)
                *primaryHitCount = quint64(byUUID.size());
            return byUUID;
        }
    }

    const PublicationList hits = forCriterium(QStringLiteral("citekey_base = ?") + libraryRows, {base});
    const QString year = leadingRun(suffix, 0, [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    // Without a year no hit can be singled out, so the whole list goes back with the count still
    // 0. The same happens below when no hit is of that year.
    if (year.isEmpty())
        return hits;
    PublicationList yearHits;
    for (const std::shared_ptr<ZRPublication>& hit : hits) {
        if (hit->year() == year)
            yearHits.append(hit);
    }
    if (yearHits.isEmpty())
        return hits;

    const QString letters
        = leadingRun(suffix, year.size(), [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); });
    QString (ZRPublication::*variant)() const = nullptr;
    // The first letter selects which of the publication's variant keys is compared, so "2012tx"
    // picks the one from the title. A single letter, or a first letter outside the ranges such as
    // "m", picks none and leaves `primary` empty.
    if (letters.size() >= 2) {
        const QChar field = letters.at(0);
        if (field >= QLatin1Char('b') && field <= QLatin1Char('k'))
            variant = &ZRPublication::universalCitekeyFromDOI;
        else if (field >= QLatin1Char('p') && field <= QLatin1Char('s'))
            variant = &ZRPublication::universalCitekeyFromQorvaID;
        else if (field >= QLatin1Char('t') && field <= QLatin1Char('w'))
            variant = &ZRPublication::universalCitekeyFromTitle;
    }
    PublicationList primary;
    if (variant) {
        for (const std::shared_ptr<ZRPublication>& hit : yearHits) {
            // The given key has to begin with the publication's own variant key, so further text
            // after it is tolerated. An empty variant is ruled out first, because every string
            // starts with the empty one.
            const QString variantKey = ((*hit).*variant)();
            if (!variantKey.isEmpty() && key.startsWith(variantKey))
                primary.append(hit);
        }
    }
    // The other hits follow the primary ones, including those of other years. If B alone is
    // primary among A, B and C, the answer is B, A, C and the count is 1.
    PublicationList answer = primary;
    for (const std::shared_ptr<ZRPublication>& hit : hits) {
        if (!primary.contains(hit))
            answer.append(hit);
    }
    if (primaryHitCount)
        *primaryHitCount = quint64(primary.size());
    return answer;
}

std::shared_ptr<ZRPublication> ZRPublicationsController::publicationWithUniversalCitekey(const QString& key)
{
    quint64 primary = 0;
    const std::optional<PublicationList> found = publicationsWithUniversalCitekey(key, &primary);
    // Requires a primary hit, since without one the first element would merely share the base with
    // the key.
    return found && primary > 0 && !found->isEmpty() ? found->first() : nullptr;
}
