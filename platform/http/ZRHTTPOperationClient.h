#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/operations/ZRPlatformOperation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZROperationQueue;

// The answer of a JSON client was not of a content type it reads.
inline constexpr qint64 ZRHTTPErrorUnacceptableContentType = -1016;
// The answer of a JSON client does not parse as JSON.
inline constexpr qint64 ZRHTTPErrorCannotParseResponse = -1017;

// How a client puts a request's parameters into the request: in the query for
// GET, HEAD and DELETE, otherwise in the body, form-encoded or as JSON.
enum class ZRHTTPParameterEncoding { Form, JSON };
// What a client makes of an answer's body: hands the bytes on, or reads them
// as JSON (from the content types it accepts only).
enum class ZRHTTPResponseSerialization { Raw, JSON };

// One request sent by an operation client: the blocking transfer runs on the
// client's operation queue, and exactly one of the two callbacks follows on
// the client's callback queue. Cancelling stops the transfer under way, or
// keeps it from starting; the failure callback then gets ZRHTTPErrorCancelled.
//
// A status outside 2xx is a failure with ZRHTTPErrorBadServerResponse (-1011)
// whose recovery suggestion holds the answer's body as text (cut to
// maximumErrorBodySize), and whose user information holds "status".
class ZRHTTPRequestOperation : public ZRPlatformOperation {
public:
    using Success = std::function<void(const std::shared_ptr<ZRHTTPRequestOperation>& operation, const QJsonDocument& json)>;
    using Failure = std::function<void(const std::shared_ptr<ZRHTTPRequestOperation>& operation, const ZRError& error)>;

    static constexpr qsizetype maximumErrorBodySize = 64 * 1024;

    ZRHTTPRequestOperation(ZRHTTPRequest request, ZRHTTPResponseSerialization serialization,
        QStringList acceptableContentTypes, ZRDispatchQueue callbackQueue, Success success, Failure failure);

    ZRHTTPRequest request() const;
    // Overwrites the request's body once it is sent (a password in a form):
    // no copy of it outlives the transfer in the operation.
    void setWipesBodyAfterSending(bool wipes);
    // Sends the answer's body into a file (zr::http::downloadToFile) instead
    // of memory; set before the operation is enqueued. An answer outside 2xx
    // fails as any other, with no file left.
    void setFileDestination(ZRHTTPFileDestination destination);
    // The file the body went to; empty without one.
    QString downloadedFilePath() const;
    // The answer's head; status 0 while there is none.
    ZRHTTPResponse response() const;
    bool hasResponse() const;
    QByteArray responseData() const;

    void cancel() override;
    void main() override;

private:
    void deliver(const ZRHTTPResult& result);
    void deliverCancelled();

    ZRHTTPRequest m_request;
    bool m_wipesBody = false;
    std::optional<ZRHTTPFileDestination> m_fileDestination;
    const ZRHTTPResponseSerialization m_serialization;
    const QStringList m_acceptableContentTypes;
    const ZRDispatchQueue m_callbackQueue;
    Success m_success;
    Failure m_failure;
    ZRHTTPCancellation m_cancellation;
    mutable std::mutex m_mutex;
    ZRHTTPResult m_result;
    bool m_delivered = false;
};

// Requests against one base URL with the client's default headers, sent as
// operations on the client's own queue (see ZRHTTPRequestOperation). A path is
// resolved as a relative reference against the base URL, so "/v1/x" replaces
// the base URL's path and "v1/x" goes below it.
//
// Every method may be called from any thread.
class ZRHTTPOperationClient {
public:
    // The content types a JSON client reads by default.
    static QStringList defaultJSONContentTypes();
    // The most an answer kept in memory may hold, unless set otherwise.
    static constexpr qint64 defaultMaximumAnswerSize = 32LL * 1024 * 1024;

    explicit ZRHTTPOperationClient(QUrl baseURL, const QString& queueName = {});
    ~ZRHTTPOperationClient();
    ZRHTTPOperationClient(const ZRHTTPOperationClient&) = delete;
    ZRHTTPOperationClient& operator=(const ZRHTTPOperationClient&) = delete;

    const QUrl& baseURL() const { return m_baseURL; }

    // An empty value removes the header.
    void setDefaultHeader(const QByteArray& name, const QByteArray& value);
    QByteArray defaultHeader(const QByteArray& name) const;

    void setParameterEncoding(ZRHTTPParameterEncoding encoding);
    void setResponseSerialization(ZRHTTPResponseSerialization serialization);
    // The content types a JSON client parses; others fail with
    // ZRHTTPErrorUnacceptableContentType. An empty body needs none.
    void setAcceptableContentTypes(const QStringList& types);
    void addAcceptableContentType(const QString& type);
    QStringList acceptableContentTypes() const;
    // Where the callbacks run; the main queue unless set.
    void setCallbackQueue(const ZRDispatchQueue& queue);
    void setMaximumAnswerSize(qint64 size);

    // The request for the method and the path, with the default headers and
    // the parameters placed as the encoding says.
    ZRHTTPRequest requestWithMethod(const QByteArray& method, const QString& path, const QJsonObject& parameters = {}) const;
    // Makes the operation; nothing is sent until it is enqueued.
    std::shared_ptr<ZRHTTPRequestOperation> operationWithRequest(const ZRHTTPRequest& request,
        ZRHTTPRequestOperation::Success success, ZRHTTPRequestOperation::Failure failure) const;
    void enqueue(const std::shared_ptr<ZRHTTPRequestOperation>& operation);

    // Make and enqueue in one step.
    std::shared_ptr<ZRHTTPRequestOperation> getPath(const QString& path, const QJsonObject& parameters,
        ZRHTTPRequestOperation::Success success, ZRHTTPRequestOperation::Failure failure);
    std::shared_ptr<ZRHTTPRequestOperation> postPath(const QString& path, const QJsonObject& parameters,
        ZRHTTPRequestOperation::Success success, ZRHTTPRequestOperation::Failure failure);

    const std::shared_ptr<ZROperationQueue>& operationQueue() const { return m_queue; }
    void cancelAllOperations();
    void suspend();
    void resume();
    // Blocks until every enqueued operation has finished (its callback may
    // still be on its way).
    void waitUntilIdle() const;

private:
    const QUrl m_baseURL;
    const std::shared_ptr<ZROperationQueue> m_queue;
    mutable std::mutex m_mutex;
    QList<ZRHTTPRequest::Header> m_defaultHeaders;
    ZRHTTPParameterEncoding m_encoding = ZRHTTPParameterEncoding::Form;
    ZRHTTPResponseSerialization m_serialization = ZRHTTPResponseSerialization::Raw;
    QStringList m_contentTypes;
    ZRDispatchQueue m_callbackQueue;
    qint64 m_maximumAnswerSize = defaultMaximumAnswerSize;
};
