#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRAttachedFileRecordAccess.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationRecordAccess.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "platform/core/ZRLog.h"
#include "tests/support/LogCapture.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace zr::test::records {

// A stored publication stand-in: a stored object of the table "Publication"
// answering the publication interfaces of the record forms from its columns
// and from fields the test sets.
class TestPublication : public ZRManagedObject, public ZRPublicationProtocol, public ZRPublicationRecordAccess {
public:
    // The descriptor is built on the first call and lives until the program ends. Its address
    // therefore stays valid, which matters because descriptors refer to their superclass by
    // pointer.
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass publicationClass({
            .className = QStringLiteral("ZRPublication"),
            .entityName = QStringLiteral("Publication"),
            .modelType = 0,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<TestPublication>(); },
            // A key the class's archives leave out, as entity classes add theirs.
            .unacceptableArchiveKeys = {QStringLiteral("user_label")},
        });
        return publicationClass;
    }
    // Reports the descriptor through a virtual call, so code holding a plain ZRManagedObject
    // reaches the right table.
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

    // A temporary publication with the columns.
    static std::shared_ptr<TestPublication> make(const QVariantMap& columns = {})
    {
        // setValue takes the value first and the key second, the reverse of the order in a map
        // entry. Without columns the publication has none of its own values set, and the accessors
        // below return their fallbacks.
        auto publication = ZRManagedObject::newObject<TestPublication>();
        for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
            publication->setValue(it.value(), it.key());
        return publication;
    }

    // --- Fields the test sets
    std::shared_ptr<ZRPublicationProtocol> m_bundle;
    // Independent of m_links: filling one does not fill the other, so a form that reads both needs
    // both set.
    QList<std::shared_ptr<ZRAuthor>> m_authors;
    // Keyed by the type given to orderedAuthorArrayForType. A type without an entry yields an
    // empty list.
    QHash<qint64, QList<std::shared_ptr<ZROrderedAuthor>>> m_links;
    // The opposite direction of m_bundle, and not kept in step with it. Both hold strong
    // references, so two publications linked both ways stay alive until one side is cleared.
    QList<std::shared_ptr<ZRPublicationProtocol>> m_contained;
    QList<std::shared_ptr<ZRKeyword>> m_repositoryKeywords;
    QList<std::shared_ptr<ZRKeyword>> m_tags;
    std::shared_ptr<ZRManagedObject> m_pdf;
    // This and the next two texts are plain members, not columns, so setting them adds nothing to
    // the object's stored values.
    QString m_fullPublicationString;
    QString m_fullAuthorString;
    QString m_source;

    // --- ZRPublicationProtocol
    QString uuid() const override { return ZRManagedObject::uuid(); }
    // The qualified call is needed here and in uuid() above. An unqualified one would find this
    // override again and recurse without end.
    bool ignoredForAnalytics() const override { return ZRManagedObject::ignoredForAnalytics(); }
    // A column that is not set converts to 0, so a publication made without a type reports type 0.
    qint64 type() const override { return value(QStringLiteral("type")).toLongLong(); }
    qint64 subtype() const override { return value(QStringLiteral("subtype")).toLongLong(); }
    QString publication_date() const override { return text(QStringLiteral("publication_date")); }
    QString accepted_date() const override { return text(QStringLiteral("accepted_date")); }
    // Accessors that return {} give a null string whatever columns are set.
    QString imported_date_string_code() const override { return {}; }
    // Parsed anew from the publication_date column at each call, so a changed column shows at
    // once.
    std::optional<ZRComposedDate> composedPublicationDate() const override
    {
        return ZRComposedDate::composedDateWithStringCode(publication_date());
    }
    // The column is read as HTML, so markup in a test's title turns into style and does not appear
    // as text.
    ZRMutableStyledString attributedTitle() const override { return styled(QStringLiteral("title")); }
    ZRMutableStyledString attributedSubtitle() const override { return styled(QStringLiteral("subtitle")); }
    ZRMutableStyledString attributedBooktitle() const override { return {}; }
    QString abbreviation() const override { return text(QStringLiteral("abbreviation")); }
    QString summary() const override { return text(QStringLiteral("summary")); }
    QString version() const override { return text(QStringLiteral("version")); }
    QString volume() const override { return text(QStringLiteral("volume")); }
    QString number() const override { return text(QStringLiteral("number")); }
    QString pages() const override { return {}; }
    QString publisher() const override { return text(QStringLiteral("publisher")); }
    QString place() const override { return text(QStringLiteral("place")); }
    QString institution() const override { return text(QStringLiteral("institution")); }
    QString doi() const override { return text(QStringLiteral("doi")); }
    QString isbn() const override { return {}; }
    QString document_number() const override { return text(QStringLiteral("document_number")); }
    QString kind() const override { return text(QStringLiteral("kind")); }
    QString url() const override { return {}; }
    QString citableURLString() const override { return {}; }
    QString PDFURL() const override { return {}; }
    QString notes() const override { return text(QStringLiteral("notes")); }
    // Writes the same column that notes() reads, so a change is visible through both the interface
    // and value().
    void setNotes(const QString& notes) override { setValue(notes, QStringLiteral("notes")); }
    std::shared_ptr<ZRPublicationProtocol> bundlePublication() const override { return m_bundle; }
    QList<std::shared_ptr<ZROrderedAuthor>> orderedAuthorArrayForType(qint64 type) const override
    {
        return m_links.value(type);
    }
    QList<std::shared_ptr<ZRAuthor>> authors() const override { return m_authors; }
    // Qualified to reach the base implementation; the bare name would call this method again.
    QString repositoryIDForSource(const QString& source) const override
    {
        return ZRManagedObject::repositoryIDForSource(source);
    }
    void setRepositoryIDForSource(const QString& identifier, const QString& source) override
    {
        setRepositoryID(identifier, source);
    }
    QString universalCitekey() const override { return {}; }
    QString universalCitekeyFromDOI() const override { return {}; }
    QString universalCitekeyFromTitle() const override { return {}; }
    QString managedObjectURLString() const override { return managedObjectURI().toString(); }
    QString categoryDisplayName() const override { return {}; }
    QString entityDisplayName() const override { return QStringLiteral("Publication"); }
    QString primaryFileFullPath() const override { return {}; }

    // --- ZRPublicationRecordAccess
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForBundle() const override { return m_contained; }
    QString full_publication_string() const override { return m_fullPublicationString; }
    QString full_author_string() const override { return m_fullAuthorString; }
    // Derived by lowercasing the abbreviation column: "ABC" gives "abc". A test has to use
    // capitals to tell the two forms apart.
    QString canonical_abbreviation() const override { return text(QStringLiteral("abbreviation")).toLower(); }
    QString source() const override { return m_source; }
    QList<std::shared_ptr<ZRKeyword>> repositoryKeywords() const override { return m_repositoryKeywords; }
    QList<std::shared_ptr<ZRKeyword>> tags() const override { return m_tags; }
    std::shared_ptr<ZRManagedObject> pdf() const override { return m_pdf; }
    // Returns a new object at each call. The two columns make it differ from an unset publication,
    // whose type and subtype read as 0.
    std::shared_ptr<ZRManagedObject> newTemporaryPublication() const override
    {
        return make({{QStringLiteral("type"), 999}, {QStringLiteral("subtype"), 999}});
    }

private:
    // A column that was never set gives a null string, while a stored empty text stays empty and
    // not null. Forms that treat the two differently depend on this.
    QString text(const QString& key) const
    {
        const QVariant stored = value(key);
        return stored.isValid() ? stored.toString() : QString();
    }
    ZRMutableStyledString styled(const QString& key) const
    {
        return ZRMutableStyledString::styledStringFromHTML(text(key));
    }
};

// An attached-file stand-in of the table "PDF".
class TestAttachedFile : public ZRManagedObject, public ZRAttachedFileRecordAccess {
public:
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass fileClass({
            .className = QStringLiteral("ZRPDF"),
            .entityName = QStringLiteral("PDF"),
            .modelType = 4,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<TestAttachedFile>(); },
        });
        return fileClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

    // Neither member is a column, so a test sets them directly and value() does not show them.
    bool m_book = false;
    QString m_url;
    bool isBook() const override { return m_book; }
    QString url() const override { return m_url; }
};

// Plain stored objects of other tables, without classes of their own.
template <int ModelType> class TestEntity : public ZRManagedObject {
public:
    // Has no general definition. The specialisations below cover 2 and 5; any other number
    // compiles but fails at link time once the function is used.
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

// The factory's template argument ties the pair together: TestEntity<2> reports this descriptor
// through its specialisation below. With another number, created objects would claim a different
// class.
inline const ZRManagedObjectClass& collectionClass()
{
    static const ZRManagedObjectClass objectClass({
        .className = QStringLiteral("ZRCollection"),
        .entityName = QStringLiteral("Collection"),
        .modelType = 2,
        .superclass = &ZRManagedObject::staticClass(),
        .factory = [] { return std::make_shared<TestEntity<2>>(); },
    });
    return objectClass;
}

// Follows the same pattern with 5, which has to agree between the factory and its specialisation.
inline const ZRManagedObjectClass& reviewClass()
{
    static const ZRManagedObjectClass objectClass({
        .className = QStringLiteral("ZRReview"),
        .entityName = QStringLiteral("Review"),
        .modelType = 5,
        .superclass = &ZRManagedObject::staticClass(),
        .factory = [] { return std::make_shared<TestEntity<5>>(); },
    });
    return objectClass;
}

// A full specialisation is not inline by itself. Without the keyword, including this header in two
// source files would define the function twice.
template <> inline const ZRManagedObjectClass& TestEntity<2>::staticClass()
{
    return collectionClass();
}

template <> inline const ZRManagedObjectClass& TestEntity<5>::staticClass()
{
    return reviewClass();
}

// A controller for objects that the record forms should treat as stored.
inline std::shared_ptr<ZRManagedObjectsController> plainController()
{
    // Each call makes a separate controller. Objects meant to share one must be given the same
    // returned pointer.
    return std::make_shared<ZRManagedObjectsController>(nullptr, nullptr, false);
}

// A temporary author with the name parts and columns.
inline std::shared_ptr<ZRAuthor> temporaryAuthor(const QString& lastName, const QString& firstName)
{
    // The name is set part by part, not as a name code, and middle names, particles and suffix
    // stay as a new author has them.
    auto author = ZRManagedObject::newObject<ZRAuthor>();
    author->setLastName(lastName);
    author->setFirstName(firstName);
    return author;
}

using LogCapture = zr::test::LogCapture;

} // namespace zr::test::records
