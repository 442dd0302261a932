#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

// Configuration keys of the hosts (https unless the value names a scheme) and
// of the service keys (zr::web::configuredSecret: the environment variable
// "TOMELY_" + key in upper case, then the secret store). Without a key a
// request goes without it and the service's refusal is reported.
inline const QString ZRACMAPIHostKey = QStringLiteral("acm_api_host");
inline const QString ZRACMWebHostKey = QStringLiteral("acm_web_host");
inline const QString ZRACMAPIKeySecret = QStringLiteral("acm_api_key");
inline const QString ZRGoogleBooksAPIHostKey = QStringLiteral("google_books_api_host");
inline const QString ZRGoogleBooksWebHostKey = QStringLiteral("google_books_web_host");
inline const QString ZRGoogleBooksAPIKeySecret = QStringLiteral("google_books_api_key");
inline const QString ZRNewYorkTimesAPIHostKey = QStringLiteral("nyt_api_host");
inline const QString ZRNewYorkTimesWebHostKey = QStringLiteral("nyt_web_host");
inline const QString ZRNewYorkTimesAPIKeySecret = QStringLiteral("nyt_api_key");

inline constexpr qint64 ZRACMSearchPageSizeDefault = 30;

// --- ACM Digital Library: one request per batch, the records of "data".

class ZRSearchEngineACM : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "ACM".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "ACM", identifier ZRRepositoryIDSourceACM, the Digital
    // Library web host as web site, quality 75.
    void setupPlugin() override;
    // "batch_size" "30" and "use_proxy" "NO" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationACM : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationACM(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    // "/dl/v1/search?q=%1&limit=%2&offset=%3&includeTotal=yes" on the API host.
    QString baseURL() const override;
    quint64 defaultPageSize() const override;
    // "(…)" around the web-query form of the translated text; empty for none.
    QString encodedQuery() override;
    // One space for every operator (the service reads it as OR); AND and
    // NOT are warned once.
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // Always empty; a code other than "ALL" is warned.
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The "data" records (a QJsonArray) of a status-200 answer; the total from
    // "totalRecords". Status from "statusCode", else the HTTP status.
    QVariant fetchInfoForQuery() override;
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override;

    // {400: 1004, 401: 1006, 403: 1005, 404: -404, 500: -500}.
    static const QHash<int, qint64>& errorCodesForHTTPStatus();
    // Publication property to response field.
    static const QList<std::pair<QString, QString>>& tomelyPropertiesByACMResponseField();
    // Lower-cased "bibType" to subtype.
    static const QHash<QString, qint64>& publicationSubtypesForACMBibType();
    // One record read into a temporary publication, consolidated; none for
    // an empty record.
    static std::shared_ptr<ZRPublication> parseResultRecord(const QJsonObject& record, qint64 assumedQuality);
    // The same, not yet consolidated.
    static std::shared_ptr<ZRPublication> readRecord(const QJsonObject& record, qint64 assumedQuality);

private:
    mutable std::mutex m_acmMutex;
    QString m_additionalParameters;
};

// --- The book search: a loop of page requests by start index.

class ZRSearchEngineGoogleBooks : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "Google Books".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "Google B", identifier ZRRepositoryIDSourceGBOOKS, the
    // book pages' host as web site, quality 90.
    void setupPlugin() override;
    // "batch_size" "30" and "use_proxy" "NO" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationGoogleBooks : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationGoogleBooks(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    // "/books/v1/volumes?q=%1&startIndex=%2&maxResults=%3&orderBy=relevance&pp=1"
    // on the API host; "&key=" and the escaped key are added when one is set.
    QString baseURL() const override;
    quint64 defaultPageSize() const override;
    // The web-query form of the "q" text followed by the language restriction.
    QString encodedQuery() override;
    // "+" for AND, " OR " for OR, "-" for NOT.
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The service's field prefix ("intitle:", "isbn:" …), empty for none.
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    void performOperation() override;
    void fetchQueryRange(std::pair<quint64, quint64> range) override;
    // The volumes of an "items" array (a QJsonArray) appended to results.
    void parseResultRecords(const QVariant& records) override;
    // One volume (a QJsonObject) read and consolidated; none when cancelled.
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The volume read into a temporary publication, not yet consolidated.
    static std::shared_ptr<ZRPublication> readVolume(const QJsonObject& volume, qint64 quality);

    QString additionalParameters() const;

private:
    mutable std::mutex m_booksMutex;
    QString m_additionalParameters;
};

// --- The newspaper's article search: a loop of page requests by page number.

class ZRSearchEngineNewYorkTimes : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "New York Times".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "NYT", identifier ZRRepositoryIDSourceNYT, the
    // newspaper's web host as web site, quality 50.
    void setupPlugin() override;
    // "batch_size" "30" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationNewYorkTimes : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationNewYorkTimes(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    // "/svc/search/v2/articlesearch.json?fq=%1&sort=newest&page=%2" on the API
    // host; "&api-key=" and the escaped key are added when one is set.
    QString baseURL() const override;
    quint64 defaultPageSize() const override;
    // The filter text, escaped as one query value, followed by the date
    // range parameters (each value escaped).
    QString encodedQuery() override;
    // " AND " whatever the operator.
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    void performOperation() override;
    void fetchQueryRange(std::pair<quint64, quint64> range) override;
    // The documents of "response" → "docs" (the answer as a QJsonObject).
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;

    QString filterText() const;
    QString additionalParameters() const;

private:
    mutable std::mutex m_timesMutex;
    QString m_filterText;
    QString m_additionalParameters;
};

namespace zr::nyt {
// The temporary publication of an article document, not yet consolidated.
std::shared_ptr<ZRPublication> dictionaryToPublication(const QJsonObject& document, qint64 quality);
// "byline" → "original" when a text, else "source" when a text, else null.
QString bylineFromNode(const QJsonObject& document);
// One institutional author "By …" in capitalised form for a byline that
// starts with "By "; empty otherwise.
QVariantList arrayOfAuthorDictionariesFromNYTByline(const QString& byline);
// {ZRRepositoryIDSourceNYT: address}; empty for no address.
QVariantMap URLDictionaryFromNYTURLString(const QString& address);
// {ZRRepositoryIDSourceNYT: the first 8 hexadecimal digits of the MD5 of the
// address's path without its leading "/"}.
QVariantMap repositoryDictionaryFromNYTURLString(const QString& address);
} // namespace zr::nyt
