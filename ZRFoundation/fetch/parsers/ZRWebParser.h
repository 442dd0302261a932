#pragma once

#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/plugins/ZRPluginOperation.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class ZRManagedObject;
class ZRPublication;
class ZRWebParser;
class ZRWebParserOperation;

inline const QString ZRWebParserErrorDomain = QStringLiteral("ZRWebParserErrorDomain");
// The rule file that says which parsers may run for which hosts.
inline const QString ZRWebParserExclusionsFileName = QStringLiteral("WebParserExclusions");

// The codes of a page that could not be had (ZRWebParserErrorDomain).
inline constexpr qint64 ZRWebParserErrorNoData = 1;
inline constexpr qint64 ZRWebParserErrorNotUTF8 = 2;
inline constexpr qint64 ZRWebParserErrorNotParsed = 3;
inline constexpr qint64 ZRWebParserErrorNotHTML = 4;
// The page's address in those errors' user information.
inline const QString ZRWebParserFailingURLKey = QStringLiteral("NSErrorFailingURLKey");

// Whoever asked for a parse. The parser tells didFinishOperation (on the
// operation's thread); the web-parser controller tells didFinishParsing
// (null: a run ended without starting anything) and, when finished operations
// are saved, didUpdateParsing.
class ZRWebParserObserver : public ZROperationObserver {
public:
    virtual void didFinishParsing(const std::shared_ptr<ZRWebParserOperation>& operation)
    {
        static_cast<void>(operation);
    }
    virtual void didUpdateParsing(const std::shared_ptr<ZRWebParserOperation>& operation)
    {
        static_cast<void>(operation);
    }
    virtual void didFinishOperation(const std::shared_ptr<ZRWebParserOperation>& operation)
    {
        static_cast<void>(operation);
    }
};

// One parse of one page. The page is the document handed over, else the HTML
// text handed over (tidied into a document), else the page downloaded from the
// address. A concrete parser reads `source` in parseDOMSource and fills
// results, quality and, on failure, error; its performOperation posts its
// notification after the base run.
class ZRWebParserOperation : public ZRPluginOperation {
public:
    ZRWebParserOperation(const std::shared_ptr<ZRWebParser>& parser, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // Downloads the page when only an address is set, then parses what there
    // is; a page that cannot be had cancels the operation (its error unset).
    void performOperation() override;
    void fetchSource();
    void parseSource();
    void parseSourceString();
    // The hook of each parser; nothing here.
    virtual void parseDOMSource();
    // Tells the delegate of intermediate results.
    void reportIntermediateResults();

    // Downloads the page (through the proxy rewrite, with its denial
    // fallback): only an answer of exactly "text/html" that is valid UTF-8
    // goes on, and it is tidied into a document. Null on failure, logged, with
    // an error of ZRWebParserErrorDomain (codes 1 to 4, the MIME type under ZRTomelyMIMETypeKey for 1
    // and 4; the address under ZRWebParserFailingURLKey). Every out-parameter may be null. Blocks: never on the main
    // thread.
    static ZRXMLDocument DOMDocumentForURL(const QUrl& url, QString* parsedSourceString = nullptr,
        QString* mimeType = nullptr, bool* proxyUsed = nullptr, ZRError* error = nullptr);
    // HTML text tidied into a document (lower-case names); null with the
    // parser's error when none comes out.
    static ZRXMLDocument documentFromHTMLString(const QString& html, ZRError* error = nullptr);

    // --- Fields (each may be read and written from any thread)

    std::shared_ptr<ZRWebParser> parser() const;
    bool proxy() const;
    QUrl url() const;
    void setUrl(const QUrl& url);
    QString sourceString() const;
    void setSourceString(const QString& text);
    std::shared_ptr<ZRPublication> publication() const;
    void setPublication(const std::shared_ptr<ZRPublication>& publication);
    QVariantList results() const;
    void setResults(const QVariantList& results);
    void appendResults(const QVariantList& results);
    qint64 quality() const;
    void setQuality(qint64 quality);
    ZRXMLDocument source() const;
    void setSource(const ZRXMLDocument& source);
    std::shared_ptr<ZRWebParserObserver> webParserObserver() const;

    // The publication's saved page (its fetched HTML supplement): its address
    // and its text, read as UTF-8. An unreadable file is logged and leaves the
    // text empty, so the page is downloaded from its address.
    void loadSavedPageOfPublication(const std::shared_ptr<ZRPublication>& publication);
    // The address of the publication's saved page; empty without one.
    static QUrl savedPageURLOfPublication(const std::shared_ptr<ZRPublication>& publication);

private:
    const std::weak_ptr<ZRWebParser> m_parser;
    mutable std::mutex m_fieldsMutex;
    bool m_proxy = false;
    QUrl m_url;
    QString m_sourceString;
    std::shared_ptr<ZRPublication> m_publication;
    QVariantList m_results;
    qint64 m_quality = 10;
    ZRXMLDocument m_source;
};

// The base of the web parsers: a plug-in that reads one kind of finding out of
// an article's page. It decides from the shared host rules whether it may run
// for a page, and makes and starts its operations. One page at a time.
class ZRWebParser : public ZRPlugin {
public:
    QString className() const override;
    bool requiresInternetConnection() const override { return false; }

    double importance() const;
    void setImportance(double importance);

    // NO only for a publication marked deleted.
    bool canHandleManagedObject(const ZRManagedObject& object) const;
    // The host rules for the address's host (without "www.").
    bool canHandleURL(const QUrl& url) const;
    // Only the rules for every host apply: nothing of the page is looked at.
    bool canHandleSource(const ZRXMLDocument& source) const;
    bool canHandleString(const QString& text) const;
    bool shouldRunForHostName(const QString& hostName) const;

    // Start a parse of the page at the address, of a document, of HTML text,
    // or of a publication's saved page, and answer its operation. A
    // publication given is on the operation before it is handed on, so the
    // operation never finishes without it.
    std::shared_ptr<ZRWebParserOperation> parseURL(const QUrl& url,
        const std::shared_ptr<ZROperationObserver>& observer,
        const std::shared_ptr<ZRPublication>& publication = nullptr);
    std::shared_ptr<ZRWebParserOperation> parseURL(const QUrl& url, const ZRXMLDocument& source,
        const std::shared_ptr<ZROperationObserver>& observer,
        const std::shared_ptr<ZRPublication>& publication = nullptr);
    std::shared_ptr<ZRWebParserOperation> parseURLSourceString(const QUrl& url, const QString& sourceString,
        const std::shared_ptr<ZROperationObserver>& observer,
        const std::shared_ptr<ZRPublication>& publication = nullptr);
    std::shared_ptr<ZRWebParserOperation> parsePublication(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZROperationObserver>& observer);

    // The plug-in's bookkeeping, then the observer hears didFinishOperation.
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;
    // Higher importance first, then the plug-in order (names).
    int compare(const ZRPlugin& other) const override;

    // The host rules, read once per process; empty without a file.
    virtual QVariantMap webParserExclusions() const;
    // Forgets the rules read (tests, after storing a new copy).
    static void forgetWebParserExclusions();

protected:
    ZRWebParser() = default;
    // The plug-in's creation, then importance 1 and one operation at a time.
    void init() override;
    // An operation of the parser's own class, empty.
    virtual std::shared_ptr<ZRWebParserOperation> makeOperation(
        const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer);

private:
    std::shared_ptr<ZRWebParserOperation> newOperation(const std::shared_ptr<ZROperationObserver>& observer);
    void startOperation(const std::shared_ptr<ZRWebParserOperation>& operation);

    mutable std::mutex m_parserMutex;
    double m_importance = 1.0;
};
