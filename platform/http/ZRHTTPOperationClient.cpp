/*
 * Turns a method, a path and parameters into HTTP requests, and runs each as an operation whose
 * outcome reaches one of two callbacks. The client builds the request from its settings and gives
 * the operation copies of the others it needs; main() then does the blocking transfer and passes
 * the result to deliver(), which sorts it into success or failure and posts it to the callback
 * queue. An operation cancelled before main() gets to work is answered from the completion block
 * instead, and m_delivered lets only the first delivery through. The client and each operation
 * have a mutex of their own.
 */
#include "platform/http/ZRHTTPOperationClient.h"

#include "platform/http/ZRFormEncoding.h"
#include "platform/operations/ZROperationQueue.h"

#include <QJsonValue>

namespace {

// The comparison is case-sensitive, so methods have to be given in upper case; anything else puts
// its parameters in the body.
bool parametersGoInQuery(const QByteArray& method)
{
    return method == "GET" || method == "HEAD" || method == "DELETE";
}

// Null gives empty text, and formFields still keeps its field. Arrays and objects go as compact
// JSON, so a list of 1 and 2 becomes "[1,2]".
QString formText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // 17 significant digits bring any double back unchanged and write whole numbers below 10^17
    // without an exponent: 123456789012 stays as it is, where the default of 6 digits would give
    // "1.23457e+11". The price is that 0.1 reads "0.10000000000000001".
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    default:
        return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
}

// QJsonObject keeps its keys sorted, so the fields come out in key order, not in the order they
// were inserted.
QList<zr::http::FormField> formFields(const QJsonObject& parameters)
{
    QList<zr::http::FormField> fields;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        fields.append({it.key(), formText(it.value())});
    return fields;
}

} // namespace

// --- The operation

ZRHTTPRequestOperation::ZRHTTPRequestOperation(ZRHTTPRequest request, ZRHTTPResponseSerialization serialization,
    QStringList acceptableContentTypes, ZRDispatchQueue callbackQueue, Success success, Failure failure)
    : m_request(std::move(request))
    , m_serialization(serialization)
    , m_acceptableContentTypes(std::move(acceptableContentTypes))
    , m_callbackQueue(callbackQueue ? callbackQueue : ZRDispatchQueue::main())
    , m_success(std::move(success))
    , m_failure(std::move(failure))
{
    // An operation cancelled before its start never runs main(): it still
    // answers once.
    setCompletionBlock([this] {
        // After a cancel this also runs when main() has already delivered; m_delivered then makes
        // it do nothing. The block captures `this` because a shared pointer stored here would make
        // the operation keep itself alive.
        if (isCancelled())
            deliverCancelled();
    });
}

ZRHTTPRequest ZRHTTPRequestOperation::request() const
{
    const std::lock_guard lock(m_mutex);
    return m_request;
}

void ZRHTTPRequestOperation::setWipesBodyAfterSending(bool wipes)
{
    const std::lock_guard lock(m_mutex);
    m_wipesBody = wipes;
}

// Like the other getters of the result, this gives the defaults until deliver() has stored the
// outcome, which it does before it posts the callback; a callback therefore sees the complete
// result.
ZRHTTPResponse ZRHTTPRequestOperation::response() const
{
    const std::lock_guard lock(m_mutex);
    return m_result.response;
}

bool ZRHTTPRequestOperation::hasResponse() const
{
    const std::lock_guard lock(m_mutex);
    return m_result.hasResponse;
}

QByteArray ZRHTTPRequestOperation::responseData() const
{
    const std::lock_guard lock(m_mutex);
    return m_result.data;
}

// Both steps are needed: m_cancellation is what the transfer under way watches, while the base
// class's cancel() marks the operation itself. The flag is atomic, so no lock is taken.
void ZRHTTPRequestOperation::cancel()
{
    m_cancellation.cancel();
    ZRPlatformOperation::cancel();
}

void ZRHTTPRequestOperation::main()
{
    // Returning without an answer is fine here: the completion block sees the cancel and delivers
    // it.
    if (isCancelled())
        return;
    ZRHTTPRequest request;
    bool wipes = false;
    {
        // The transfer works on a copy, so the mutex is not held while it blocks and the getters
        // stay usable. With m_wipesBody set, request() returns an empty body from here on.
        const std::lock_guard lock(m_mutex);
        request = m_request;
        wipes = m_wipesBody;
        // The transfer's copy becomes the body's only holder.
        if (wipes)
            m_request.body = QByteArray();
    }
    std::optional<ZRHTTPFileDestination> destination;
    {
        const std::lock_guard lock(m_mutex);
        destination = m_fileDestination;
    }
    ZRHTTPResult result;
    // The destination is read once, at this point; setting one later changes nothing for this
    // operation.
    if (destination) {
        // Nothing is kept of an answer that is not the file asked for.
        ZRHTTPFileDestination onSuccess = *destination;
        // Overrides the caller's choice, so a new file that fails midway is removed even if they
        // asked to keep it.
        onSuccess.deleteOnFailure = true;
        // An empty path makes downloadToFile fail before a file is created. That is the answer for
        // any status outside 2xx, and also when the caller left the function unset.
        onSuccess.destination = [inner = destination->destination](const ZRHTTPResponse& response) {
            return response.isSuccessful() && inner ? inner(response) : QString();
        };
        result = zr::http::downloadToFile(request, onSuccess, nullptr, &m_cancellation);
        // The empty path above produced ZRHTTPErrorCannotCreateFile, which would hide the real
        // cause. Clearing it lets deliver() report the status, say 404, as
        // ZRHTTPErrorBadServerResponse. A cancel is not lost by this, since deliver() asks
        // m_cancellation again.
        if (result.hasResponse && !result.response.isSuccessful())
            result.error = ZRError();
    } else {
        result = zr::http::send(request, nullptr, &m_cancellation);
    }
    // fill() on a shared QByteArray would detach and blank a fresh copy, leaving the old bytes as
    // they were; that is why m_request gave up its body before the transfer.
    if (wipes)
        request.body.fill('\0');
    deliver(result);
}

// Takes effect only if it is called before main() reads the destination.
void ZRHTTPRequestOperation::setFileDestination(ZRHTTPFileDestination destination)
{
    const std::lock_guard lock(m_mutex);
    m_fileDestination = std::move(destination);
}

QString ZRHTTPRequestOperation::downloadedFilePath() const
{
    const std::lock_guard lock(m_mutex);
    return m_result.filePath;
}

void ZRHTTPRequestOperation::deliverCancelled()
{
    ZRHTTPResult result;
    result.error = ZRError(ZRHTTPErrorDomain, ZRHTTPErrorCancelled, QStringLiteral("The request was cancelled."));
    deliver(result);
}

// Stores the result once and decides the outcome by a chain of checks, each run only while no
// error is set: the transfer's own error comes first, then a cancel, the status, the content type
// and the JSON syntax. Later calls return at m_delivered, so the operation answers once.
void ZRHTTPRequestOperation::deliver(const ZRHTTPResult& result)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_delivered)
            return;
        m_delivered = true;
        m_result = result;
    }
    // Keeps the operation alive until its callback has run, even if everyone else has let go of
    // it. It requires the operation to be owned by a shared_ptr, as operationWithRequest makes it.
    const auto self = std::static_pointer_cast<ZRHTTPRequestOperation>(shared_from_this());
    ZRError error = result.error;
    QJsonDocument json;
    // A transfer that completed just as it was cancelled still counts as cancelled, so success
    // does not follow a cancel seen here.
    if (error.isNull() && m_cancellation.isCancelled())
        error = ZRError(ZRHTTPErrorDomain, ZRHTTPErrorCancelled, QStringLiteral("The request was cancelled."));
    if (error.isNull() && result.hasResponse && !result.response.isSuccessful()) {
        error = ZRError(ZRHTTPErrorDomain, ZRHTTPErrorBadServerResponse,
            QStringLiteral("The server answered with status %1.").arg(result.response.statusCode()));
        // The cut counts bytes, so a UTF-8 character split at the limit ends as a replacement
        // character.
        error.setRecoverySuggestion(QString::fromUtf8(result.data.left(maximumErrorBodySize)));
        error.setUserInfoValue(QStringLiteral("status"), result.response.statusCode());
    }
    // A body that is empty or only white space skips both checks and succeeds with a null
    // document, whatever its content type. A download gets here with no data in memory and passes
    // the same way.
    if (error.isNull() && m_serialization == ZRHTTPResponseSerialization::JSON && !result.data.trimmed().isEmpty()) {
        const QString type = result.response.mimeType();
        // The type has to equal an entry of the list exactly, case included.
        if (!m_acceptableContentTypes.contains(type)) {
            error = ZRError(ZRHTTPErrorDomain, ZRHTTPErrorUnacceptableContentType,
                QStringLiteral("The answer's content type \"%1\" is not JSON.").arg(type));
            error.setUserInfoValue(QStringLiteral("status"), result.response.statusCode());
        } else {
            QJsonParseError parseError;
            json = QJsonDocument::fromJson(result.data, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                error = ZRError(ZRHTTPErrorDomain, ZRHTTPErrorCannotParseResponse,
                    QStringLiteral("The answer is no JSON: %1").arg(parseError.errorString()));
                error.setUserInfoValue(QStringLiteral("status"), result.response.statusCode());
            }
        }
    }
    // Moving the callbacks out lets the operation drop them: one that captured the operation
    // itself would otherwise keep it alive for good. m_delivered guarantees a single pass, so this
    // needs no lock.
    Success success = std::move(m_success);
    Failure failure = std::move(m_failure);
    m_callbackQueue.async([self, error, json, success, failure] {
        if (!error.isNull()) {
            if (failure)
                failure(self, error);
        } else if (success) {
            success(self, json);
        }
    });
}

// --- The client

QStringList ZRHTTPOperationClient::defaultJSONContentTypes()
{
    return {QStringLiteral("application/json"), QStringLiteral("text/json"), QStringLiteral("text/javascript")};
}

ZRHTTPOperationClient::ZRHTTPOperationClient(QUrl baseURL, const QString& queueName)
    : m_baseURL(std::move(baseURL))
    , m_queue(ZROperationQueue::create(queueName.isEmpty() ? QStringLiteral("ZRHTTPOperationClient") : queueName))
    , m_contentTypes(defaultJSONContentTypes())
    , m_callbackQueue(ZRDispatchQueue::main())
{ }

// Cancels without waiting here. Operations hold their own copies of the request, content types and
// callback queue and never refer to the client, so their callbacks may still arrive after it is
// gone.
ZRHTTPOperationClient::~ZRHTTPOperationClient()
{
    m_queue->cancelAllOperations();
}

void ZRHTTPOperationClient::setDefaultHeader(const QByteArray& name, const QByteArray& value)
{
    const std::lock_guard lock(m_mutex);
    // Removing first, whatever the case of the name, keeps at most one entry per header; a header
    // set again moves to the end of the list.
    m_defaultHeaders.removeIf([&](const ZRHTTPRequest::Header& header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!value.isEmpty())
        m_defaultHeaders.append({name, value});
}

QByteArray ZRHTTPOperationClient::defaultHeader(const QByteArray& name) const
{
    const std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : m_defaultHeaders)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void ZRHTTPOperationClient::setParameterEncoding(ZRHTTPParameterEncoding encoding)
{
    const std::lock_guard lock(m_mutex);
    m_encoding = encoding;
}

// Copied into each operation as it is made, like the content types and the callback queue: a
// change reaches only operations made afterwards.
void ZRHTTPOperationClient::setResponseSerialization(ZRHTTPResponseSerialization serialization)
{
    const std::lock_guard lock(m_mutex);
    m_serialization = serialization;
}

void ZRHTTPOperationClient::setAcceptableContentTypes(const QStringList& types)
{
    const std::lock_guard lock(m_mutex);
    m_contentTypes = types;
}

void ZRHTTPOperationClient::addAcceptableContentType(const QString& type)
{
    const std::lock_guard lock(m_mutex);
    if (!m_contentTypes.contains(type))
        m_contentTypes.append(type);
}

QStringList ZRHTTPOperationClient::acceptableContentTypes() const
{
    const std::lock_guard lock(m_mutex);
    return m_contentTypes;
}

void ZRHTTPOperationClient::setCallbackQueue(const ZRDispatchQueue& queue)
{
    const std::lock_guard lock(m_mutex);
    m_callbackQueue = queue ? queue : ZRDispatchQueue::main();
}

// Written into requests by requestWithMethod, so it does not touch requests already built or those
// a caller fills in by hand.
void ZRHTTPOperationClient::setMaximumAnswerSize(qint64 size)
{
    const std::lock_guard lock(m_mutex);
    m_maximumAnswerSize = size;
}

ZRHTTPRequest ZRHTTPOperationClient::requestWithMethod(
    const QByteArray& method, const QString& path, const QJsonObject& parameters) const
{
    const std::lock_guard lock(m_mutex);
    // The last segment of the base path is replaced unless it ends in a slash: "v1/x" against
    // "/api/" gives "/api/v1/x", but against "/api" it gives "/v1/x".
    QUrl url = m_baseURL.resolved(QUrl(path));
    ZRHTTPRequest request;
    request.method = method;
    request.maximumBodySize = m_maximumAnswerSize;
    for (const auto& [name, value] : m_defaultHeaders)
        request.setHeader(name, value);
    // Without parameters there is neither a body nor a Content-Type from here, even for a POST.
    if (!parameters.isEmpty()) {
        if (parametersGoInQuery(method)) {
            url = zr::http::withFormQuery(url, formFields(parameters));
        } else if (m_encoding == ZRHTTPParameterEncoding::JSON) {
            request.body = QJsonDocument(parameters).toJson(QJsonDocument::Compact);
            request.setHeader("Content-Type", "application/json; charset=utf-8");
        } else {
            request.body = zr::http::formEncoded(formFields(parameters));
            request.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
        }
    }
    request.url = url;
    return request;
}

std::shared_ptr<ZRHTTPRequestOperation> ZRHTTPOperationClient::operationWithRequest(
    const ZRHTTPRequest& request, ZRHTTPRequestOperation::Success success, ZRHTTPRequestOperation::Failure failure) const
{
    const std::lock_guard lock(m_mutex);
    return std::make_shared<ZRHTTPRequestOperation>(
        request, m_serialization, m_contentTypes, m_callbackQueue, std::move(success), std::move(failure));
}

void ZRHTTPOperationClient::enqueue(const std::shared_ptr<ZRHTTPRequestOperation>& operation)
{
    m_queue->addOperation(operation);
}

// The two calls that build the operation each lock m_mutex in turn, so this method must not hold
// it: std::mutex is not recursive. A setting changed from another thread between them may reach
// the operation but not the request.
std::shared_ptr<ZRHTTPRequestOperation> ZRHTTPOperationClient::getPath(const QString& path,
    const QJsonObject& parameters, ZRHTTPRequestOperation::Success success, ZRHTTPRequestOperation::Failure failure)
{
    auto operation = operationWithRequest(requestWithMethod("GET", path, parameters), std::move(success), std::move(failure));
    enqueue(operation);
    return operation;
}

std::shared_ptr<ZRHTTPRequestOperation> ZRHTTPOperationClient::postPath(const QString& path,
    const QJsonObject& parameters, ZRHTTPRequestOperation::Success success, ZRHTTPRequestOperation::Failure failure)
{
    auto operation = operationWithRequest(requestWithMethod("POST", path, parameters), std::move(success), std::move(failure));
    enqueue(operation);
    return operation;
}

void ZRHTTPOperationClient::cancelAllOperations()
{
    m_queue->cancelAllOperations();
}

void ZRHTTPOperationClient::suspend()
{
    m_queue->setSuspended(true);
}

void ZRHTTPOperationClient::resume()
{
    m_queue->setSuspended(false);
}

// deliver() only posts its callback and does not wait for it, so an operation can finish while the
// callback queue is still busy.
void ZRHTTPOperationClient::waitUntilIdle() const
{
    m_queue->waitUntilAllOperationsAreFinished();
}
