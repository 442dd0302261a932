/*
 * Answers two kinds of question: which journal title belongs to an ISSN and the reverse, and which
 * of several bundles should survive a merge. The lookups rest on a property list in the resources
 * bundle, read on first use into a static hash; the reverse hash is derived from that one, so both
 * stay unchanged for the life of the process. The merge choice is separate: it walks the list
 * once, comparing each bundle with the best so far.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QFile>

#include <algorithm>

namespace {

// The journal table is ours and small; anything much larger is not it.
constexpr qint64 maximumJournalTableSize = 16LL * 1024 * 1024;

QHash<QString, QString> readJournalTable()
{
    const QString path = ZRBundle::resourcesBundle()->pathForResource(
        QStringLiteral("Journals"), QStringLiteral("plist"), QStringLiteral("Data"));
    QFile file(path);
    // All three failures end in an empty table, which the caller then caches, so a failed read is
    // not tried again while the process runs.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > maximumJournalTableSize) {
        ZRLogError(QStringLiteral("No journal table at %1").arg(path));
        return {};
    }
    ZRError error;
    const QVariant table = ZRPropertyList::read(file.readAll(), &error);
    // A QVariant that holds no map converts to an empty one, so unreadable data or a missing key
    // falls through to the empty-table message below.
    const QVariantMap titles = table.toMap().value(QStringLiteral("journal_name_by_issn")).toMap();
    QHash<QString, QString> byISSN;
    byISSN.reserve(titles.size());
    for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
        if (it.value().metaType().id() == QMetaType::QString)
            byISSN.insert(it.key(), it.value().toString());
    }
    if (byISSN.isEmpty())
        ZRLogError(QStringLiteral("The journal table at %1 holds no journals").arg(path));
    return byISSN;
}

bool hasImage(const ZRPublication& bundle)
{
    const auto thumbnails = ZRThumbnailController::sharedInstance();
    // Without a thumbnail controller no publication counts as having an image, and the later tests
    // decide.
    return thumbnails && !thumbnails->imageForManagedObject(&bundle).isNull();
}

// Whether the candidate is to replace the current choice: the first test
// that holds decides, the order is no ranking.
bool replacesChoice(const ZRPublication& candidate, const ZRPublication& choice)
{
    // Each test can only speak for the candidate. Where the choice is the better one, the test is
    // passed over and the next is tried.
    if (hasImage(candidate) && !hasImage(choice))
        return true;
    if (candidate.hasReliableMetadata() && !choice.hasReliableMetadata())
        return true;
    if (zr::hasContent(candidate.publisher()) && !zr::hasContent(choice.publisher()))
        return true;
    if (zr::hasContent(candidate.url()) && !zr::hasContent(choice.url()))
        return true;
    if (candidate.quality() > choice.quality())
        return true;
    if (candidate.marked_edited() && !choice.marked_edited())
        return true;
    if (candidate.publication_count() > choice.publication_count())
        return true;
    // Equal values also replace, so of two bundles alike in everything above the later in the list
    // wins. The PDF test is reached only when this comparison fails.
    if (candidate.created_at() <= choice.created_at())
        return true;
    return candidate.pdf() && !choice.pdf();
}

} // namespace

// --- Journal titles and ISSNs

const QHash<QString, QString>& ZRPublicationsController::bundleTitlesByISSN()
{
    static const QHash<QString, QString> titles = readJournalTable();
    return titles;
}

const QHash<QString, QString>& ZRPublicationsController::issnByBundleTitle()
{
    static const QHash<QString, QString> issns = [] {
        const QHash<QString, QString>& titles = bundleTitlesByISSN();
        // Of several ISSNs of one title the greatest wins, whatever the
        // order of the table.
        QStringList keys = titles.keys();
        // Ascending order matters because insert() overwrites: with 11111111 and 22222222 under
        // one title, 22222222 is inserted last and stays.
        std::sort(keys.begin(), keys.end());
        QHash<QString, QString> byTitle;
        byTitle.reserve(titles.size());
        for (const QString& issn : keys)
            byTitle.insert(zr::canonicalStringValue(titles.value(issn)), issn);
        return byTitle;
    }();
    return issns;
}

QString ZRPublicationsController::standardBundleTitleForISSN(const QString& issn)
{
    if (issn.isEmpty())
        return {};
    // Turns 1234-567x into 1234567X before the lookup, so the table's keys must be without hyphens
    // and in upper case to be found. An unknown ISSN gives an empty string.
    return bundleTitlesByISSN().value(QString(issn).remove(QLatin1Char('-')).toUpper());
}

QString ZRPublicationsController::standardISSNForBundleTitle(const QString& title)
{
    if (title.isEmpty())
        return {};
    // The title must go through the same canonical form that built the keys, or equal titles would
    // miss each other.
    return issnByBundleTitle().value(zr::canonicalStringValue(title));
}

// --- Merging bundles

std::shared_ptr<ZRPublication> ZRPublicationsController::preferredBundleForMerge(const PublicationList& bundles)
{
    std::shared_ptr<ZRPublication> choice;
    for (const std::shared_ptr<ZRPublication>& bundle : bundles) {
        if (!bundle)
            continue;
        // The first bundle that is not null becomes the choice untested; a list with none gives
        // null.
        if (!choice || replacesChoice(*bundle, *choice))
            choice = bundle;
    }
    return choice;
}
