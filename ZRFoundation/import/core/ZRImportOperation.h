#pragma once

#include "ZRFoundation/import/core/ZRImportObserver.h"
#include "ZRFoundation/plugins/ZRPluginOperation.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class ZRCollectionProxy;
class ZRCollectionProxyTree;
class ZRPDF;
class ZRPublication;
class ZRXMLElement;

// What an import operation asks of the importer that made it.
class ZRImporterOperationDelegate {
public:
    virtual ~ZRImporterOperationDelegate() = default;
    // The record's keywords become the user's tags.
    virtual bool importKeywords() const = 0;
};

// The base of every import operation: one file, XML record, dictionary or text
// turned into a temporary publication (and, where a file belongs to it, a
// temporary file record) that the import controller stores.
//
// A reader overrides the processing step of the sources it supports and
// leaves behind `publication` (null when the input held none), `pdf` when a
// file belongs to it, `result` (the publication, what a synchronous import
// answers) and `error` on failure.
class ZRImportOperation : public ZRPluginOperation {
public:
    // No source: a reader used on its own (its parse methods).
    ZRImportOperation();
    ZRImportOperation(const QUrl& sourceURL, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);
    ZRImportOperation(const std::shared_ptr<ZRXMLElement>& sourceElement,
        const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer);
    ZRImportOperation(const QVariantMap& sourceDictionary, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);
    ZRImportOperation(const QString& sourceString, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The step of the source that is set, in this order: text, element,
    // dictionary, URL; nothing without a source.
    void performOperation() override;
    virtual void processSourceURL();
    virtual void processSourceElement();
    virtual void processSourceDictionary();
    virtual void processSourceString();

    // Files the publication into the folder collections of its node (on the
    // shared collection import queue), then lets go of the node and tree.
    void processTargetCollectionNode();

    // --- Sources

    QUrl sourceURL() const;
    void setSourceURL(const QUrl& url);
    std::shared_ptr<ZRXMLElement> sourceElement() const;
    void setSourceElement(const std::shared_ptr<ZRXMLElement>& element);
    QVariantMap sourceDictionary() const;
    void setSourceDictionary(const QVariantMap& dictionary);
    QString sourceString() const;
    void setSourceString(const QString& text);

    // --- Results

    std::shared_ptr<ZRPublication> publication() const;
    void setPublication(const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPDF> pdf() const;
    void setPdf(const std::shared_ptr<ZRPDF>& pdf);
    std::shared_ptr<ZRPublication> bundle() const;
    void setBundle(const std::shared_ptr<ZRPublication>& bundle);
    QList<QUrl> supplementalURLs() const;
    void setSupplementalURLs(const QList<QUrl>& urls);

    // The folder the file was found in (held weakly) and its tree (kept alive
    // while the operation lives, until the filing is done).
    std::shared_ptr<ZRCollectionProxy> targetCollectionNode() const;
    void setTargetCollectionNode(const std::shared_ptr<ZRCollectionProxy>& node);
    std::shared_ptr<ZRCollectionProxyTree> targetCollectionTree() const;
    void setTargetCollectionTree(const std::shared_ptr<ZRCollectionProxyTree>& tree);

    std::shared_ptr<ZRImporterOperationDelegate> importOperationDelegate() const;
    std::shared_ptr<ZRImportObserver> importOperationObserver() const;

    // The publication as a result value, and back.
    static QVariant publicationResult(const std::shared_ptr<ZRPublication>& publication);
    static std::shared_ptr<ZRPublication> publicationFromResult(const QVariant& result);

private:
    mutable std::mutex m_fieldsMutex;
    QUrl m_sourceURL;
    std::shared_ptr<ZRXMLElement> m_sourceElement;
    QVariantMap m_sourceDictionary;
    QString m_sourceString;
    std::shared_ptr<ZRPublication> m_publication;
    std::shared_ptr<ZRPDF> m_pdf;
    std::shared_ptr<ZRPublication> m_bundle;
    QList<QUrl> m_supplementalURLs;
    std::weak_ptr<ZRCollectionProxy> m_targetCollectionNode;
    std::shared_ptr<ZRCollectionProxyTree> m_targetCollectionTree;
};
