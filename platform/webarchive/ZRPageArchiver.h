#pragma once

#include "platform/core/ZRError.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/http/ZRHTTPRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// A self-contained copy of one web page: the page as served and the images,
// stylesheets, scripts and frames it names, each with its address, MIME type,
// text encoding and bytes. Nothing on the page is run: a page that scripts
// build is kept as the server sent it, and only the resource kinds above are
// fetched, within bounds on their number, their bytes and the time of the
// whole archive.
//
// Every address (the page's, each resource's) is hostile input: it is turned
// into a request by the caller's request maker, which refuses what must not be
// fetched (another scheme, this machine, the local link); a refused resource
// is left out, a refused page fails the archive.
class ZRPageArchiver {
public:
    enum ErrorCode : qint64 {
        ErrorRefusedAddress = 1, // the request maker refused the page's address
        ErrorLoadFailed = 2, // the page could not be loaded (the transfer's error underlying)
        ErrorRefusedMainResource = 3, // the policy refused what the page's address serves
        ErrorTimedOut = 4, // the archive was not done within its time
        ErrorTooLarge = 5, // the page alone is larger than the archive may be
    };

    struct Limits {
        int maximumResources = 200;
        qint64 maximumBytes = 50LL * 1024 * 1024;
        std::chrono::milliseconds maximumDuration{20000};
    };

    struct Resource {
        QUrl url;
        QString mimeType;
        QString textEncodingName;
        QByteArray data;
    };

    struct Archive {
        Resource mainResource;
        QList<Resource> subresources;
        // The documents of the page's frames (their own resources are not fetched).
        QList<Resource> subframes;
    };

    // The request for an address, or none (with the reason in `refusal`).
    using RequestMaker = std::function<std::optional<ZRHTTPRequest>(const QUrl& url, ZRError* refusal)>;
    // Whether the page's answer (MIME type and final address) must not be archived.
    using MainResourcePolicy = std::function<bool(const QString& mimeType, const QUrl& url)>;
    // A line for the log of a resource left out.
    using Logger = std::function<void(const QString& line)>;

    // The default request maker: http and https addresses that
    // zr::http::isAcceptableRemoteAddress allows, refusing local peers on
    // every hop.
    static std::optional<ZRHTTPRequest> remoteAddressRequest(const QUrl& url, ZRError* refusal);

    explicit ZRPageArchiver(RequestMaker requestMaker = &ZRPageArchiver::remoteAddressRequest);
    ZRPageArchiver(RequestMaker requestMaker, Limits limits);

    void setMainResourcePolicy(MainResourcePolicy policy) { m_policy = std::move(policy); }
    void setLogger(Logger logger) { m_logger = std::move(logger); }

    // Loads the page and its resources (blocking; never on the main thread).
    // None with `error` (domain ZRPageArchiverErrorDomain) when the page
    // itself fails; resources that fail are only logged.
    std::optional<Archive> archive(const QUrl& url, ZRError* error = nullptr,
                                   const ZRHTTPCancellation* cancellation = nullptr) const;

    // The addresses of the resources the page names, by kind, in page order,
    // resolved against `base`, without repeats: img src, script src, link
    // href with rel "stylesheet", iframe and frame src.
    struct NamedResources {
        QList<QUrl> subresources;
        QList<QUrl> frames;
    };
    static NamedResources namedResources(const QByteArray& html, const QUrl& base);

    // The archive as an XML property list: a dictionary with "WebMainResource",
    // "WebSubresources" and "WebSubframeArchives"; each resource a dictionary
    // of "WebResourceURL", "WebResourceMIMEType", "WebResourceTextEncodingName"
    // (when known) and "WebResourceData"; each frame an archive dictionary of
    // its own with its "WebMainResource".
    static QByteArray propertyListData(const Archive& archive);

private:
    RequestMaker m_requestMaker;
    Limits m_limits;
    MainResourcePolicy m_policy;
    Logger m_logger;
};

inline const QString ZRPageArchiverErrorDomain = QStringLiteral("ZRPageArchiver");
