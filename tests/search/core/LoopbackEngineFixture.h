#pragma once

// A library with one web-API engine whose service is a loopback server
// started by the test: the engine's host key points at it, each run is one
// operation of the engine, and the server answers what the test set last.

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <mutex>

namespace zr::test::search {

// The bytes of a fixture under tests/fixtures/.
inline QByteArray fixtureBytes(const QString& relativePath)
{
    QFile file(zr::test::fixturesPath() + QLatin1Char('/') + relativePath);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relativePath.toStdString();
    return file.readAll();
}

// A parameter of the request as the service reads it (decoded; "+" kept).
inline QString requestParameter(const zr::test::RecordedRequest& request, const char* name)
{
    const QUrlQuery query(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// A parameter as a form reader reads it: "+" is a space.
inline QString formParameter(const zr::test::RecordedRequest& request, const char* name)
{
    const QUrlQuery query(
        QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20")));
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// The request's query as sent, after "?".
inline QString sentQuery(const zr::test::RecordedRequest& request)
{
    return QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded);
}

// The parameter as it was sent, escapes and all.
inline QString rawRequestParameter(const zr::test::RecordedRequest& request, const char* name)
{
    const QUrlQuery query(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyEncoded);
}

// The record among `records` whose entry under `source` in the given
// dictionary (its repository or its URL identifiers) is `value`; none when
// no record has it.
template <class Dictionary>
const ZRPublication* recordWithIdentifier(const QList<std::shared_ptr<ZRPublication>>& records, Dictionary dictionary,
    const QString& source, const QString& value)
{
    for (const auto& record : records)
        if (record && std::invoke(dictionary, *record).value(source).toString() == value)
            return record.get();
    return nullptr;
}

template <class Engine, class Operation>
class LoopbackEngineFixture : public zr::test::plugins::LibraryFixture {
protected:
    // The environment variables of the engine's host keys: the first is set to
    // the server, all are cleared again.
    explicit LoopbackEngineFixture(QList<QByteArray> hostVariables)
        : m_hostVariables(std::move(hostVariables))
    { }

    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<zr::test::plugins::RecordingController>();
        m_server = std::make_unique<zr::test::LoopbackHTTPServer>();
        m_server->setHandler([this](const zr::test::RecordedRequest&) {
            std::lock_guard lock(m_mutex);
            return m_answer;
        });
        qputenv(m_hostVariables.first().constData(), m_server->baseAddress().toUtf8());
        m_engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        for (const QByteArray& variable : m_hostVariables)
            qunsetenv(variable.constData());
        m_server.reset();
        m_engine.reset();
        LibraryFixture::TearDown();
    }

    std::shared_ptr<Operation> operation(const QString& query, const QVariantMap& settings, qint64 batch = 0)
    {
        auto op = std::make_shared<Operation>(
            query, settings, m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->setBatchNum(batch);
        return op;
    }
    std::shared_ptr<Operation> operation(const QString& query, qint64 batch = 0)
    {
        return operation(query, QVariantMap(), batch);
    }
    std::shared_ptr<Operation> run(const QString& query, const QVariantMap& settings, qint64 batch = 0)
    {
        auto op = operation(query, settings, batch);
        op->performOperation();
        return op;
    }
    std::shared_ptr<Operation> run(const QString& query, qint64 batch = 0)
    {
        return run(query, QVariantMap(), batch);
    }
    void answerWith(const zr::test::RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
    }
    void answerWithXML(const QByteArray& body, int status = 200)
    {
        answerWith(zr::test::RecordedAnswer::text(status, "application/xml", body));
    }
    zr::test::RecordedRequest onlyRequest()
    {
        const QList<zr::test::RecordedRequest> requests = m_server->requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? zr::test::RecordedRequest() : requests.first();
    }

    QList<QByteArray> m_hostVariables;
    std::shared_ptr<zr::test::plugins::RecordingController> m_controller;
    std::unique_ptr<zr::test::LoopbackHTTPServer> m_server;
    std::shared_ptr<Engine> m_engine;
    std::mutex m_mutex;
    zr::test::RecordedAnswer m_answer = zr::test::RecordedAnswer::text(200, "application/xml", "<empty/>");
};

} // namespace zr::test::search
