#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The domain of the Drive link's own errors (codes 0 to 4); an answer the
// link cannot read is code 2.
inline const QString ZRGoogleServiceErrorDomain = QStringLiteral("com.google.service.client");
inline constexpr qint64 ZRGoogleServiceErrorUnreadableAnswer = 2;

// The Drive types of entries the link tells apart.
inline const QString ZRGoogleDriveFolderMIMEType = QStringLiteral("application/vnd.google-apps.folder");
inline const QString ZRGoogleDriveDocumentMIMEType = QStringLiteral("application/vnd.google-apps.document");
inline const QString ZRGoogleDriveSpreadsheetMIMEType = QStringLiteral("application/vnd.google-apps.spreadsheet");
inline const QString ZRGoogleDrivePresentationMIMEType = QStringLiteral("application/vnd.google-apps.presentation");
inline const QString ZRGoogleDrivePDFMIMEType = QStringLiteral("application/pdf");
// A file Drive keeps as it was sent.
inline const QString ZRGoogleDriveGenericFileMIMEType = QStringLiteral("application/octet-stream");

// One document or folder of the user's Drive, as the files resource of the
// Drive REST API (v3) describes it. `version` is the entity tag and
// `modifiedTime` the change stamp of the entry.
struct ZRGoogleDriveEntry {
    QString identifier;
    QString title;
    QString mimeType;
    QUrl thumbnailLink;
    QUrl webViewLink;
    QString description;
    QString version;
    QString modifiedTime;
    QStringList parents;
    // The API the entry was read from; its own address there is selfLink().
    QUrl apiBase;

    bool isFolder() const { return mimeType == ZRGoogleDriveFolderMIMEType; }
    // The entry's own address at the API; none for an unsent entry.
    QUrl selfLink() const;
    // The page that shows the document.
    QUrl htmlLink() const { return webViewLink; }
    // Drive edits a document on the page that shows it.
    QUrl editLink() const { return webViewLink; }
    // The entity tag as text (the file's version).
    QString etag() const { return version; }
    QString changestamp() const { return modifiedTime; }

    bool operator==(const ZRGoogleDriveEntry& other) const = default;

    // Sets the title from the publication's, nothing else (an unsent entry
    // for an upload or an update).
    void setTitle(const QString& text) { title = text; }
};

// An ordered list of entries: one answer of a list request, all its pages.
struct ZRGoogleDriveFeed {
    QList<ZRGoogleDriveEntry> entries;
    // Of a changes answer: where the next changes request starts.
    QString newStartPageToken;
};

// The account metadata ("about" resource): the fields the link reads.
struct ZRGoogleDriveMetadata {
    QString userName;
    QString emailAddress;
    qint64 storageLimit = -1;
    qint64 storageUsage = -1;
};

namespace zr::drive {

// The fields every list request asks for.
QString listFields();
QString entryFields();

// A text as a string literal of the Drive query language: between single
// quotes, with backslashes and single quotes escaped.
QString quotedQueryLiteral(const QString& text);
// "'<id>' in parents and trashed = false".
QString folderContentsQuery(const QString& folderIdentifier);
// "fullText contains '<text>' and mimeType != '<folder>' and trashed = false".
QString fullTextQuery(const QString& text);

// How deep a Drive answer may nest.
inline constexpr int maximumAnswerDepth = 32;
// Whether no object or array of the JSON text lies deeper than `limit`
// (brackets inside strings do not count); read before the text is parsed.
bool jsonNestingIsWithin(const QByteArray& text, int limit);

// One page of a files or changes list: its entries, and the token of the next
// page when there is one. Fails (domain "com.google.service.client", code 2)
// on an answer that is no JSON object, nests too deep or lacks its list.
struct ZRGoogleDriveListPage {
    QList<ZRGoogleDriveEntry> entries;
    QString nextPageToken;
    QString newStartPageToken;
};
std::optional<ZRGoogleDriveListPage> readFilesPage(const QByteArray& body, const QUrl& apiBase, ZRError* error);
std::optional<ZRGoogleDriveListPage> readChangesPage(const QByteArray& body, const QUrl& apiBase, ZRError* error);
std::optional<ZRGoogleDriveMetadata> readAbout(const QByteArray& body, ZRError* error);
// One files resource; an entry without an identifier is none.
std::optional<ZRGoogleDriveEntry> entryFromJSON(const QJsonObject& object, const QUrl& apiBase);
// "files/<id>" below the API base.
QUrl fileURL(const QUrl& apiBase, const QString& identifier);

} // namespace zr::drive
