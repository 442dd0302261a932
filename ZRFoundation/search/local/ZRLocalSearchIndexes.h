#pragma once

#include <QList>
#include <QString>

#include <memory>

class ZRManagedObject;

// The library's three full-text indexes as the local engine queries them.
// The full-text controller answers them in the program; tests give an index
// of their own.
class ZRLocalSearchIndexes {
public:
    // 0 the publications' metadata, 1 the text of attached PDFs, 2 authors.
    enum IndexType : qint64 { publicationIndex = 0, pdfIndex = 1, authorIndex = 2 };

    virtual ~ZRLocalSearchIndexes() = default;
    // The library objects (publications, PDF records or authors) whose index
    // entries match the text; empty for no text or a failing search.
    virtual QList<std::shared_ptr<ZRManagedObject>> performQuery(const QString& text, qint64 indexType) = 0;

    // The process's full-text controller; its searches answer nothing while
    // there is none (a test container).
    static std::shared_ptr<ZRLocalSearchIndexes> libraryIndexes();
};
