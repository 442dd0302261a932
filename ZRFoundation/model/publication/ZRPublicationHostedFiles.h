#pragma once

#include <QString>

class ZRManagedObject;

// Extensible-property keys of the hosted copies of attached files at the
// online service: on a publication, the hosted primary file (a URL text) and
// the hosted supplemental files (a list of URL texts) waiting to be deleted
// there; on an attached file, the URL of its hosted copy.
inline const QString ZRTomelyOnlineHostedPDFDeletionKey = QStringLiteral("ZRTomelyOnlineHostedPDFDeletionKey");
inline const QString ZRTomelyOnlineHostedSupplementDeletionsKey
    = QStringLiteral("ZRTomelyOnlineHostedSupplementDeletionsKey");
inline const QString ZRTomelyOnlineHostedFileKey = QStringLiteral("ZRTomelyOnlineHostedFileKey");

// The hosted copy of an attached file record (any stored object that holds
// one in its extensible properties).
namespace zr::hostedfiles {

// Null when the file has none.
QString hostedURL(const ZRManagedObject& file);
// Stores the URL (null removes it) and saves the file.
void setHostedURL(ZRManagedObject& file, const QString& url);
bool isHostedFile(const ZRManagedObject& file);

} // namespace zr::hostedfiles
