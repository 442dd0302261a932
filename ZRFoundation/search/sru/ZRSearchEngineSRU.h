#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLElement.h"

#include <QString>

#include <mutex>

// Library catalogues and digital collections that answer SRU 1.1: one GET per
// batch whose searchRetrieve query is CQL, answered by an XML document with a
// record count and one record element per hit. The base pair reads a generic
// Dublin Core catalogue; each member names its endpoint, CQL indexes, schema
// and XPaths, and some read their records themselves.
//
// Every member's endpoint (scheme, host, port, path and fixed query) is one
// configuration value of its own (zr::web), so a test or an institution can
// point it elsewhere.
// The settings view of an SRU engine as the engine sees it: the batch-size
// field, the stepper beside it and the proxy check box. The widget
// (ZRSRUSettingsWidget) mirrors these; the rules live in the engine, so they
// run without widgets.
class ZRSearchEngineSRUSettingsView : public ZRPluginView {
public:
    virtual QString batchSizeText() const = 0;
    virtual void setBatchSizeText(const QString& text) = 0;
    // The stepper takes its value from the field's text (a number in the
    // stepper's range; other text leaves the stepper as it was).
    virtual void takeStepperValueFromBatchSizeField() = 0;
    virtual qint64 batchSizeStepperValue() const = 0;
    virtual bool useProxyChecked() const = 0;
    virtual void setUseProxyChecked(bool on) = 0;
};

class ZRSearchEngineSRU : public ZRSearchEnginePlugin {
public:
    // The batch sizes the settings view offers.
    static constexpr qint64 minimumBatchSize = 1;
    static constexpr qint64 maximumBatchSize = 100;

    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    void setupPlugin() override;
    // "batch_size" "20" and "use_proxy" "NO" where they have no value yet.
    void registerPrefs() override;
    // The batch size into the field (the stepper following it) and the proxy
    // setting into the check box; nothing without a settings view.
    void restoreConfiguration() override;
    // The field's text as "batch_size" and the check box as the number 1 or 0
    // under "use_proxy".
    void saveConfiguration() override;

    // The field's entry when editing ends: an empty entry, or one that is no
    // batch size (not a whole number in the offered range), puts the stored
    // "batch_size" back into the field (when there is one). Answers whether
    // the entry was kept.
    bool batchSizeFieldDidEndEditing();
    // The settings view, when one is loaded and is an SRU view.
    std::shared_ptr<ZRSearchEngineSRUSettingsView> sruSettingsView() const;
    // Whether the text is a batch size the view offers.
    static bool isBatchSizeText(const QString& text);

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationSRU : public ZRSearchEnginePluginOperation {
public:
    // The batch size is the engine's page size (the base constructor cannot
    // ask this class for it).
    ZRSearchEngineOperationSRU(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    // At most this many bytes of an answer are read.
    static constexpr qint64 maximumAnswerSize = qint64(32) << 20;
    // The largest total an answer may claim.
    static constexpr qint64 maximumTotal = qint64(1) << 31;

    QString className() const override;

    // The endpoint with its fixed query; empty here.
    QString baseURL() const override;
    // The whole request of this batch: baseURL, then operation, query,
    // startRecord (offset + 1), maximumRecords and recordSchema.
    virtual QString searchURL();
    // The engine's "batch_size" preference; 20, the engine's default, when
    // the preference is missing or no positive number.
    quint64 defaultBatchSize() const override;
    quint64 defaultPageSize() const override;
    virtual QString recordSchema() const;
    virtual QString countXPath() const;
    virtual QString recordXPath() const;

    // The CQL of the parsed query, kept as cql, answered escaped for a URL.
    // The query stays the text the user typed: the run details hand it to
    // the next batch, which would otherwise parse the CQL as a query.
    QString encodedQuery() override;
    QString cql() const;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QVariant fetchInfoForQuery() override;
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // Called once per record read by the base reader, before consolidation.
    virtual void postProcessPublication(const std::shared_ptr<ZRPublication>& publication, const ZRXMLElement& record);

    // The record as the element-walking readers see it; nothing here.
    virtual std::shared_ptr<ZRPublication> parseSRUNode(
        const QString& name, const QString& value, const std::shared_ptr<ZRPublication>& publication);
    virtual qint64 subtypeForTypeString(const QString& text);

    // The address as it may be logged: a web-service key shows as "***".
    static QString loggableAddress(const QString& address);
    // A total as an answer states it, read into 0 … 2^31.
    static qint64 clampedTotal(const QString& text);

protected:
    // Why no request can be made (a missing setting); empty when one can.
    virtual QString missingSetting() const;
    // The base reading of a record: Dublin Core, PRISM, addresses, identifier.
    std::shared_ptr<ZRPublication> parseDublinCoreResultRecord(const ZRXMLElement& record);
    // The element walk of the catalogues that read records by element name.
    std::shared_ptr<ZRPublication> parseResultRecordByElements(const ZRXMLElement& record);
    // Ends the reading of one publication: consolidated, or none when cancelled.
    std::shared_ptr<ZRPublication> finishedPublication(const std::shared_ptr<ZRPublication>& publication);
    // Stores the address under the key when it may be fetched.
    static bool storeAcceptableURL(ZRPublication& publication, const QString& address, const QString& key);
    static QString randomRepositoryID();

private:
    mutable std::mutex m_cqlMutex;
    QString m_cql;
};

// --- Members

#define ZR_SRU_MEMBER_ENGINE(Engine)                                                                                   \
    class Engine : public ZRSearchEngineSRU {                                                                          \
    public:                                                                                                            \
        QString className() const override;                                                                            \
        QString name() const override;                                                                                 \
        QString dialogName() const override;                                                                           \
        QString pluginOperationClass() const override;                                                                 \
        void setupPlugin() override;                                                                                   \
                                                                                                                       \
    protected:                                                                                                         \
        std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(const QString& query,                        \
            const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;                 \
    };

ZR_SRU_MEMBER_ENGINE(ZRSearchEngineGutenberg)
ZR_SRU_MEMBER_ENGINE(ZRSearchEngineHighwire)
ZR_SRU_MEMBER_ENGINE(ZRSearchEngineJSTOR)
ZR_SRU_MEMBER_ENGINE(ZRSearchEngineLibraryOfCongress)
ZR_SRU_MEMBER_ENGINE(ZRSearchEngineOAIster)
ZR_SRU_MEMBER_ENGINE(ZRSearchEngineOCA)
ZR_SRU_MEMBER_ENGINE(ZRSearchEngineTEL)
ZR_SRU_MEMBER_ENGINE(ZRSearchEngineWorldcat)
#undef ZR_SRU_MEMBER_ENGINE

// The configuration keys of the members' endpoints, and WorldCat's key.
namespace zr::sru {
inline const QString gutenbergEndpointKey = QStringLiteral("sru_gutenberg_endpoint");
inline const QString highwireEndpointKey = QStringLiteral("sru_highwire_endpoint");
inline const QString jstorEndpointKey = QStringLiteral("sru_jstor_endpoint");
inline const QString libraryOfCongressEndpointKey = QStringLiteral("sru_loc_endpoint");
inline const QString oaisterEndpointKey = QStringLiteral("sru_oaister_endpoint");
inline const QString ocaEndpointKey = QStringLiteral("sru_oca_endpoint");
inline const QString telEndpointKey = QStringLiteral("sru_tel_endpoint");
inline const QString worldcatEndpointKey = QStringLiteral("sru_worldcat_endpoint");
// The web-service key, a secret (zr::web::configuredSecret): the environment
// (TOMELY_WORLDCAT_WSKEY), else the secret store (service
// worldcatKeySecretService, account worldcatKeyKey); never user defaults.
inline const QString worldcatKeyKey = QStringLiteral("worldcat_wskey");
inline const QString worldcatKeySecretService = QStringLiteral("com.halvorsek.tomely.worldcat_wskey");
// The host of the archive's stable links and of the catalogue's permanent links.
inline const QString jstorStableHostKey = QStringLiteral("jstor_stable_host");
inline const QString libraryOfCongressLinkHostKey = QStringLiteral("loc_permalink_host");
} // namespace zr::sru

class ZRSearchEngineOperationGutenberg : public ZRSearchEngineOperationSRU {
public:
    using ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU;
    QString className() const override;
    QString baseURL() const override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    void postProcessPublication(const std::shared_ptr<ZRPublication>& publication, const ZRXMLElement& record) override;
};

class ZRSearchEngineOperationHighwire : public ZRSearchEngineOperationSRU {
public:
    using ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU;
    QString className() const override;
    QString baseURL() const override;
    QString countXPath() const override;
    QString recordXPath() const override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
};

class ZRSearchEngineOperationJSTOR : public ZRSearchEngineOperationSRU {
public:
    using ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU;
    QString className() const override;
    // Through the library's proxy host when "use_proxy" is on.
    QString baseURL() const override;
    QString recordSchema() const override;
    QString countXPath() const override;
    QString recordXPath() const override;
    void postProcessPublication(const std::shared_ptr<ZRPublication>& publication, const ZRXMLElement& record) override;
    // The endpoint behind the proxy template: the endpoint's host name, a full
    // stop and the proxy's host; the plain endpoint when that forms no address.
    static QString proxiedEndpoint(const QString& endpoint, const QString& proxyTemplate);
};

class ZRSearchEngineOperationLibraryOfCongress : public ZRSearchEngineOperationSRU {
public:
    using ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU;
    QString className() const override;
    QString baseURL() const override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    std::shared_ptr<ZRPublication> parseSRUNode(
        const QString& name, const QString& value, const std::shared_ptr<ZRPublication>& publication) override;
    qint64 subtypeForTypeString(const QString& text) override;
};

class ZRSearchEngineOperationOAIster : public ZRSearchEngineOperationSRU {
public:
    using ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU;
    QString className() const override;
    QString baseURL() const override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
};

class ZRSearchEngineOperationOCA : public ZRSearchEngineOperationSRU {
public:
    using ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU;
    QString className() const override;
    QString baseURL() const override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    void postProcessPublication(const std::shared_ptr<ZRPublication>& publication, const ZRXMLElement& record) override;
};

class ZRSearchEngineOperationTEL : public ZRSearchEngineOperationSRU {
public:
    using ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU;
    QString className() const override;
    QString baseURL() const override;
    QString countXPath() const override;
    QString recordXPath() const override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    std::shared_ptr<ZRPublication> parseSRUNode(
        const QString& name, const QString& value, const std::shared_ptr<ZRPublication>& publication) override;
    qint64 subtypeForTypeString(const QString& text) override;
};

class ZRSearchEngineOperationWorldcat : public ZRSearchEngineOperationSRU {
public:
    using ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU;
    QString className() const override;
    // The endpoint; empty without a key.
    QString baseURL() const override;
    // The request with the web-service key: kept out of baseURL, which is
    // logged as it stands.
    QString searchURL() override;

protected:
    QString missingSetting() const override;
};
