#pragma once

#include "ZRFoundation/model/object/ColumnStorage.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationRecordAccess.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "ZRFoundation/model/records/ZRLinkRows.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class ZRAuthor;
class ZRKeyword;
class ZROrderedAuthor;

// Extensible-property keys of the relations an unsaved publication carries
// until the publications controller turns them into rows.
inline const QString ZRTempBundleDictKey = QStringLiteral("tempBundleDict");
inline const QString ZRTempAuthorArrayKey = QStringLiteral("tempAuthorArray");
inline const QString ZRTempEditorArrayKey = QStringLiteral("tempEditorArray");
inline const QString ZRTempPhotographerArrayKey = QStringLiteral("tempPhotographerArray");
inline const QString ZRTempTranslatorArrayKey = QStringLiteral("tempTranslatorArray");
inline const QString ZRTempKeywordArrayKey = QStringLiteral("tempKeywordArray");
inline const QString ZRTempTagArrayKey = QStringLiteral("tempTagArray");
inline const QString ZRTempAnnotationArrayKey = QStringLiteral("tempAnnotationArray");
inline const QString ZRMatchesKey = QStringLiteral("matches");
inline const QString ZRUpdatesKey = QStringLiteral("updates");
inline const QString ZRDuplicatesKey = QStringLiteral("duplicates");
inline const QString ZRImportedUUIDKey = QStringLiteral("imported_uuid");
// In tempPropertyDict: plain keyword names of the record are the user's tags.
inline const QString ZRTreatKeywordsAsTagsKey = QStringLiteral("treat_keywords_as_tags");

// Values of `read_status`; every value but unread counts as read.
enum ZRReadStatus : quint64 {
    ZRReadStatusUnread = 0,
    ZRReadStatusOpened = 1,
    ZRReadStatusRead = 2,
    ZRReadStatusArchived = 3,
    ZRReadStatusPinned = 16,
};

// One row of the table "Publication": a work (book, article, report, patent,
// media, chapter, general item) or a container of works (periodical,
// conference, website, generic bundle), told apart by the type number.
//
// Columns live in the property dictionary and are read and written through
// the typed column storage (ColumnStorage.h): a number equal to zero is never
// kept, so an absent counter or flag reads as 0. A null write to a number
// column stores the column's null value (999 for the type and subtype, the
// current value for the flags the user sets, else 0), never an empty value a
// number getter would misread; and the save writes 0, not NULL, for a number
// column that holds zero.
//
// Relations (container, contained publications, people, keywords, files...)
// are looked up on first use and cached until a clear operation drops them.
// A cache slot is unset until looked up; a looked-up "none" is kept as such,
// so that it is not looked up again. A lookup that ran while a clear ran keeps
// nothing, so a clear is never undone by a stale fill.
//
// An unsaved publication carries its relations as plain lists in its
// extensible properties ("tempAuthorArray", "tempKeywordArray", ...).
class ZRPublication : public ZRManagedObject, public ZRPublicationProtocol, public ZRPublicationRecordAccess {
public:
    ZRPublication();
    ~ZRPublication() override;

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // A new temporary publication (type and subtype 999).
    static std::shared_ptr<ZRPublication> temporaryPublication();

    // The columns of the table in the order of the entity model, and each
    // one's storage type.
    static const QStringList& publicationColumns();
    static zr::model::ColumnType columnType(const QString& column);
    // The columns the import controller takes from an archived dictionary into
    // a new publication: notes, flagged, privacy_level, rating, label.
    static const QSet<QString>& archivedMergeableProperties();

    // --- Identity and display

    QString uuid() const override { return ZRManagedObject::uuid(); }
    bool ignoredForAnalytics() const override { return ZRManagedObject::ignoredForAnalytics(); }
    // The display names of the type (category) and of the subtype (entity).
    QString categoryDisplayName() const override;
    QString categoryDisplayPluralName() const;
    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;
    // With an online-service identifier "tomely3://publication/qorva/id/<id>",
    // else with a DOI "tomely3://publication/doi/<doi>", else the uuid form.
    // The identifier or DOI is the URL's path, so characters such as "?" and
    // "#" in it are escaped instead of starting a query or fragment.
    QUrl managedObjectURL() const override;
    QString managedObjectURLString() const override { return managedObjectURL().toString(); }

    // --- Columns
    //
    // Derived text columns fill themselves: attributed_title,
    // attributed_subtitle, initial and canonical_title from the title and
    // subtitle; bundle_string and publication_string from the container and
    // the own columns; the nine people strings from the people lists; the
    // keyword and tag strings from the keywords. A getter that finds its column
    // empty computes the value and stores it in the column, which registers
    // the change and marks the publication dirty; it never saves, so the value
    // reaches the database with the publication's next save.

    qint64 type() const override { return int64Column(QStringLiteral("type")); }
    void setType(qint64 value) { setInt64Column(QStringLiteral("type"), value); }
    qint64 subtype() const override { return int64Column(QStringLiteral("subtype")); }
    void setSubtype(qint64 value) { setInt64Column(QStringLiteral("subtype"), value); }

    QString title() const { return textColumn(QStringLiteral("title")); }
    void setTitle(const QString& value) { setTextColumn(QStringLiteral("title"), value); }
    QString subtitle() const { return textColumn(QStringLiteral("subtitle")); }
    void setSubtitle(const QString& value) { setTextColumn(QStringLiteral("subtitle"), value); }
    QString attributed_title() const;
    void setAttributed_title(const QString& value) { setTextColumn(QStringLiteral("attributed_title"), value); }
    QString attributed_subtitle() const;
    void setAttributed_subtitle(const QString& value) { setTextColumn(QStringLiteral("attributed_subtitle"), value); }
    QString canonical_title() const;
    void setCanonical_title(const QString& value) { setTextColumn(QStringLiteral("canonical_title"), value); }
    QString initial() const;
    void setInitial(const QString& value) { setTextColumn(QStringLiteral("initial"), value); }
    QString abbreviation() const override { return textColumn(QStringLiteral("abbreviation")); }
    void setAbbreviation(const QString& value) { setTextColumn(QStringLiteral("abbreviation"), value); }
    QString bundle_string() const;
    void setBundle_string(const QString& value) { setTextColumn(QStringLiteral("bundle_string"), value); }
    QString publication_string() const;
    void setPublication_string(const QString& value) { setTextColumn(QStringLiteral("publication_string"), value); }
    QString author_year_string() const;
    void setAuthor_year_string(const QString& value) { setTextColumn(QStringLiteral("author_year_string"), value); }
    QString author_string() const;
    void setAuthor_string(const QString& value) { setTextColumn(QStringLiteral("author_string"), value); }
    QString editor_string() const;
    void setEditor_string(const QString& value) { setTextColumn(QStringLiteral("editor_string"), value); }
    QString photographer_string() const;
    void setPhotographer_string(const QString& value) { setTextColumn(QStringLiteral("photographer_string"), value); }
    QString translator_string() const;
    void setTranslator_string(const QString& value) { setTextColumn(QStringLiteral("translator_string"), value); }
    QString full_author_string() const override;
    void setFull_author_string(const QString& value) { setTextColumn(QStringLiteral("full_author_string"), value); }
    QString full_editor_string() const;
    void setFull_editor_string(const QString& value) { setTextColumn(QStringLiteral("full_editor_string"), value); }
    QString full_photographer_string() const;
    void setFull_photographer_string(const QString& value)
    {
        setTextColumn(QStringLiteral("full_photographer_string"), value);
    }
    QString full_translator_string() const;
    void setFull_translator_string(const QString& value)
    {
        setTextColumn(QStringLiteral("full_translator_string"), value);
    }
    QString keyword_string() const;
    void setKeyword_string(const QString& value) { setTextColumn(QStringLiteral("keyword_string"), value); }
    QString tag_string() const;
    void setTag_string(const QString& value) { setTextColumn(QStringLiteral("tag_string"), value); }
    QString institution() const override { return textColumn(QStringLiteral("institution")); }
    void setInstitution(const QString& value) { setTextColumn(QStringLiteral("institution"), value); }
    QString publisher() const override { return textColumn(QStringLiteral("publisher")); }
    void setPublisher(const QString& value) { setTextColumn(QStringLiteral("publisher"), value); }
    QString startpage() const { return textColumn(QStringLiteral("startpage")); }
    void setStartpage(const QString& value) { setTextColumn(QStringLiteral("startpage"), value); }
    QString endpage() const { return textColumn(QStringLiteral("endpage")); }
    void setEndpage(const QString& value) { setTextColumn(QStringLiteral("endpage"), value); }
    QString number() const override { return textColumn(QStringLiteral("number")); }
    void setNumber(const QString& value) { setTextColumn(QStringLiteral("number"), value); }
    QString place() const override { return textColumn(QStringLiteral("place")); }
    void setPlace(const QString& value) { setTextColumn(QStringLiteral("place"), value); }
    QString location() const { return textColumn(QStringLiteral("location")); }
    void setLocation(const QString& value) { setTextColumn(QStringLiteral("location"), value); }
    QString version() const override { return textColumn(QStringLiteral("version")); }
    void setVersion(const QString& value) { setTextColumn(QStringLiteral("version"), value); }
    QString volume() const override { return textColumn(QStringLiteral("volume")); }
    void setVolume(const QString& value) { setTextColumn(QStringLiteral("volume"), value); }
    QString summary() const override { return textColumn(QStringLiteral("summary")); }
    void setSummary(const QString& value) { setTextColumn(QStringLiteral("summary"), value); }
    QString notes() const override { return textColumn(QStringLiteral("notes")); }
    void setNotes(const QString& value) override { setTextColumn(QStringLiteral("notes"), value); }
    QString body() const { return textColumn(QStringLiteral("body")); }
    void setBody(const QString& value) { setTextColumn(QStringLiteral("body"), value); }
    QString citekey() const { return textColumn(QStringLiteral("citekey")); }
    void setCitekey(const QString& value) { setTextColumn(QStringLiteral("citekey"), value); }
    QString citekey_base() const { return textColumn(QStringLiteral("citekey_base")); }
    void setCitekey_base(const QString& value) { setTextColumn(QStringLiteral("citekey_base"), value); }
    QString copyright() const { return textColumn(QStringLiteral("copyright")); }
    void setCopyright(const QString& value) { setTextColumn(QStringLiteral("copyright"), value); }
    QString document_number() const override { return textColumn(QStringLiteral("document_number")); }
    void setDocument_number(const QString& value) { setTextColumn(QStringLiteral("document_number"), value); }
    QString doi() const override { return textColumn(QStringLiteral("doi")); }
    void setDoi(const QString& value) { setTextColumn(QStringLiteral("doi"), value); }
    QString kind() const override { return textColumn(QStringLiteral("kind")); }
    void setKind(const QString& value) { setTextColumn(QStringLiteral("kind"), value); }
    QString language() const { return textColumn(QStringLiteral("language")); }
    void setLanguage(const QString& value) { setTextColumn(QStringLiteral("language"), value); }
    QString status() const { return textColumn(QStringLiteral("status")); }
    void setStatus(const QString& value) { setTextColumn(QStringLiteral("status"), value); }
    QString user_label() const { return textColumn(QStringLiteral("user_label")); }
    void setUser_label(const QString& value) { setTextColumn(QStringLiteral("user_label"), value); }

    // The container's uuid. Setting it drops the cached container.
    QString bundle() const { return textColumn(QStringLiteral("bundle")); }
    void setBundle(const QString& uuid);

    // Composed-date string codes.
    QString publication_date() const override { return textColumn(QStringLiteral("publication_date")); }
    void setPublication_date(const QString& value) { setTextColumn(QStringLiteral("publication_date"), value); }
    QString accepted_date() const override { return textColumn(QStringLiteral("accepted_date")); }
    void setAccepted_date(const QString& value) { setTextColumn(QStringLiteral("accepted_date"), value); }
    QString revision_date() const { return textColumn(QStringLiteral("revision_date")); }
    void setRevision_date(const QString& value) { setTextColumn(QStringLiteral("revision_date"), value); }
    QString submission_date() const { return textColumn(QStringLiteral("submission_date")); }
    void setSubmission_date(const QString& value) { setTextColumn(QStringLiteral("submission_date"), value); }

    // Dates; invalid when unset.
    QDateTime imported_date() const { return dateColumn(QStringLiteral("imported_date")); }
    void setImported_date(const QDateTime& value) { setDateColumn(QStringLiteral("imported_date"), value); }
    QDateTime lastread_date() const { return dateColumn(QStringLiteral("lastread_date")); }
    void setLastread_date(const QDateTime& value) { setDateColumn(QStringLiteral("lastread_date"), value); }
    QDateTime printed_date() const { return dateColumn(QStringLiteral("printed_date")); }
    void setPrinted_date(const QDateTime& value) { setDateColumn(QStringLiteral("printed_date"), value); }
    QDateTime refreshed_at() const { return dateColumn(QStringLiteral("refreshed_at")); }
    void setRefreshed_at(const QDateTime& value) { setDateColumn(QStringLiteral("refreshed_at"), value); }

    // Flags, stored as the numbers 0 and 1.
    bool flagged() const { return int32Column(QStringLiteral("flagged")) != 0; }
    void setFlagged(bool value) { setInt32Column(QStringLiteral("flagged"), value); }
    bool manuscript() const { return int32Column(QStringLiteral("manuscript")) != 0; }
    void setManuscript(bool value) { setInt32Column(QStringLiteral("manuscript"), value); }
    bool marked_deleted() const { return int32Column(QStringLiteral("marked_deleted")) != 0; }
    void setMarked_deleted(bool value) { setInt32Column(QStringLiteral("marked_deleted"), value); }
    bool marked_duplicate() const { return int32Column(QStringLiteral("marked_duplicate")) != 0; }
    void setMarked_duplicate(bool value) { setInt32Column(QStringLiteral("marked_duplicate"), value); }
    bool marked_edited() const { return int32Column(QStringLiteral("marked_edited")) != 0; }
    void setMarked_edited(bool value) { setInt32Column(QStringLiteral("marked_edited"), value); }
    bool matched() const { return int32Column(QStringLiteral("matched")) != 0; }
    void setMatched(bool value) { setInt32Column(QStringLiteral("matched"), value); }
    bool newly_added() const { return int32Column(QStringLiteral("newly_added")) != 0; }
    void setNewly_added(bool value) { setInt32Column(QStringLiteral("newly_added"), value); }
    bool draft() const { return int32Column(QStringLiteral("draft")) != 0; }
    void setDraft(bool value) { setInt32Column(QStringLiteral("draft"), value); }

    // Numbers.
    qint64 privacy_level() const { return int64Column(QStringLiteral("privacy_level")); }
    void setPrivacy_level(qint64 value) { setInt64Column(QStringLiteral("privacy_level"), value); }
    qint64 publication_count() const { return int64Column(QStringLiteral("publication_count")); }
    void setPublication_count(qint64 value) { setInt64Column(QStringLiteral("publication_count"), value); }
    qint64 label() const { return int64Column(QStringLiteral("label")); }
    void setLabel(qint64 value) { setInt64Column(QStringLiteral("label"), value); }
    qint64 rating() const { return int64Column(QStringLiteral("rating")); }
    void setRating(qint64 value) { setInt64Column(QStringLiteral("rating"), value); }
    qint64 quality() const { return int64Column(QStringLiteral("quality")); }
    void setQuality(qint64 value) { setInt64Column(QStringLiteral("quality"), value); }
    qint64 times_cited() const { return int64Column(QStringLiteral("times_cited")); }
    void setTimes_cited(qint64 value) { setInt64Column(QStringLiteral("times_cited"), value); }
    qint64 times_read() const { return int64Column(QStringLiteral("times_read")); }
    void setTimes_read(qint64 value) { setInt64Column(QStringLiteral("times_read"), value); }
    qint64 update_count() const { return int64Column(QStringLiteral("update_count")); }
    void setUpdate_count(qint64 value) { setInt64Column(QStringLiteral("update_count"), value); }
    quint64 read_status() const { return uint64Column(QStringLiteral("read_status")); }
    void setRead_status(quint64 value) { setUInt64Column(QStringLiteral("read_status"), value); }
    quint64 open_access() const { return uint64Column(QStringLiteral("open_access")); }
    void setOpen_access(quint64 value) { setUInt64Column(QStringLiteral("open_access"), value); }
    double factor() const { return doubleColumn(QStringLiteral("factor")); }
    void setFactor(double value) { setDoubleColumn(QStringLiteral("factor"), value); }

    // Number columns answer their number (0 when absent) and searchresult
    // its computed flag, so that a save writes 0 rather than NULL.
    QVariant columnValueForKey(const QString& key) const override;
    // The null value of a number column (see the class comment).
    QVariant valueForNilKey(const QString& key) const override;

    // --- Temporary relations (extensible properties)

    QVariantMap tempBundleDict() const;
    void setTempBundleDict(const QVariantMap& dictionary);
    QVariantList tempAuthorArray() const { return temporaryArray(ZRTempAuthorArrayKey); }
    void setTempAuthorArray(const QVariantList& array) { setTemporaryArray(ZRTempAuthorArrayKey, array); }
    QVariantList tempEditorArray() const { return temporaryArray(ZRTempEditorArrayKey); }
    void setTempEditorArray(const QVariantList& array) { setTemporaryArray(ZRTempEditorArrayKey, array); }
    QVariantList tempPhotographerArray() const { return temporaryArray(ZRTempPhotographerArrayKey); }
    void setTempPhotographerArray(const QVariantList& array) { setTemporaryArray(ZRTempPhotographerArrayKey, array); }
    QVariantList tempTranslatorArray() const { return temporaryArray(ZRTempTranslatorArrayKey); }
    void setTempTranslatorArray(const QVariantList& array) { setTemporaryArray(ZRTempTranslatorArrayKey, array); }
    // The keyword list as keyword dictionaries: a stored list of plain names
    // is converted on each read (as tags when tempPropertyDict says
    // "treat_keywords_as_tags"). A read never writes; the converted form is
    // stored by the publication's next save.
    QVariantList tempKeywordArray() const;
    void setTempKeywordArray(const QVariantList& array) { setTemporaryArray(ZRTempKeywordArrayKey, array); }
    QVariantList tempTagArray() const { return temporaryArray(ZRTempTagArrayKey); }
    void setTempTagArray(const QVariantList& array) { setTemporaryArray(ZRTempTagArrayKey, array); }
    QVariantList tempAnnotationArray() const { return temporaryArray(ZRTempAnnotationArrayKey); }
    void setTempAnnotationArray(const QVariantList& array) { setTemporaryArray(ZRTempAnnotationArrayKey, array); }
    QVariantList matches() const { return temporaryArray(ZRMatchesKey); }
    void setMatches(const QVariantList& array) { setTemporaryArray(ZRMatchesKey, array); }
    QVariantList updates() const { return temporaryArray(ZRUpdatesKey); }
    void setUpdates(const QVariantList& array) { setTemporaryArray(ZRUpdatesKey, array); }
    QVariantList duplicates() const { return temporaryArray(ZRDuplicatesKey); }
    void setDuplicates(const QVariantList& array) { setTemporaryArray(ZRDuplicatesKey, array); }

    // Plain keyword names as keyword dictionaries of type 99 (tags) or 0; a
    // list of dictionaries with a "name" is answered as it is; none for an
    // empty list. Throws ZRInvalidArgumentException for a list whose first
    // element is neither.
    static std::optional<QVariantList> typedTempKeywordArray(const QVariantList& array, bool defaultToTags);

    // --- Reading, archiving, pinning, printing, privacy, counters

    // read_status is not unread and the unread override is off.
    bool read() const;
    // YES: the override off, lastread_date now, read_status read. NO:
    // lastread_date and times_read cleared, read_status unread unless archived.
    void setRead(bool read);
    bool forceUnread() const;
    // A change of the override first clears the read state (setRead NO).
    void setForceUnread(bool forceUnread);
    bool archived() const { return read_status() == ZRReadStatusArchived; }
    // NO gives read when lastread_date is set, else opened.
    void setArchived(bool archived);
    bool pinned() const { return read_status() == ZRReadStatusPinned; }
    // NO gives read when lastread_date is set, else unread.
    void setPinned(bool pinned);
    bool printed() const { return printed_date().isValid(); }
    void setPrinted(bool printed);
    bool imported() const { return imported_date().isValid(); }
    // Stamps imported_date now whatever the argument.
    void setImported(bool imported);
    // times_read + 1; an unread publication becomes opened.
    void incrementTimesRead();
    void incrementTimesCited();
    bool isPrivate() const { return privacy_level() > 98; }
    bool isPublic() const { return !isPrivate(); }
    float downloadProgress() const;
    void setDownloadProgress(float progress);

    // --- Caches

    // Drops every cache of the publication and the base's.
    void clearCaches() override;
    void clearBundleCache();
    void clearPublicationsCache();
    // The people lists, ordered links and sort keys of all four roles.
    void clearAuthorsCache();
    void clearCitationsCache();
    void clearBookmarksCache();
    void clearKeywordsCache();
    // For a publication that had no people, or no keywords and tags, before:
    // the links just made for it, in their order (people role by role, from
    // the first role on), stand for reading them back.
    void cacheNewlyLinkedPeople(const QList<QList<std::shared_ptr<ZROrderedAuthor>>>& linksByRole);
    void cacheNewlyLinkedKeywords(
        const QList<std::shared_ptr<ZRKeyword>>& keywords, const QList<std::shared_ptr<ZRKeyword>>& tags);
    // The primary and supplemental files and the cached path string.
    void clearPDFCache();
    // For an imported record's copy, whose row is just being made under a new
    // uuid: no file can name it yet, so it has none until one is attached and
    // its file caches cleared, as every attaching during an import does. Not
    // for every new row: code that writes a file row for a publication
    // without clearing its caches would then miss that file.
    void cacheHavingNoFiles();
    void clearReviewsCache();
    void clearPublicationStylesCache();
    void clearIconCache();
    void clearImageTitleCache();
    // The base's external identifiers, then the ISSN and cloud-drive caches.
    void clearExternalIDCache();

    // The bookmarks are only ever given from outside.
    QList<std::shared_ptr<ZRManagedObject>> cachedBookmarks() const;
    void setCachedBookmarks(const QList<std::shared_ptr<ZRManagedObject>>& bookmarks);

    // --- Relations (cached)

    // The container of `bundle` through the publications controller; null
    // without one.
    std::shared_ptr<ZRPublicationProtocol> bundlePublication() const override;
    // The publications whose container this is (none unless it is one).
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForBundle() const override;
    // The ordered-author links of one role (0 authors, 1 editors, 2
    // photographers, 3 translators) by priority, and their authors.
    QList<std::shared_ptr<ZROrderedAuthor>> orderedAuthorArrayForType(qint64 type) const override;
    QList<std::shared_ptr<ZRAuthor>> peopleForType(qint64 type) const;
    // The same links in their light form, for code that only reads them:
    // cached with the people and cleared with them.
    QList<ZRAuthorLinkRow> authorLinksForType(qint64 type) const;
    QList<std::shared_ptr<ZRAuthor>> authors() const override { return peopleForType(0); }
    QList<std::shared_ptr<ZRKeyword>> repositoryKeywords() const override;
    QList<std::shared_ptr<ZRKeyword>> tags() const override;
    // The primary attached file, else the first one; null without one.
    std::shared_ptr<ZRManagedObject> pdf() const override;
    // Loads for every stored publication of the list what its display strings
    // read (ordered-author links and their authors, container, keywords, tags,
    // primary file) with one query per relation for the whole list (the files'
    // chunked below SQLite's limit on bound values), and fills the relation
    // caches that are still unset, exactly as the lookups one publication at
    // a time would. Links and keyword items are read as light rows: the
    // links fill authorLinksForType, not orderedAuthorArrayForType.
    static void loadRelationsOfPublications(const QList<std::shared_ptr<ZRPublication>>& publications);

    // --- What the record forms and the CSL item mapping read

    QString imported_date_string_code() const override;
    std::optional<ZRComposedDate> composedPublicationDate() const override;
    // attributed_title (the styled-text HTML subset), else title.
    ZRMutableStyledString attributedTitle() const override;
    ZRMutableStyledString attributedSubtitle() const override;
    // The container's styled title, else the own subtitle.
    ZRMutableStyledString attributedBooktitle() const override;
    // "start-end", or the one page that is set; null with neither.
    QString pages() const override;
    QString isbn() const override;
    // The first address of the user, publisher, abstract, homepage, PubMed,
    // PubMed Central and Google Scholar sources, else the first address of a
    // source outside the system's own ("com.halvorsek..."); null without.
    QString url() const override;
    // The DOI's resolver address, else the user's address.
    QString citableURLString() const override;
    QString PDFURL() const override;
    QString repositoryIDForSource(const QString& source) const override
    {
        return ZRManagedObject::repositoryIDForSource(source);
    }
    void setRepositoryIDForSource(const QString& identifier, const QString& source) override
    {
        setRepositoryID(identifier, source);
    }
    // The universal key: from the DOI when there is one (even an empty one),
    // else from the title for a periodical or website with a title or a
    // publication with reliable metadata, else from the online-service
    // identifier, else from the uuid. Fills citekey_base first when it is
    // missing. Never stored.
    QString universalCitekey() const override;
    // "<base>:<year><b..k><a..z>" from the CRC-32 of the DOI modulo 260.
    QString universalCitekeyFromDOI() const override;
    // "<base>:<year><t..w><a..z>" from the CRC-32 of canonical_title modulo 104.
    QString universalCitekeyFromTitle() const override;
    // The primary file's path when it is absolute; null otherwise.
    QString primaryFileFullPath() const override;
    // bundle_string and publication_string joined by ", " when both are set.
    QString full_publication_string() const override;
    QString canonical_abbreviation() const override;
    // The origin of the record (extensible property "ZR_Tomely_Source_Key").
    QString source() const override;
    std::shared_ptr<ZRManagedObject> newTemporaryPublication() const override;

    // --- Titles (the styled forms are the HTML subset of ZRMutableStyledString)

    // The system font at 12 points in black: what display forms of the titles
    // are laid on (ZRMutableStyledString::attributedStringWithDefaultAttributes).
    static QVariantMap defaultTextAttributes();
    // Stores the HTML in attributed_title, the plain text in title, and the
    // title's initial and canonical form; drops the image-title cache.
    void setAttributedTitle(const ZRAttributedString& title);
    void setAttributedTitle(const ZRMutableStyledString& title);
    QString htmlTitle() const { return attributed_title(); }
    void setHtmlTitle(const QString& html);
    // Blank text clears attributed_subtitle and subtitle.
    void setAttributedSubtitle(const ZRAttributedString& subtitle);
    void setAttributedSubtitle(const ZRMutableStyledString& subtitle);
    QString htmlSubtitle() const { return attributed_subtitle(); }
    void setHtmlSubtitle(const QString& html);
    // The container's title, else the own subtitle.
    QString booktitle() const;
    // With a container, retitles and saves the container; without one, keeps
    // the text (bold removed) as the own subtitle. Blank text leaves the
    // container and clears the subtitle.
    void setAttributedBooktitle(const ZRMutableStyledString& booktitle);
    void setBooktitle(const QString& booktitle);

    // --- Pages and language

    // "12--15", "123-9" (completed to 129), "1,3,7" (start 1, end "3-7"),
    // "5" (no end); null clears both pages.
    void setPages(const QString& pages);
    QString standardizedLanguage() const { return language(); }
    // The English name of a language code.
    void setStandardizedLanguage(const QString& language);

    // --- Dates

    void setComposedPublicationDate(const std::optional<ZRComposedDate>& date);
    void setPublicationDateYear(const QString& year, const QString& month, const QString& day);
    std::optional<ZRComposedDate> composedAcceptedDate() const;
    void setComposedAcceptedDate(const std::optional<ZRComposedDate>& date);
    std::optional<ZRComposedDate> composedRevisionDate() const;
    void setComposedRevisionDate(const std::optional<ZRComposedDate>& date);
    std::optional<ZRComposedDate> composedSubmissionDate() const;
    void setComposedSubmissionDate(const std::optional<ZRComposedDate>& date);
    // The date in the current locale's medium style (GMT, no time); the empty
    // text without a date.
    QString publishedDateString() const;
    QString acceptedDateString() const;
    QString revisionDateString() const;
    QString submissionDateString() const;
    // "March 2013", the year alone for a whole-year date, the full date with a
    // day; the empty text without a year.
    QString monthYearString() const;
    QString year() const;
    // A year on a publication without a date makes a date of that year.
    void setYear(const QString& year);
    // The month digits, else the fuzzy month (a season...).
    QString month() const;
    // Without a year, a month makes a date in the current year.
    void setMonth(const QString& month);
    QString day() const;
    // Only on a publication with a date.
    void setDay(const QString& day);
    // The year modulo 1000 (2013 gives "13", 2005 "5").
    QString shortyear() const;
    // The first author's surname (else "Anon.") and the year.
    QString authorYearString() const;
    QString publication_date2() const { return publication_date(); }
    // Less than two years old, in the future, or undated.
    bool isRecent() const override;

    // --- Display strings

    // The best web address (user, publisher or download address); null without.
    // The download controller answers both addresses once it is loaded (the
    // proxy rewrite, then the DOI and ISBN resolvers); until then the default
    // address is the stored one and there is no publisher address.
    QString defaultURL() const;
    QString publisherURL() const;
    bool hasURL() const { return !defaultURL().isNull(); }
    using AddressProvider = std::function<QString(const ZRPublication&)>;
    static void setAddressProviders(AddressProvider defaultURL, AddressProvider publisherURL);
    // Title, subtitle, people, abstract, publication and address, for previews.
    QString summaryString() const;
    QString facebookPostString() const;
    QString tweetString() const;
    // The resource template Data/Email.html filled with the publication's
    // texts (HTML-escaped); the empty text when the template is missing.
    QString emailBodyString() const;
    // Icon names: the type's icon, and the flagged form of it (the badge
    // "ListSC-Flagged-Template" drawn over the type's icon at (-2, 0)).
    QString icon() const { return flagged() ? flaggedIcon() : unflaggedIcon(); }
    QString unflaggedIcon() const { return iconNameForPublicationType(type()); }
    QString flaggedIcon() const;
    // The author-year label, else the title, the abbreviation or "Untitled"
    // (the label only for a publication that is not a container); cached.
    QString imageTitle() const;
    // The picture kept for the publication; for a container without one, its
    // thumbnail; else null.
    QImage image() const override;
    // The star label of a rating of 1 to 5; the empty text otherwise.
    QString imageSubtitle() const;

    // --- Container

    bool isChapter() const { return type() == ZRPublicationTypeChapter; }
    // Recompute the container string and the publication's own locator text.
    void refreshBundleString();
    void refreshPublicationString();
    // The container's abbreviation, title and initial, or those of the
    // temporary container dictionary.
    QString bundleAbbreviation() const;
    QString bundleTitle() const;
    QString bundleInitial() const;
    // Counts the container's publications that are no manuscripts and not
    // archived, stores the count and marks the publication dirty.
    void refreshPublicationCount();
    // The container's publications; none asked for while the count is 0.
    QList<std::shared_ptr<ZRPublicationProtocol>> publications() const;
    QList<std::shared_ptr<ZRAuthor>> editors() const { return peopleForType(1); }
    QList<std::shared_ptr<ZRAuthor>> photographers() const { return peopleForType(2); }
    QList<std::shared_ptr<ZRAuthor>> translators() const { return peopleForType(3); }
    QList<std::shared_ptr<ZROrderedAuthor>> orderedPhotographers() const { return orderedAuthorArrayForType(2); }

    // --- People strings

    // One person of a role: a stored author, or an author-name dictionary of
    // an unsaved publication.
    struct Person {
        std::shared_ptr<ZRAuthor> author;
        QVariantMap name;
    };
    // The stored people of the role, else the temporary list of the role.
    QList<Person> authorArrayForType(qint64 type) const;
    QVariantList temporaryAuthorArrayForType(qint64 type) const;
    // The short string ("A and B", "A et al."...) by the library's
    // "author_number" mode, and the full string with its role label.
    QString authorStringForType(qint64 type) const;
    QString fullAuthorStringForType(qint64 type) const;
    // The same two of the role's people already looked up.
    QString authorStringOf(const QList<Person>& people) const;
    QString fullAuthorStringOf(qint64 role, const QList<Person>& people) const;
    // "Edited by:", "Supervised by:"... by role, subtype and type.
    QString prefixForAuthorType(qint64 type) const;
    // The name in the library's "author_format".
    static QString preferredNameForAuthor(const Person& person);
    // Rebuilds the nine people-string columns.
    void refreshAuthorStrings();
    QString firstAuthorLastName() const;
    QString lastAuthorLastName() const;
    QString firstEditorLastName() const;
    QString firstPhotographerLastName() const;
    QString firstTranslatorLastName() const;
    QString firstAuthorInitial() const;
    // The sort key a list sorts the role (0 to 3) by, as cached: none while
    // not computed. A preload for the whole library sets them in one query.
    std::optional<QString> cachedPeopleSortKey(qint64 type) const;
    void setCachedPeopleSortKey(qint64 type, const QString& key);

    // --- Keywords, files, reviews and manuscript properties

    // Rebuilds keyword_string (sorted) and tag_string (in tag order).
    void refreshKeywordString();
    // The tags, then the repository keywords.
    QList<std::shared_ptr<ZRKeyword>> allKeywords() const;
    // Type 0 the repository keywords, any other the tags: the stored keywords,
    // or the names of the temporary list when there are none stored.
    std::variant<QList<std::shared_ptr<ZRKeyword>>, QStringList> keywordArrayForType(qint64 type) const;
    bool hasPDF() const { return pdf() != nullptr; }
    // The attached files other than the primary one, oldest first.
    QList<std::shared_ptr<ZRManagedObject>> supplementalFiles() const;
    bool hasSupplementalFiles() const { return !supplementalFiles().isEmpty(); }
    QList<std::shared_ptr<ZRManagedObject>> pdfAndSupplementalFiles() const;
    // Whether any attached file's content is being downloaded by the library's sync.
    bool isDownloadingContent() const;
    // The citation records of this publication as a manuscript, by position
    // (kept until clearCitationsCache); empty without a citations controller.
    QList<std::shared_ptr<ZRManagedObject>> citations() const;
    // The reviews of the publication, and the user's own one (null without).
    QList<std::shared_ptr<ZRManagedObject>> reviews() const;
    std::shared_ptr<ZRManagedObject> myReview() const;
    // The higher of the own review's rating and the rating column.
    qint64 myRating() const;
    // Clamped to 0..5; also rates (and saves) the own review.
    void setMyRating(qint64 rating);
    // The formatted reference of this publication, by the provider the
    // citation formatter installs; null while none is installed.
    using ReferenceStringProvider = std::function<QString(const QList<std::shared_ptr<ZRPublication>>&)>;
    static void setReferenceStringProvider(ReferenceStringProvider provider);
    QString referenceString() const;
    // The same reference as styled text; empty while no provider is installed.
    using AttributedReferenceStringProvider
        = std::function<ZRAttributedString(const QList<std::shared_ptr<ZRPublication>>&)>;
    static void setAttributedReferenceStringProvider(AttributedReferenceStringProvider provider);
    ZRAttributedString attributedReferenceString() const;
    // The citation style of a manuscript, named by the extensible property
    // "publicationStyle" and looked up once (kept until
    // clearPublicationStylesCache); none without a name or a style library.
    // Setting one stores its "stylesheet_id" when it has one, and always
    // empties the cache.
    std::shared_ptr<ZRManagedObject> publicationStyle() const;
    void setPublicationStyle(const std::shared_ptr<ZRManagedObject>& style);
    // The style library installs the look-up of a style by its identifier.
    using PublicationStyleLookup = std::function<std::shared_ptr<ZRManagedObject>(const QString& identifier)>;
    static void setPublicationStyleLookup(PublicationStyleLookup lookup);

    QString manuscriptPath() const;
    // Saves the publication unless it is temporary.
    void setManuscriptPath(const QString& path);
    QString manuscriptSourceAppPath() const;
    void setManuscriptSourceAppPath(const QString& path);
    // The application's name: the last path component without extension.
    QString manuscriptSourceApp() const;
    void setManuscriptSourceApp(const QString& path) { setManuscriptSourceAppPath(path); }
    bool hasBibliography() const;
    void setHasBibliography(bool value);
    bool isFormatted() const;
    void setFormatted(bool value);
    void setSource(const QVariant& source);
    bool googleDriveSyncDisabled() const;
    // A change clears the icon cache and posts the reload notification.
    void setGoogleDriveSyncDisabled(bool disabled);
    // The identifier is only written (as the external identifier
    // "com.google.docs.id"); it always reads as none.
    QString googleDriveIdentifier() const { return {}; }
    void setGoogleDriveIdentifier(const QString& identifier);
    QUrl googleDriveURL() const;
    void setGoogleDriveURL(const QUrl& url);
    QUrl googleDriveEditURL() const;
    void setGoogleDriveEditURL(const QUrl& url);
    QUrl googleDriveHTMLURL() const;
    void setGoogleDriveHTMLURL(const QUrl& url);
    // The names of the manual collections that hold the publication, and the
    // primary file's path (null when empty). Computed once and kept in the
    // extensible properties, which marks the publication dirty; the next save
    // writes them. The clears make the next read compute them again.
    QString collectionString() const;
    void clearCollectionString();
    QString pathString() const;
    void clearPathString();

    // --- Composed texts (never stored)

    // Title, subtitle, full author string, abstract, full publication string
    // and address, one block each: what a copy of the publication pastes.
    QString summary_string() const;
    // The formatted reference, then the notes and the annotations' texts.
    QString notes_string() const;
    // "2001 - Vol. 12, Issue 3"; "Unknown Volume" with nothing known.
    QString volume_issue_string() const;
    // The canonical text of the descriptive values, for the full-text index.
    QString metadataRepresentation() const override;
    // The stored-object description followed by the temporary values.
    QString description() const;

    // --- Identifiers and addresses
    //
    // Kept per source as sync-event records (in the temporary dictionaries
    // while the publication is unsaved); a null value removes the record.

    QString arxivid() const;
    void setArxivid(const QString& identifier);
    QString pmid() const;
    void setPmid(const QString& identifier);
    QString pmcid() const;
    void setPmcid(const QString& identifier);
    // A written ISSN (a written none too) is answered from the cache until
    // the external-identifier cache is cleared.
    QString issn() const;
    void setIssn(const QString& issn);
    // Fills the ISSN cache alone (nothing is saved); a null text caches "none".
    void setCachedIssn(const QString& issn) { storeCache(m_cachedIssn, issn.isEmpty() ? QString() : issn); }
    void setIsbn(const QString& isbn);
    // Records the download address, saves, and announces "external_urls"
    // with the download source.
    void setPDFURL(const QString& url);
    QString rss() const;
    // Only a different address is recorded; null removes it.
    void setRss(const QString& url);
    // A new address becomes the user's address; null removes the addresses of
    // the seven sources url() reads first and keeps the others.
    void setUrl(const QString& url);
    // The uuid of the record this one was imported from.
    QString imported_uuid() const;
    void setImported_uuid(const QString& uuid);

    // --- Citation keys

    // The stem of every generated key from the first author (books and
    // chapters: else the first editor), the abbreviation (periodicals) or the
    // title's first 20 characters, folded, blanks as "-", characters a key
    // cannot hold removed. Stored in citekey_base.
    void refreshCitekeyBase();
    // "<base>:<year><p..><a..>" from the last two characters of the
    // online-service identifier; no letters with a shorter identifier.
    QString universalCitekeyFromQorvaID() const;
    // "<base>:" and the first 6 bytes of the uuid in URL-safe base64.
    QString universalCitekeyFromUUID() const;
    // The stored key when it has content, else the universal key.
    QString autoCitekey() const;
    // The stored key; without one, the universal key made unique among the
    // library's keys with a letter suffix ("a", "b"... "aa"), checked and
    // stored in one write transaction, saved and announced. When 1,000
    // suffixes are taken, the universal key is answered and nothing stored.
    QString forcedCitekey();
    // "l" + the online-service identifier, else "p" + the first-generation
    // record id, else "r" + the row id, padded with "0" to 5 characters
    // ("r00042"); null without any.
    QString endnoteLabel() const;
    // "<first author's surname without accents or Anon>, <year or this
    // year>, <label>".
    QString endnoteKey() const;
    // document_number, else the row id's decimal text.
    QString autoDocumentNumber() const;

    // --- Comparison and duplicates (each ordering answers -1, 0 or 1)
    //
    // Every ordering ends in the title order, which ends in the uuids, so
    // that two different publications never compare equal and a sort is
    // stable whatever order it starts from.

    // canonical_title in file-browser order, then the uuid.
    int compare(const ZRPublication& other) const;
    // The role's sort key (the first person's name, the last one's when
    // "author_number" is 2, the empty text without people), then the
    // publication date.
    int authorCompare(const ZRPublication& other) const { return peopleCompare(other, 0); }
    int editorCompare(const ZRPublication& other) const { return peopleCompare(other, 1); }
    int photographerCompare(const ZRPublication& other) const { return peopleCompare(other, 2); }
    int translatorCompare(const ZRPublication& other) const { return peopleCompare(other, 3); }
    // Undated first, then newest first; then the title order.
    int publicationDateCompare(const ZRPublication& other) const;
    // The same by imported_date, then the publication date.
    int importedDateCompare(const ZRPublication& other) const;
    // The higher rating first, then the publication date.
    int ratingCompare(const ZRPublication& other) const;
    // Whether the two records describe the same work: decided by the DOIs
    // when both have one, by equal addresses or ISBNs, else by a score of
    // title, container, volume, issue, pages and year that must exceed 1.
    bool matchesPublication(const ZRPublication& other) const;
    // A quality above 25, or at least 3 of 15 descriptive values present.
    bool hasReliableMetadata() const;
    // Whether the list holds the publication or a copy imported from it.
    static bool containsEquivalentToPublication(
        const QList<std::shared_ptr<ZRPublication>>& publications, const ZRPublication& publication);

    // --- Dictionary representations

    // The column values (dictionaryRepresentation) with the container, the
    // people of each role, keywords, tag names, the primary file and the
    // identifier dictionaries nested, each only when it has entries, and
    // "qorva_id" when there is one.
    QVariantMap completeDictionaryRepresentation() const;
    // The stored container's complete representation, else the temporary
    // container's values (with its ISSN as "external_ids"), else empty.
    QVariantMap dictionaryBundleRepresentation() const;
    // One author dictionary per person of the role with "priority" (and
    // "primary" for a primary link); the temporary list when none is stored.
    QVariantList dictionaryAuthorsRepresentationForType(qint64 type) const;
    QVariantList dictionaryRepositoryKeywordsRepresentation() const;
    QVariantList dictionaryTagsRepresentation() const;
    // Source -> value; a later record of a source replaces an earlier one.
    QVariantMap dictionaryExternalIDsRepresentation() const;
    QVariantMap dictionaryRepositoryIDsRepresentation() const;
    QVariantMap dictionaryExternalURLsRepresentation() const;
    // The base's keys and "bundle": a representation never carries the link
    // (the complete one nests the container itself), so the table's columns
    // without "bundle" are the acceptable keys.
    QStringList unacceptableDictionaryKeys() const override;
    QStringList acceptableDictionaryKeys() const override;

    // --- Merge, temporary values, deep copy, reset

    // The 44 columns no merge writes (the base's and the publication's own:
    // user state, counters, derived strings, the container link).
    QStringList unmergableKeys() const override;
    // The base merge, then the refreshes the changed names call for (names
    // the caller put in the array before the call count too).
    using ZRManagedObject::mergeValuesFromDictionaryRepresentation;
    bool mergeValuesFromDictionaryRepresentation(
        const QVariantMap& dictionary, ZRMergePolicy policy, QStringList* changedProperties) override;
    // As the base's, with the publication's own reset for
    // ZRMergePolicyResetAndOverwrite.
    bool mergeValuesFromManagedObject(const ZRManagedObject& other, ZRMergePolicy policy, QStringList* changedProperties);
    // With `relationsFollow`, the people strings and the citekey base made
    // from them are left to the caller, who links the people and refreshes
    // them (refreshAuthorStrings) then.
    void takeValuesOfTemporaryObject(const ZRManagedObject& temporary, bool relationsFollow) override;
    // Takes the temporary relations of a dictionary (top level, else under
    // "extensible_properties"); the temporary properties are merged into the
    // existing ones.
    void setTemporaryPropertiesUsingDictionaryRepresentation(const QVariantMap& dictionary) override;
    // A temporary copy with the derived strings and the relations as
    // temporary lists; owned by the caller, never saved.
    std::shared_ptr<ZRPublication> deepTemporaryCopy() const;
    // The dictionary forms of the people and keywords written into the deep
    // copies of one batch (a search's results): a record many of them share
    // is written out once, as it was at its first use in the batch. Holds
    // the records it wrote, so no address is reused while it lives; made for
    // one batch on one thread.
    class RecordForms {
    public:
        QVariantMap formOf(const std::shared_ptr<ZRManagedObject>& record);

    private:
        QHash<const ZRManagedObject*, std::pair<std::shared_ptr<ZRManagedObject>, QVariantMap>> m_forms;
    };
    // The same, taking the forms of people and keywords from a batch's
    // forms (null: each written anew).
    std::shared_ptr<ZRPublication> deepTemporaryCopy(RecordForms* forms) const;
    // Empties everything descriptive: the mergeable columns (type and
    // subtype stay), the container link, the people, the repository keywords
    // and the identifiers, addresses and repository records. The stored
    // relations go in one transaction; only when it commits are the columns
    // emptied, so a failure leaves the publication as it was. Answers whether
    // it succeeded.
    bool reset();
    static const QStringList& propertiesRequiringPublicationStringRefresh();
    static const QStringList& propertiesRequiringBundleStringRefresh();
    static bool propertyRequiresPublicationStringRefresh(const QString& property);
    static bool propertyRequiresBundleStringRefresh(const QString& property);

    // --- Hosted files of the online service

    // The hosted address of the primary file; null without.
    QString hostedPDFURL() const;
    // The hosted addresses of the supplemental files.
    QSet<QString> hostedSupplementalFileURLs() const;
    // Before a hosted file is deleted: drops the address records that hold its
    // hosted address, remembers the address for deletion at the service,
    // saves; announces "externalURLs" in any case.
    void removeHostedPDF(const ZRManagedObject& file);
    QStringList hostedSupplementaryFileURLsToDelete() const;
    QString hostedPDFFileURLToDelete() const;
    // The service deleted the hosted copy at the address: it is no longer
    // pending. Saves.
    void didDeleteHostedFileAtURL(const QString& url);

    // --- Publication types

    static qint64 defaultPublicationType() { return ZRPublicationTypeArticle; }
    static qint64 publicationTypeForPublicationSubtype(qint64 subtype) { return subtype / 100 * 100; }
    static bool isValidPublicationType(qint64 type);
    static bool isValidPublicationSubtype(qint64 subtype);
    static QString entityForPublicationType(qint64 type);
    static QString entityDisplayNameForPublicationType(qint64 type);
    static QString entityDisplayPluralNameForPublicationType(qint64 type);
    static qint64 defaultSubtypeForPublicationType(qint64 type);
    static QString iconNameForPublicationType(qint64 type);
    static QString entityDisplayNameForPublicationSubtype(qint64 subtype);
    static QString entityDisplayPluralNameForPublicationSubtype(qint64 subtype);
    static QString iconNameForPublicationSubtype(qint64 subtype);
    static qint64 bundleSubtypeForPublicationSubtype(qint64 subtype);
    static QString bundleDisplayNameForPublicationSubtype(qint64 subtype);
    static qint64 publicationSubtypeForBundleSubtype(qint64 bundleSubtype);
    static QString publicationDisplayNameForBundleSubtype(qint64 bundleSubtype);
    static qint64 defaultPrivacyLevelForPublicationSubtype(qint64 subtype);
    // -999 to 0: the containers and the book, which holds chapters.
    static bool isBundleSubtype(qint64 subtype) { return subtype >= -999 && subtype <= 0; }
    static double qualityScoreForMetadataQualityLevel(qint64 level);
    // The subtype a web address's host suggests (403, a website article,
    // when none does), and the kind ("Tweet", "Wikipedia Entry") or null.
    static qint64 publicationSubtypeFromURL(const QUrl& url);
    static QString publicationKindFromURL(const QUrl& url);
    // Recognises a genre phrase (a catalogue's publication type, MEDLINE
    // style): sets the publication's kind, type and subtype as the phrase
    // says and answers the subtype; 999 and nothing changed when no rule
    // holds. `publication` may be null.
    static qint64 publicationSubtypeFromString(const QString& genre, ZRPublication* publication);

protected:
    void awakeFromInsert() override;
    void willSave() override;
    void _clearCaches() override;
    bool isScalarColumn(const QString& key) const override;
    // searchresult (see columnValueForKey); number columns are boxed by
    // savedSlotValue.
    bool savesColumnThroughHook(const QString& key) const override;
    QVariant savedSlotValue(int index, QVariant stored) const override;

private:
    // The derived strings the merged names call for; the people strings and
    // the citekey base only when asked.
    void refreshAfterMerge(const QStringList& names, bool peopleStrings);
    // Column access through the typed storage.
    QString textColumn(const QString& key) const { return zr::model::textColumn(*this, key); }
    void setTextColumn(const QString& key, const QString& value) { zr::model::setTextColumn(*this, key, value); }
    QDateTime dateColumn(const QString& key) const { return zr::model::dateColumn(*this, key); }
    void setDateColumn(const QString& key, const QDateTime& value) { zr::model::setDateColumn(*this, key, value); }
    qint32 int32Column(const QString& key) const { return zr::model::int32Column(*this, key); }
    void setInt32Column(const QString& key, qint32 value) { zr::model::setInt32Column(*this, key, value); }
    qint64 int64Column(const QString& key) const { return zr::model::int64Column(*this, key); }
    void setInt64Column(const QString& key, qint64 value) { zr::model::setInt64Column(*this, key, value); }
    quint64 uint64Column(const QString& key) const { return zr::model::uint64Column(*this, key); }
    void setUInt64Column(const QString& key, quint64 value) { zr::model::setUInt64Column(*this, key, value); }
    double doubleColumn(const QString& key) const { return zr::model::doubleColumn(*this, key); }
    void setDoubleColumn(const QString& key, double value) { zr::model::setDoubleColumn(*this, key, value); }

    // The derived text column's value; when it is null, `compute` gives the
    // value (null: none yet), which is stored in the column. The refreshing
    // form runs `refresh`, which writes the column, and reads it again.
    QString selfFillingColumn(const QString& key, QString (ZRPublication::*compute)() const) const;
    QString refreshingColumn(const QString& key, void (ZRPublication::*refresh)()) const;
    QString computedAttributedTitle() const;
    QString computedAttributedSubtitle() const;
    QString computedInitial() const;
    QString computedCanonicalTitle() const;
    QString computedAuthorYearString() const;
    QString bundleValue(const QString& key) const;
    std::optional<ZRComposedDate> composedDateOfColumn(const QString& key) const;
    void setComposedDateOfColumn(const QString& key, const std::optional<ZRComposedDate>& date);
    QString dateStringOfColumn(const QString& key) const;
    QString surnameOfFirstPersonOfType(qint64 type) const;
    static QList<ZRAuthorLinkRow> lightLinks(const QList<std::shared_ptr<ZROrderedAuthor>>& links);
    int peopleCompare(const ZRPublication& other, qint64 type) const;
    QString peopleSortKey(qint64 type) const;
    QString universalCitekeyWithSuffix(const QString& suffix) const;
    bool removeRelations(ZRPersistentStoreCoordinator* coordinator);
    QUrl googleDriveURLOfSource(const std::optional<QString>& slot, const QString& source) const;
    void setGoogleDriveURLOfSource(std::optional<QString>& slot, const QUrl& url, const QString& source);
    QString extensibleText(const QString& key) const;
    bool extensibleBool(const QString& key) const;

    QVariantList temporaryArray(const QString& key) const;
    void setTemporaryArray(const QString& key, const QVariantList& array);
    // The keyword list as stored, and its typed form when it needs converting.
    std::optional<QVariantList> convertedTempKeywordArray() const;

    // Rows of another table that point at this publication, as objects.
    QList<std::shared_ptr<ZRManagedObject>> relatedObjects(
        const QString& entity, const QString& criterium, const QVariantList& values, const QString& order) const;
    QList<std::shared_ptr<ZRKeyword>> keywordsOfItemType(qint64 type) const;

    // Runs a worker that empties caches on the class's sync queue.
    void clearOnSyncQueue(void (ZRPublication::*worker)());
    void _clearBundleCache();
    void _clearPublicationsCache();
    void _clearAuthorsCache();
    void _clearCitationsCache();
    void _clearBookmarksCache();
    void _clearKeywordsCache();
    void _clearPDFCache();
    void _clearReviewsCache();
    void _clearPublicationStylesCache();
    void _clearIconCache();
    void _clearImageTitleCache();
    void _clearPublicationExternalIDCache();

    // A fill stores its result only when no clear ran since it began.
    template <typename T> void fillCache(std::optional<T>& slot, quint64 generation, const T& value) const
    {
        const std::lock_guard lock(m_cacheLock);
        if (generation == m_cacheGeneration && !slot)
            slot = value;
    }
    // Empties the slots and makes every fill that began before it store nothing.
    template <typename... Caches> void clearCacheSlots(Caches&... caches)
    {
        const std::lock_guard lock(m_cacheLock);
        ++m_cacheGeneration;
        (caches.reset(), ...);
    }
    // A slot written by a setter, whatever a running fill finds later.
    template <typename T> void storeCache(std::optional<T>& slot, const T& value) const
    {
        const std::lock_guard lock(m_cacheLock);
        ++m_cacheGeneration;
        slot = value;
    }
    template <typename T> std::optional<T> cached(const std::optional<T>& slot, quint64* generation) const
    {
        const std::lock_guard lock(m_cacheLock);
        *generation = m_cacheGeneration;
        return slot;
    }

    static constexpr int roleCount = 4;

    // Instance state, never saved.
    std::atomic<bool> m_forceUnread{false};
    std::atomic<float> m_downloadProgress{0.0F};

    // Caches, under m_cacheLock. A slot holding a null pointer or a null text
    // means "looked up, none".
    mutable std::mutex m_cacheLock;
    mutable quint64 m_cacheGeneration = 0;
    mutable std::optional<std::shared_ptr<ZRPublicationProtocol>> m_cachedBundle;
    mutable std::optional<QList<std::shared_ptr<ZRPublicationProtocol>>> m_cachedPublications;
    mutable std::array<std::optional<QList<std::shared_ptr<ZRAuthor>>>, roleCount> m_cachedPeople;
    mutable std::array<std::optional<QList<std::shared_ptr<ZROrderedAuthor>>>, roleCount> m_cachedOrderedPeople;
    mutable std::array<std::optional<QList<ZRAuthorLinkRow>>, roleCount> m_cachedAuthorLinks;
    mutable std::array<std::optional<QString>, roleCount> m_cachedPeopleSortStrings;
    mutable std::optional<QList<std::shared_ptr<ZRManagedObject>>> m_cachedCitations;
    mutable std::optional<QList<std::shared_ptr<ZRManagedObject>>> m_cachedBookmarks;
    mutable std::optional<QList<std::shared_ptr<ZRKeyword>>> m_cachedKeywords;
    mutable std::optional<QList<std::shared_ptr<ZRKeyword>>> m_cachedTags;
    mutable std::optional<std::shared_ptr<ZRManagedObject>> m_cachedPDF;
    mutable std::optional<QList<std::shared_ptr<ZRManagedObject>>> m_cachedSupplementalFiles;
    mutable std::optional<QList<std::shared_ptr<ZRManagedObject>>> m_cachedReviews;
    mutable std::optional<std::shared_ptr<ZRManagedObject>> m_cachedMyReview;
    mutable std::optional<std::shared_ptr<ZRManagedObject>> m_cachedPublicationStyle;
    mutable std::optional<QString> m_cachedFlaggedIcon;
    mutable std::optional<QString> m_cachedImageTitle;
    mutable std::optional<QString> m_cachedIssn;
    mutable std::optional<QString> m_cachedGoogleDriveIdentifier;
    mutable std::optional<QString> m_cachedGoogleDriveURL;
    mutable std::optional<QString> m_cachedGoogleDriveEditURL;
    mutable std::optional<QString> m_cachedGoogleDriveHTMLURL;
};
