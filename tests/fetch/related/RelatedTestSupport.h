#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/related/ZRDataFetcherRelatedArticles.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/notifications/ZRNotification.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

namespace zr::test::related {

// An elink answer: one link set whose links are the asked record and then
// the related ones, as the service lists them.
inline QByteArray elinkAnswer(const QString& asked, const QStringList& related)
{
    QByteArray links = "<Link><Id>" + asked.toUtf8() + "</Id></Link>";
    for (const QString& identifier : related)
        links += "<Link><Id>" + identifier.toUtf8() + "</Id></Link>";
    return "<?xml version=\"1.0\"?>\n<eLinkResult><LinkSet><DbFrom>pubmed</DbFrom><IdList><Id>" + asked.toUtf8()
        + "</Id></IdList><LinkSetDb><DbTo>pubmed</DbTo><LinkName>pubmed_pubmed</LinkName>" + links
        + "</LinkSetDb></LinkSet></eLinkResult>\n";
}

// The title the efetch answer gives the record of the PMID.
inline QString relatedTitle(const QString& pmid)
{
    return QStringLiteral("Related study number %1.").arg(pmid);
}

// An efetch answer with one journal record per PMID, in the order asked.
inline QByteArray efetchAnswer(const QStringList& pmids)
{
    QByteArray records;
    for (const QString& pmid : pmids) {
        const QByteArray id = pmid.toUtf8();
        records += "<PubmedArticle><MedlineCitation><PMID>" + id
            + "</PMID><Article><Journal><JournalIssue><Volume>7</Volume><PubDate><Year>2019</Year></PubDate>"
              "</JournalIssue><Title>Journal of Related Studies</Title></Journal><ArticleTitle>"
            + relatedTitle(pmid).toUtf8()
            + "</ArticleTitle><AuthorList><Author><LastName>Okafor</LastName><ForeName>Ada</ForeName></Author>"
              "</AuthorList></Article></MedlineCitation><PubmedData><ArticleIdList><ArticleId IdType=\"pubmed\">"
            + id + "</ArticleId></ArticleIdList></PubmedData></PubmedArticle>\n";
    }
    return "<?xml version=\"1.0\"?>\n<PubmedArticleSet>\n" + records + "</PubmedArticleSet>\n";
}

// The "id" values of a request, in order.
inline QStringList requestedIdentifiers(const RecordedRequest& request)
{
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
    return query.allQueryItemValues(QStringLiteral("id"));
}

// The E-utilities as a loopback service: elink answers `elink`, efetch the
// records of the identifiers it is asked for.
inline LoopbackHTTPServer::Handler eutilsHandler(const QByteArray& elink, int elinkStatus = 200)
{
    return [elink, elinkStatus](const RecordedRequest& request) {
        if (request.path().endsWith("/elink.fcgi"))
            return RecordedAnswer::text(elinkStatus, "text/xml", elink);
        if (request.path().endsWith("/efetch.fcgi"))
            return RecordedAnswer::text(200, "text/xml", efetchAnswer(requestedIdentifiers(request)));
        return RecordedAnswer::text(404, "text/plain", "unknown");
    };
}

// The related-articles notifications, as they reach the main thread.
class RelatedNotifications : public ZRRelatedArticlesFetcherNotificationObserver {
public:
    RelatedNotifications() { zr::fetch::addRelatedArticlesFetcherObserver(this); }
    ~RelatedNotifications() override { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    RelatedNotifications(const RelatedNotifications&) = delete;
    RelatedNotifications& operator=(const RelatedNotifications&) = delete;

    void didFailToFetchRelatedArticles(const ZRNotification& notification) override { record(notification); }
    void didSucceedToFetchRelatedArticles(const ZRNotification& notification) override { record(notification); }

    QList<ZRNotification> received() const
    {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }
    qsizetype count() const { return received().size(); }

private:
    void record(const ZRNotification& notification)
    {
        const std::lock_guard lock(m_mutex);
        m_received.append(notification);
    }

    mutable std::mutex m_mutex;
    QList<ZRNotification> m_received;
};

// The titles of the publications, in order.
inline QStringList titlesOf(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    QStringList titles;
    for (const auto& publication : publications)
        titles.append(publication->title());
    return titles;
}

// What a related-articles handler was given.
struct RelatedAnswer {
    QList<std::shared_ptr<ZRPublication>> related;
    ZRError error;
};

// Starts a request with a handler and waits for its one answer.
inline RelatedAnswer awaitRelated(
    const std::function<void(const ZRDataFetcherRelatedArticles::RelatedArticlesHandler& handler)>& start)
{
    auto promise = std::make_shared<std::promise<RelatedAnswer>>();
    start([promise](const QList<std::shared_ptr<ZRPublication>>& related, const ZRError& error) {
        promise->set_value({related, error});
    });
    auto future = promise->get_future();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the request was never answered";
        return {};
    }
    return future.get();
}

// The publications a notification carries.
inline QList<std::shared_ptr<ZRPublication>> notifiedArticles(const ZRNotification& notification)
{
    return notification.object().value<QList<std::shared_ptr<ZRPublication>>>();
}

} // namespace zr::test::related
