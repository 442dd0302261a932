#pragma once

#include "ZRFoundation/model/records/ZRFieldRecord.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QString>
#include <QStringList>

#include <memory>

class ZRCSLDocument;
class ZRPublicationProtocol;
class ZRPublicationStylesController;

// One CSL citation style known to this computer: a row of "PublicationStyle"
// in the style database. The row keeps the style's identity and catalogue
// data; the CSL document itself is the style file, found by `filename` in the
// style folders (custom, library "Default", library "Additional", built-in
// "Default", built-in "Additional", in that order) and read again at every
// request, each reading bringing the row up to date with the file.
class ZRPublicationStyle : public ZRFieldRecord {
public:
    ZRPublicationStyle();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The CSL 1.0 namespace declaration removed from the text of every style
    // file before it is parsed, so that paths match plain element names.
    static inline const QString cslNamespaceDeclaration
        = QStringLiteral(" xmlns=\"http://purl.org/net/xbiblio/csl\"");
    // Style files are small (the largest real ones are a few hundred
    // kilobytes); anything larger is refused before it is parsed.
    static constexpr qint64 maximumStyleFileSize = qint64(4) << 20;

    qint32 type() const { return lockedField(m_type); }
    void setType(qint32 type) { setLockedField(m_type, type); }
    // 1 for a note style, 0 for an in-text style.
    qint32 subtype() const { return lockedField(m_subtype); }
    void setSubtype(qint32 subtype) { setLockedField(m_subtype, subtype); }
    bool edited() const { return lockedField(m_edited); }
    void setEdited(bool edited) { setLockedField(m_edited, edited); }
    // On the user's short list of styles.
    bool flagged() const { return lockedField(m_flagged); }
    void setFlagged(bool flagged) { setLockedField(m_flagged, flagged); }
    qint64 privacy_level() const { return lockedField(m_privacyLevel); }
    void setPrivacy_level(qint64 level) { setLockedField(m_privacyLevel, level); }
    qint64 times_used() const { return lockedField(m_timesUsed); }
    void setTimes_used(qint64 times) { setLockedField(m_timesUsed, times); }
    double version() const { return lockedField(m_version); }
    void setVersion(double version) { setLockedField(m_version, version); }
    QString title() const { return lockedField(m_title); }
    void setTitle(const QString& title) { setLockedField(m_title, title); }
    // The CSL identifier (info/id): the key styles are looked up by.
    QString stylesheet_id() const { return lockedField(m_stylesheetID); }
    void setStylesheet_id(const QString& identifier) { setLockedField(m_stylesheetID, identifier); }
    QString url() const { return lockedField(m_url); }
    void setUrl(const QString& url) { setLockedField(m_url, url); }
    // The style file's last path component.
    QString filename() const { return lockedField(m_filename); }
    void setFilename(const QString& filename) { setLockedField(m_filename, filename); }
    QString object_id() const { return lockedField(m_objectID); }
    void setObject_id(const QString& objectID) { setLockedField(m_objectID, objectID); }
    // The uuid of the independent parent's record.
    QString parent() const { return lockedField(m_parent); }
    void setParent(const QString& parent) { setLockedField(m_parent, parent); }

    // The extensible property "categories_array".
    QStringList categoriesArray() const;
    void setCategoriesArray(const QStringList& categories);
    // The categories' display names from the shipped table, joined by ", ";
    // categories the table does not name are left out.
    QString categoriesString() const;

    // The publication the record was made for, through the library's
    // publications controller; null when none.
    std::shared_ptr<ZRPublicationProtocol> publication() const;
    // The record of the independent parent; null when none.
    std::shared_ptr<ZRPublicationStyle> parentStyle() const;

    // Sets the value by key (marking the record dirty) only when it differs:
    // an empty value (none, empty text or list) equals any other empty value.
    void smartSetValue(const QVariant& value, const QString& key);

    // Brings the record up to date with a parsed CSL document and saves it
    // unless it is temporary. NO for a null document (nothing changes).
    bool updateWithXMLDocument(const ZRXMLDocument& document, ZRError* error = nullptr);
    // The same from a file; NO with the reader's error when it cannot be read
    // or parsed, the record unchanged.
    bool updateWithCSLFileAtPath(const QString& path, ZRError* error = nullptr);

    // The existing file at priority 1, at 2 or 3, at 4 or 5; empty for none.
    QString pathInCustomStyles() const;
    QString pathInLibraryStyles() const;
    QString pathInBuiltInStyles() const;
    QStringList filePathsSortedByPriority() const;

    // The first file in priority order, parsed and applied to the record;
    // null when there is none or it does not parse. Never cached.
    ZRXMLDocument loadedCSLDocument();
    ZRXMLDocument originalCSLDocument() { return loadedCSLDocument(); }
    // The document that holds the layouts: the last one up the chain of
    // independent parents. A chain that comes back to a style already on it
    // is cut there, answering the own document.
    ZRXMLDocument effectiveCSLDocument();
    // Both in the processor's form; null when missing.
    std::shared_ptr<const ZRCSLDocument> originalCSL();
    std::shared_ptr<const ZRCSLDocument> effectiveCSL();

    QString summary();
    bool supportsBibliography();
    // Case-insensitive comparison of the titles.
    int compare(const ZRPublicationStyle& other) const;

    // The text of a style file read for parsing: UTF-8, the CSL namespace
    // declaration removed. Null (with an error) for a missing, unreadable or
    // oversized file.
    static QString styleFileText(const QString& path, ZRError* error = nullptr);
    static ZRXMLDocument styleDocumentAtPath(const QString& path, ZRError* error = nullptr);

    // The style controller this record belongs to: its own, else the shared one.
    std::shared_ptr<ZRPublicationStylesController> stylesController() const;

protected:
    void awakeFromInsert() override;
    QList<Field> fields() override;

private:
    qint32 m_type = 0;
    qint32 m_subtype = 0;
    bool m_edited = false;
    bool m_flagged = false;
    qint64 m_privacyLevel = 0;
    qint64 m_timesUsed = 0;
    double m_version = 1.0;
    QString m_title;
    QString m_stylesheetID;
    QString m_url;
    QString m_filename;
    QString m_objectID;
    QString m_parent;
};
