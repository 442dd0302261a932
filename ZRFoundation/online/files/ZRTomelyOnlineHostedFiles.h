#pragma once

#include "ZRFoundation/online/collections/ZRTomelyOnlineHostedFilesAPI.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class ZRHTTPRequestOperation;
class ZRLibraryStoreCoordinator;
class ZRManagedObject;
class ZRNotification;
class ZRPDF;
class ZRTomelyOnlineClient;

inline const QString ZRTomelyOnlineHostedFileUploadingKey = QStringLiteral("ZRTomelyOnlineHostedFileUploadingKey");
inline const QString ZRTomelyOnlineHostedRawDictKey = QStringLiteral("ZRTomelyOnlineHostedRawDictKey");
inline const QString ZRTomelyOnlineHostedPDFKey = QStringLiteral("ZRTomelyOnlineHostedPDFKey");
inline const QString ZRTomelyOnlineHostedSupplementsKey = QStringLiteral("ZRTomelyOnlineHostedSupplementsKey");

// Which reports of an upload's progress are logged: the last one, and each
// that is more than 20 percent beyond the one logged before.
class ZRHostedUploadProgress {
public:
    bool shouldLog(qint64 sent, qint64 total);

private:
    float m_lastLogged = 0.0F;
};

// Keeps the files of online copies in step with those the service hosts:
// uploads local files it lacks, downloads hosted files the library lacks,
// deletes at the service what was deleted here. It works for the one client
// that made it and sends every request through it; once that client is gone
// nothing starts.
//
// Work in flight (a file record being uploaded, a hosted URL being
// downloaded or deleted) is kept in a set read and changed only on its own
// serial queue; an item already there is not started again.
class ZRTomelyOnlineHostedFiles : public ZRTomelyOnlineHostedFilesAPI,
                                  public std::enable_shared_from_this<ZRTomelyOnlineHostedFiles> {
public:
    // The most an upload's answer may hold.
    static constexpr qint64 maximumUploadAnswerSize = 1024 * 1024;
    // The most a hosted file may hold unless set otherwise.
    static constexpr qint64 defaultMaximumDownloadSize = 2LL * 1024 * 1024 * 1024 - 1;

    // Observes the deletion announcements and import notifications of file
    // records until it ends.
    static std::shared_ptr<ZRTomelyOnlineHostedFiles> create(const std::shared_ptr<ZRTomelyOnlineClient>& client);
    ~ZRTomelyOnlineHostedFiles() override;

    void uploadHostedFile(const std::shared_ptr<ZRPDF>& file, const std::shared_ptr<ZRPublication>& publication);
    void downloadHostedFileForURL(const QString& url, const std::shared_ptr<ZRPublication>& publication, bool isPrimary);
    void deleteHostedURL(const QString& url, const std::shared_ptr<ZRPublication>& publication, bool isPrimary);
    // NO when the account may not host files for the publication.
    bool synchronizeHostedFiles(const std::shared_ptr<ZRPublication>& publication);

    bool hasHostedFilesPermissionForPublication(const std::shared_ptr<ZRPublication>& publication) override;
    void synchronizeHostedFilesForPublication(const std::shared_ptr<ZRPublication>& publication) override
    {
        synchronizeHostedFiles(publication);
    }
    void setFileHostingPermissions(bool sharedCollections, bool readingList) override;
    bool hasPDFStoragePermissionForPublication(const std::shared_ptr<ZRPublication>& publication);
    // A GET of the hosted URL. The bearer token goes only to the service's
    // own origin; another address is fetched without it, and only when it is
    // an acceptable remote address, refusing local peers on every hop. Null
    // for an address that may not be fetched.
    std::shared_ptr<ZRHTTPRequestOperation> authenticatedDownloadOperationWithPath(const QString& url);

    std::shared_ptr<ZRTomelyOnlineClient> mainAPI() const { return m_client.lock(); }
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const;
    QSet<QString> ongoingHostedOperations() const;
    ZRDispatchQueue ongoingHostedOperationQueue() const { return m_queue; }
    bool fileHostingSharedCollections() const;
    void setFileHostingSharedCollections(bool allowed);
    bool fileHostingReadingList() const;
    void setFileHostingReadingList(bool allowed);
    void setMaximumDownloadSize(qint64 size);

    void willDeletePDF(const ZRNotification& notification);
    void didImportPDF(const ZRNotification& notification);

    // The name a download keeps from a "Content-Disposition" value: the
    // first "filename" parameter, its last path component without quotes;
    // empty when there is none or it names no file of its own.
    static QString fileNameFromContentDisposition(const QByteArray& value);

    // Removes the download folders an earlier process left behind in
    // `temporaryFolder` when it ended before it could: folders of the
    // downloads' own name, owned by this user, untouched for longer than
    // `age`. Links are neither followed nor removed. Answers how many went.
    static int removeStaleDownloadFolders(const QString& temporaryFolder, std::chrono::seconds age = std::chrono::hours(24));

    explicit ZRTomelyOnlineHostedFiles(const std::shared_ptr<ZRTomelyOnlineClient>& client);

private:
    static QString keyOfFile(const ZRPDF& file);
    // Enters the item; NO when it is in flight already.
    bool enter(const QString& item);
    void leave(const QString& item);
    bool isInFlight(const QString& item) const;
    // The publication's file records by hosted URL (the last of a URL wins).
    using FilesByHostedURL = QHash<QString, std::shared_ptr<ZRPDF>>;
    // downloadHostedFileForURL with the publication's records looked up
    // already, or looked up here when `known` is null.
    void downloadHostedFile(const QString& url, const std::shared_ptr<ZRPublication>& publication, bool isPrimary,
        const FilesByHostedURL* known);
    // Files a finished download on the client's callback queue, together
    // with the others that finish meanwhile; `filing` adds the addresses
    // that may leave the set once the batch has committed.
    void fileDownload(std::function<void(QStringList&)> filing);
    void finishDownload(const std::shared_ptr<ZRHTTPRequestOperation>& operation, const QString& url,
        const std::shared_ptr<ZRPublication>& publication, bool isPrimary, const std::shared_ptr<ZRPDF>& found,
        const QString& folder, QStringList& finished);

    const std::weak_ptr<ZRTomelyOnlineClient> m_client;
    const ZRDispatchQueue m_queue;
    QSet<QString> m_ongoing;
    mutable std::mutex m_mutex;
    bool m_fileHostingSharedCollections = false;
    bool m_fileHostingReadingList = false;
    qint64 m_maximumDownloadSize = defaultMaximumDownloadSize;
    QList<std::function<void(QStringList&)>> m_pendingFilings;
};
