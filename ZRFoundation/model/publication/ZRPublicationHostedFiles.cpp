// The facts the model keeps about attached files hosted by the online
// service: the hosted addresses of a publication's files, the address of a
// file's hosted copy, and the hosted copies still to be deleted there. The
// service client (switched off in this build) is what uploads, downloads and
// deletes; these records survive restarts with the publication.

#include "ZRFoundation/model/publication/ZRPublicationHostedFiles.h"

#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/PublicationSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace sources = zr::publication::sources;

// --- Attached files

QString zr::hostedfiles::hostedURL(const ZRManagedObject& file)
{
    const QVariant url = file.extensiblePropertyForKey(ZRTomelyOnlineHostedFileKey);
    return url.isValid() ? url.toString() : QString();
}

void zr::hostedfiles::setHostedURL(ZRManagedObject& file, const QString& url)
{
    // An empty address is passed on as an invalid value, which is what hostedURL reads as "none",
    // so no empty text is stored.
    file.setExtensiblePropertyValue(url.isEmpty() ? QVariant() : QVariant(url), ZRTomelyOnlineHostedFileKey);
    file.save();
}

bool zr::hostedfiles::isHostedFile(const ZRManagedObject& file)
{
    return !hostedURL(file).isEmpty();
}

// --- Publications

QString ZRPublication::hostedPDFURL() const
{
    const QString url = externalURLForSource(sources::hostedDownload);
    return url.isEmpty() ? QString() : url;
}

QSet<QString> ZRPublication::hostedSupplementalFileURLs() const
{
    // Each supplemental file has a source of its own that shares this prefix, so the prefix is
    // matched and not a whole name. Equal addresses collapse in the set.
    QSet<QString> urls;
    for (const QVariantMap& entry : externalURLs()) {
        if (entry.value(sources::sourceIDKey).toString().startsWith(sources::hostedSupplementPrefix))
            urls.insert(entry.value(sources::remoteIDKey).toString());
    }
    return urls;
}

void ZRPublication::removeHostedPDF(const ZRManagedObject& file)
{
    // Moves the file's address from the publication's external URLs to the list of deletions still
    // due, so that the hosted copy can be deleted later. The property on the file itself is not
    // changed here.
    const QString hosted = zr::hostedfiles::hostedURL(file);
    if (!hosted.isEmpty()) {
        for (const QVariantMap& entry : externalURLs()) {
            if (entry.value(sources::remoteIDKey).toString() != hosted)
                continue;
            // The null address takes the entry out of the source it was found under. The cache is
            // cleared next, so later reads do not return the old list.
            setExternalURL(QString(), entry.value(sources::sourceIDKey).toString());
            clearExternalURLCache();
            // The primary file has a single text slot, where a new address replaces a pending one.
            // Supplemental files are appended to a list.
            if (zr::model::boolValue(file, QStringLiteral("is_primary"))) {
                setExtensiblePropertyValue(hosted, ZRTomelyOnlineHostedPDFDeletionKey);
            } else {
                QVariantList pending = extensiblePropertyForKey(ZRTomelyOnlineHostedSupplementDeletionsKey).toList();
                pending.append(hosted);
                setExtensiblePropertyValue(pending, ZRTomelyOnlineHostedSupplementDeletionsKey);
            }
            save();
        }
    }
    // Posted even when the file had no hosted copy. shared_from_this() requires the publication to
    // be owned by a shared_ptr, otherwise it throws.
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(),
        std::const_pointer_cast<ZRManagedObject>(shared_from_this()), QStringList{QStringLiteral("externalURLs")});
}

QStringList ZRPublication::hostedSupplementaryFileURLsToDelete() const
{
    const QVariant pending = extensiblePropertyForKey(ZRTomelyOnlineHostedSupplementDeletionsKey);
    return pending.isValid() ? pending.toStringList() : QStringList();
}

QString ZRPublication::hostedPDFFileURLToDelete() const
{
    const QVariant pending = extensiblePropertyForKey(ZRTomelyOnlineHostedPDFDeletionKey);
    return pending.isValid() ? pending.toString() : QString();
}

void ZRPublication::didDeleteHostedFileAtURL(const QString& url)
{
    // A null and an empty QString compare equal, so without the first test an empty address would
    // match when no primary deletion is pending.
    if (!url.isEmpty() && url == hostedPDFFileURLToDelete()) {
        setExtensiblePropertyValue(QVariant(), ZRTomelyOnlineHostedPDFDeletionKey);
    } else {
        const QVariant pending = extensiblePropertyForKey(ZRTomelyOnlineHostedSupplementDeletionsKey);
        if (pending.isValid()) {
            QVariantList remaining = pending.toList();
            // Takes out repeated entries too: from a, b, a the deletion of a leaves b. An address
            // not in the list changes nothing, and after the last one an empty list stays stored.
            remaining.removeAll(url);
            setExtensiblePropertyValue(remaining, ZRTomelyOnlineHostedSupplementDeletionsKey);
        }
    }
    save();
}
