#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <utility>

class ZRAuthor;
class ZRLocalSearchIndexes;
class ZRManagedObject;
class ZRPersistentStoreCoordinator;
class ZRPublication;
class ZRPublicationsController;
class ZRQueryTerm;

// The integer of a local query's settings that names the field code every
// operand without one receives (modes 2 to 11; 0, 1 and others: all fields).
inline const QString ZRSearchEngineSettingSearchModeKey = QStringLiteral("search_mode");

// Where a local run reads: the publications controller of the library and
// its full-text indexes.
struct ZRLocalSearchSources {
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRLocalSearchIndexes> indexes;
};

// One query over the user's own library: each operand of the parsed tree is
// one lookup (a statement on the publications, or a full-text index search
// and a walk over its hits), and the sets are combined along the tree, the
// statements' sets by the database in one compound statement that loads the
// final publications only. The results are temporary copies that name their
// library publication in imported_uuid; an author search answers the
// matching author records.
class ZRSearchEngineOperationLocal : public ZRSearchEnginePluginOperation {
public:
    // Library publications by uuid.
    using PublicationSet = QHash<QString, std::shared_ptr<ZRPublication>>;
    // A statement run on the library with its bound values.
    using Statement = std::pair<QString, QVariantList>;

    ZRSearchEngineOperationLocal(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer, ZRLocalSearchSources sources);

    QString className() const override { return QStringLiteral("ZRSearchEngineOperationLocal"); }

    // The total is the number of results, so no further batch is offered.
    void performOperation() override;

    // The publications of a tree; empty for no tree. Groups nested deeper
    // than the query language makes them (a tree built by a caller) count
    // as empty.
    PublicationSet resultSetForTerm(const std::shared_ptr<ZRQueryTerm>& term);
    // The publications of one operand under the field code.
    PublicationSet publicationsForQuery(const QString& text, const QString& fieldCode);
    // The authors whose index entries match the text; the code is not used.
    QList<std::shared_ptr<ZRAuthor>> authorsForQuery(const QString& text, const QString& fieldCode);

    bool authorSearch() const;
    void setAuthorSearch(bool authorSearch);
    qint32 searchMode() const;
    void setSearchMode(qint32 mode);
    // The default field code of a search mode; null for all fields.
    static QString defaultFieldCodeForSearchMode(qint32 mode);

    // What an author search found.
    QList<std::shared_ptr<ZRAuthor>> authorResults() const;
    // The statements this operation ran, in order, with their values.
    QList<Statement> executedStatements() const;

    // Operands longer than this match nothing: no field holds such a word and
    // the database would refuse the pattern anyway.
    static constexpr qsizetype maximumOperandLength = 4096;

private:
    // A set on its way through the tree: a statement whose rows are the
    // publications (not yet run), or the uuids found, with the publications
    // already in hand. Statements are combined in SQL, so that only the
    // publications of the whole tree are ever loaded.
    struct Lookup {
        bool isStatement = false;
        Statement statement;
        // Compound statements inside this one.
        int nesting = 0;
        QSet<QString> uuids;
        PublicationSet known;
        // A condition on the publication's own row (the row filter left out)
        // and its values: two of them combine into one condition, so that the
        // table is read once for both. Conditions combined inside this one.
        QString criterion;
        QVariantList criterionValues;
        int criterionNesting = 0;
        bool isCriterion() const { return isStatement && !criterion.isNull(); }
    };
    static Lookup statementLookup(const QString& sql, const QVariantList& values);
    static Lookup criterionLookup(const QString& criterion, const QVariantList& values);
    static Lookup foundLookup(PublicationSet found);
    Lookup lookupForQuery(const QString& text, const QString& fieldCode);
    Lookup lookupForTerm(const std::shared_ptr<ZRQueryTerm>& term, int depth);
    Lookup combined(Lookup left, Lookup right, unsigned operatorType);
    Lookup allButLookup(Lookup left);
    QSet<QString> uuidsOfLookup(const Lookup& lookup);
    PublicationSet publicationsOfLookup(const Lookup& lookup);
    PublicationSet publicationsForStatement(const QString& sql, const QVariantList& values);
    PublicationSet allLibraryPublications();
    PublicationSet publicationsOfMatchingAuthors(const QString& canonical, const QString& fieldCode);
    PublicationSet publicationsOfIndexHits(const QString& canonical, const QString& fieldCode);
    PublicationSet publicationsOfPDFHits(const QString& searchText, bool primary);
    PublicationSet fullTextPublications(const QString& text, const QString& canonical);
    Lookup ratedLookup(const QString& text, const QString& canonical);
    QList<std::shared_ptr<ZRManagedObject>> indexHits(const QString& text, qint64 indexType);

    mutable std::mutex m_localMutex;
    ZRLocalSearchSources m_sources;
    bool m_authorSearch = false;
    qint32 m_searchMode = 1;
    QList<std::shared_ptr<ZRAuthor>> m_authorResults;
    QList<Statement> m_statements;
};

// The engine of the user's own library: no network, two runs side by side.
class ZRSearchEngineLocal : public ZRSearchEnginePlugin {
public:
    ZRSearchEngineLocal() = default;

    QString className() const override { return QStringLiteral("ZRSearchEngineLocal"); }
    QString name() const override;
    QString shortName() const override;
    QString dialogName() const override;
    bool requiresInternetConnection() const override { return false; }
    QString pluginOperationClass() const override { return QStringLiteral("ZRSearchEngineOperationLocal"); }
    double importance() const override { return 1.5; }
    void setupPlugin() override;

    // A run whose operation searches the authors of the library.
    std::shared_ptr<ZRSearchEnginePluginOperation> performAuthorQuery(const QString& query,
        const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer) override;

    // The library searched: the default library's publications and the
    // process's full-text indexes unless set here.
    void setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store);
    void setSearchIndexes(const std::shared_ptr<ZRLocalSearchIndexes>& indexes);
    ZRLocalSearchSources sources() const;

    // Observers receive the library's own publications: each copy is mapped
    // back through its imported_uuid (a copy whose publication has gone is
    // left out).
    QList<std::shared_ptr<ZRPublication>> observedResults(const ZRSearchEnginePluginOperation& operation) const override;

protected:
    void init() override;
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;

private:
    mutable std::mutex m_sourcesMutex;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_store;
    std::shared_ptr<ZRLocalSearchIndexes> m_indexes;
};
