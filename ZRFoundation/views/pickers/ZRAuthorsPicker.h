#pragma once

#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QStringList>

#include <optional>

class ZRAuthor;
class ZRAuthorsController;
class ZRPersistentStoreCoordinator;

// Edits the people of one role (0 author, 1 editor, 2 photographer,
// 3 translator) of one or more publications. The candidates are the library's
// authors; those the publications already have come first, in order, and can
// be put in order by dragging them (or Alt+Up and Alt+Down on the selected
// row). Every change applies to each publication's own list: an author added
// is appended to it, one removed is taken out of it, and a new order moves
// only the authors the publication has. Each change is one transaction per
// store with one update notification per publication. Main thread.
class ZRAuthorsPicker : public ZRRelatedObjectsPicker {
    Q_OBJECT
public:
    using AuthorList = QList<std::shared_ptr<ZRAuthor>>;

    static inline const QString authorUUIDArrayPasteboardType = QStringLiteral("com.halvorsek.ZRAuthorUUIDArray");

    // The engine loads its layout while it is made, before this class is:
    // the drag handling and the keys for arranging are set up here.
    explicit ZRAuthorsPicker(QObject* delegate = nullptr, const QString& nibName = layoutName);
    static ZRAuthorsPicker* sharedAuthorsPicker();

    // The relation, short name string, full name string and ordered relation
    // keys of a role; empty for any other number.
    static QStringList allPropertyKeysForOrderedAuthorType(qint64 type);
    static QString authorsPropertyKeyForOrderedAuthorType(qint64 type);
    static QString fullAuthorStringPropertyKeyForOrderedAuthorType(qint64 type);
    static QString humanReadableAuthorTypeTitleForOrderedAuthorType(qint64 type, bool plural);
    // The first role whose keys hold the key; 0 when none does.
    static qint32 orderedAuthorTypeForPropertyKey(const QString& key);

    // The keyed archive of an array of uuid texts, and back: none for data
    // that is not such an archive (or holds more than the outline's limit of
    // identifiers).
    static QByteArray archiveAuthorUUIDs(const QStringList& uuids);
    static std::optional<QStringList> unarchiveAuthorUUIDs(const QByteArray& data);

    void pickAuthorsOfType(qint32 type, const ZRRelatableObjectList& publications, QWidget* view, unsigned position,
        const QString& title, PickHandler pickHandler, CompletionHandler completionHandler);

    qint32 type() const { return m_type; }
    void setType(qint32 type) { m_type = type; }
    std::shared_ptr<ZRPersistentStoreCoordinator> persistentLibraryStoreCoordinator() const { return m_store; }
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
    {
        m_store = store;
    }

    // The properties every changed publication's update notification names.
    QStringList propertyKeys() const { return allPropertyKeysForOrderedAuthorType(m_type); }
    AuthorList authorsOfCurrentTypeForPublication(const ZRRelatableObject& publication);
    std::shared_ptr<ZRAuthorsController> currentAuthorsContorller();

    // Puts the dragged authors before the anchor (at the end without one) in
    // each publication that has them, the others keeping their order.
    void moveRelatedAuthors(const ZRRelatableObjectList& dragged, const ZRRelatableObject& anchor);
    // Moves the selected related author one place up (-1) or down (+1) among
    // the related ones; NO when it cannot move.
    bool moveSelectedRelatedAuthor(int step);

    ZRRelatableObjectList allRelatableObjects() override;
    ZRRelatableObjectList allCurrentlyRelatedObjects() override;
    bool allowArrangingRelatedObjects() override { return true; }
    bool relatedObjectOrderIsSignificant() override { return true; }
    bool shouldGroupRelatableObjects() override { return true; }
    qint64 relatableObjectsHierarchy() override { return 0; }
    Comparator relatableObjectComparator() override;
    ZRRelatableObjectList makeNewRelatableObjectsFromUserInput() override;
    bool relatableObjectMatchesUserInput(const ZRRelatableObject& candidate) override;
    bool relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate) override;
    bool relatableObjectIsRelatedToObject(const ZRRelatableObject& candidate, const ZRRelatableObject& object) override;
    QString titleForRelatableObject(const ZRRelatableObject& candidate) override;
    void addRelatedObjects(const ZRRelatableObjectList& candidates) override;
    void removeRelatedObjects(const ZRRelatableObjectList& candidates) override;
    void setRelatedObjects(const ZRRelatableObjectList& candidates) override;

    QStringList supportedPasteboardTypes() override;
    QHash<QString, QByteArray> encodeItemsInSupportedPasteboardTypes(const QModelIndexList& items) override;
    std::optional<QVariantList> decodeItemsForPasteboardType(const QString& type, const QByteArray& data) override;
    bool validateDrop(ZROutlineViewDrop& drop) override;
    bool performDrop(ZROutlineViewDrop& drop) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changeEachPublication(const ZRRelatableObjectList& candidates, bool adding);
    // Puts the publication's people of the role in that order; NO when it
    // already has it.
    bool applyOrder(const ZRRelatableObject& publication, const AuthorList& arranged);
    bool startDragFromViewport(QEvent* event);

    QPoint m_dragStart{-1, -1};
    QPersistentModelIndex m_dragRow;
    qint32 m_type = 0;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_store;
};
