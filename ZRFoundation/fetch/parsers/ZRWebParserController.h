#pragma once

#include "ZRFoundation/fetch/parsers/ZRWebParser.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The rule files of the PDF-link parser: where its host's links are, and the
// addresses never to ask about.
inline const QString ZRPDFParserRulesFileName = QStringLiteral("PDFParserRules");
inline const QString ZRPDFParserURLExclusionsFileName = QStringLiteral("PDFParserURLExclusions");

// The plug-in controller of the web parsers (the DOI, meta-tag and PDF-link
// parsers, in that order by importance and name). It picks the parsers that
// accept a page, starts them without ever running one parser twice at once
// for one publication or page, tells the observer when a parse has finished,
// and keeps the parsers' three rule files current from the configuration
// host (once per process, from the shared controller's creation).
class ZRWebParserController : public ZRPluginController {
public:
    using ParserMaker = std::function<std::shared_ptr<ZRWebParser>(const std::weak_ptr<ZRPluginDelegate>& delegate)>;
    // The three parsers in the order they are made.
    static QList<ParserMaker> builtInParsers();

    // Made with create<ZRWebParserController>(makers).
    explicit ZRWebParserController(QList<ParserMaker> makers = builtInParsers());
    // The program's controller, made on the first call, which then starts the
    // downloads of the rule files of this process.
    static std::shared_ptr<ZRWebParserController> sharedWebParserController();

    QString className() const override;
    // Localized "Parsing".
    QString actionString() const override;
    void loadPlugins() override;

    // --- Choice: the enabled parsers that accept the page, sorted

    QList<std::shared_ptr<ZRWebParser>> pluginsForURL(const QUrl& url) const;
    QList<std::shared_ptr<ZRWebParser>> pluginsForSource(const ZRXMLDocument& source) const;
    QList<std::shared_ptr<ZRWebParser>> pluginsForString(const QString& text) const;
    QList<std::shared_ptr<ZRWebParser>> pluginsForURL(const QUrl& url, const ZRXMLDocument& source) const;
    QList<std::shared_ptr<ZRWebParser>> pluginsForURL(const QUrl& url, const QString& text) const;

    // --- The running parsers, by publication uuid or page address (on the
    // parse queue)

    // Registers the parser under the key; NO, registering nothing, when it
    // runs under the key already or the key is empty. The test and the
    // registration are one step.
    bool registerRunningParser(const ZRWebParser& parser, const QString& key);
    void unregisterRunningParser(const ZRWebParser& parser, const QString& key);
    std::optional<QSet<QString>> runningParsersForURL(const QUrl& url) const;
    std::optional<QSet<QString>> runningParsersForManagedObject(const ZRManagedObject* object) const;
    bool parserIsParsingSourceForURL(const ZRWebParser& parser, const QUrl& url) const;
    bool parserIsParsingSourceForManagedObject(const ZRWebParser& parser, const ZRManagedObject& object) const;
    const ZRDispatchQueue& parseRunQueue() const { return m_parseRunQueue; }

    // --- Starting parses

    // The parser on the publication's saved page: null without one, when the
    // host rules refuse its host, when the network it needs is away, or while
    // the parser runs for the publication. The caller asks
    // canHandleManagedObject.
    std::shared_ptr<ZRWebParserOperation> parsePublication(const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZRWebParser>& parser, const std::shared_ptr<ZROperationObserver>& observer);
    // Every parser that accepts the saved page and the publication; none
    // without a saved page.
    std::optional<QList<std::shared_ptr<ZRWebParserOperation>>> parsePublication(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZROperationObserver>& observer);
    // Every parser that accepts the page (and the publication, when given),
    // registered under the publication's uuid or else the address. The
    // variant with text alone never starts the PDF-link parser, which needs
    // the page's server.
    QList<std::shared_ptr<ZRWebParserOperation>> parseWebPageURL(const QUrl& url,
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZROperationObserver>& observer);
    QList<std::shared_ptr<ZRWebParserOperation>> parseWebPageURL(const QUrl& url, const ZRXMLDocument& source,
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZROperationObserver>& observer);
    QList<std::shared_ptr<ZRWebParserOperation>> parseWebPageURLSourceString(const QUrl& url,
        const QString& sourceString, const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZROperationObserver>& observer);

    // --- Plug-in delegate

    void pluginWillPrepareOperations(const std::shared_ptr<ZRPlugin>& plugin) override;
    // The base's bookkeeping, then the parser no longer runs under its key and
    // the observer hears didFinishParsing.
    void pluginDidFinishOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidFinishWithoutScheduledOperationsForObserver(
        const std::shared_ptr<ZROperationObserver>& observer) override;
    // Tells each saved operation's observer didUpdateParsing.
    void saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation) override;

    // --- Rule files

    // Downloads "/tomely/<name>.json" of the three rule files from the
    // configuration host, one after the other, storing each usable answer;
    // nothing without a configured host. `done` (optional) runs once all three
    // are over, with the names of the files stored.
    void updateWebParserConfigFiles(std::function<void(const QStringList& stored)> done = {});
    void fetchWebParserExclusionsWithCompletionHandler(RuleFileCompletion handler);
    void fetchPDFParserRulesWithCompletionHandler(RuleFileCompletion handler);
    void fetchPDFParserURLExclusionsWithCompletionHandler(RuleFileCompletion handler);

private:
    enum class Start { ByURL, BySource, ByText };
    QList<std::shared_ptr<ZRWebParserOperation>> parseWebPage(Start start, const QUrl& url, const ZRXMLDocument& source,
        const QString& text, const std::shared_ptr<ZRPublication>& publication,
        const std::shared_ptr<ZROperationObserver>& observer);
    QList<std::shared_ptr<ZRWebParser>> choose(const std::function<bool(const ZRWebParser&)>& accepts) const;
    void fetchRuleFile(const QString& fileName, RuleFileCompletion handler);
    static bool networkAllows(const ZRWebParser& parser);
    std::optional<QSet<QString>> runningParsersForKey(const QString& key) const;

    const QList<ParserMaker> m_makers;
    const ZRDispatchQueue m_parseRunQueue;
    QHash<QString, QSet<QString>> m_runningParsersPerManagedObjectOrURL;
};
