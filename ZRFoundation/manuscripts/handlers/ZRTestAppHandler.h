#pragma once

#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <mutex>

// One citation of the test handler's fake manuscript: a dictionary with the
// keys "VisibleString" and "MetadataString".
class ZRTestAppHandlerItem : public ZRManuscriptObject {
public:
    explicit ZRTestAppHandlerItem(QVariantMap dictionary) : dictionary(std::move(dictionary)) { }
    QString description() const override;
    const QVariantMap dictionary;
};

// A handler without a document: its manuscript is a fake record in the
// library (found by its cite key, made and imported when missing) whose
// citations are kept in the record itself, as an XML property list under
// "FakeManuscriptMetadataItems". Its operations pause as a word processor
// would (on the handler's clock; a manual clock is moved on by the pause, so
// they cost nothing there). It lets the engine be driven end to end before a
// real handler is at hand.
class ZRTestAppHandler : public ZRAppHandler {
public:
    static inline const QString fakeManuscriptCitekey = QStringLiteral("ABCDEFGHIJKLMNOP");
    static inline const QString itemsKey = QStringLiteral("FakeManuscriptMetadataItems");
    static inline const QString visibleStringKey = QStringLiteral("VisibleString");
    static inline const QString metadataStringKey = QStringLiteral("MetadataString");
    // More stored items than this empty the list at the next manuscript look-up.
    static constexpr qsizetype maximumItems = 10;

    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }

    // The coordinator whose publications hold the fake manuscript; the
    // handler's library coordinator unless set.
    std::shared_ptr<ZRPersistentStoreCoordinator> psc() const;
    void setPsc(std::shared_ptr<ZRPersistentStoreCoordinator> coordinator);
    std::shared_ptr<ZRPublication> testManuscript() const;

    bool supportsInsertionOfFormattedReferences() const override { return true; }
    bool supportsInsertionOfCitations() const override { return true; }
    bool supportsQueryOfManuscriptInfo() const override { return true; }
    bool supportsFormattingOfManuscript() const override { return true; }
    bool supportsInsertionOfMetadata() const override { return true; }

    // The fake manuscript, found or made at each call; none without a
    // coordinator holding a publications controller.
    std::shared_ptr<ZRPublication> manuscript() const override;

    QVariantList metadataItemsFromDatabase() const;
    // Logs "error creating plist: %1" and keeps what was stored when the
    // list cannot be written as a property list.
    bool setMetadataItemsInDatabase(const QVariantList& items) const;

    ZRManuscriptObjectList metadataItems() const override;
    QString metadataStringForItem(const ZRManuscriptObjectRef& item) const override;
    QString visibleStringForItem(const ZRManuscriptObjectRef& item) const override;
    bool insertText(const ZRMutableStyledString& text, const QString& metadata) override;
    bool appendText(const ZRMutableStyledString& text, const QString& metadata) override;
    bool deleteMetadataItem(const ZRManuscriptObjectRef& item) override;
    bool setMetadataStringForItem(const QString& metadata, const ZRManuscriptObjectRef& item) override;
    bool setTextForItem(const ZRMutableStyledString& text, const ZRManuscriptObjectRef& item) override;

    // The engine's insertion, then the cited publications described as CSL
    // JSON on the general pasteboard under both plain-text types.
    bool insertCitationForPublications(const PublicationList& publications) override;
    // The description: one item per publication with priority 0, 1, 2…
    static QByteArray citationItemsJSON(const PublicationList& publications);
    // The plain-text type other programs on this desktop read.
    static inline const QString plainStringType = QStringLiteral("text/plain");

    // Sleeps minimum + r × (maximum − minimum), r a random 31-bit number over
    // 2147483647.
    void sleepForAtLeast(std::chrono::nanoseconds minimum, std::chrono::nanoseconds maximum) const;

private:
    std::shared_ptr<ZRPublication> findOrMakeManuscript() const;
    QVariantList itemsOf(const std::shared_ptr<ZRPublication>& record) const;
    bool storeItems(const std::shared_ptr<ZRPublication>& record, const QVariantList& items) const;

    mutable std::mutex m_testMutex;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_psc;
    mutable std::shared_ptr<ZRPublication> m_testManuscript;
};
