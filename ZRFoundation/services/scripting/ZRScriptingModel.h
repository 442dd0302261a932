#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class ZRAnnotation;
class ZRAuthor;
class ZRCollection;
class ZRManagedObject;
class ZRPDF;
class ZRPublication;
class ZRPublicationProtocol;

// What the library's objects answer to scripts: the element key each is
// found under, and the properties of each class, computed from the object on
// every request. Main thread.
namespace zr::scripting {

// The element key of the application under which the object is found by its
// uuid: "allPublications", "allAuthors", "allKeywords",
// "allManualCollections", "allSmartCollections", "allHighlightAnnotations",
// "allNoteAnnotations", "allInkAnnotations", "allPrimaryFiles",
// "allSupplementalFiles"; empty for any other object (a collection that is
// neither manual nor smart among them).
QString elementKeyForObject(const ZRManagedObject& object);
// Every element key, in that order.
const QStringList& elementKeys();

// --- Annotations
QString fullStringRepresentation(ZRAnnotation& annotation);
qint64 relativePageNumber(const ZRAnnotation& annotation);
qint64 logicalPageNumber(ZRAnnotation& annotation);
qint32 annotationColor(const ZRAnnotation& annotation);
// A colour the annotation's class offers is stored as it is; any other is
// stored as 1, and a class that offers none always stores 0.
void setAnnotationColor(ZRAnnotation& annotation, qint32 color);

// --- Authors
QList<std::shared_ptr<ZRPublicationProtocol>> authoredPublications(const std::shared_ptr<ZRAuthor>& author);
QList<std::shared_ptr<ZRPublicationProtocol>> editedPublications(const std::shared_ptr<ZRAuthor>& author);

// --- Publications
QString plainTitle(const ZRPublication& publication);
void setPlainTitle(ZRPublication& publication, const QString& title);
QString plainSubtitle(const ZRPublication& publication);
void setPlainSubtitle(ZRPublication& publication, const QString& subtitle);
QString authorNames(const ZRPublication& publication);
void setAuthorNames(const std::shared_ptr<ZRPublication>& publication, const QString& names);
QString editorNames(const ZRPublication& publication);
void setEditorNames(const std::shared_ptr<ZRPublication>& publication, const QString& names);
QString defaultURLString(const ZRPublication& publication);
void setDefaultURLString(ZRPublication& publication, const QString& address);
QString bibTeXString(const std::shared_ptr<ZRPublication>& publication);
bool hasCustomCitekey(const ZRPublication& publication);
QString effectiveCitekey(const ZRPublication& publication);
void setEffectiveCitekey(ZRPublication& publication, const QString& citekey);
QList<std::shared_ptr<ZRCollection>> manualCollections(const std::shared_ptr<ZRPublication>& publication);

// --- Collections
// A smart collection that is still processing and has nothing yet is given
// the main loop until it is done, at most `limit`; then what it has.
QList<std::shared_ptr<ZRPublicationProtocol>> allPublications(
    const std::shared_ptr<ZRCollection>& collection, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Null for a top-level user collection (its parent is the divider).
std::shared_ptr<ZRCollection> parentNonDividerCollection(const std::shared_ptr<ZRCollection>& collection);
QString collectionName(const ZRCollection& collection);
void setCollectionName(const std::shared_ptr<ZRCollection>& collection, const QString& name);

// --- Files
QString fileNameOnDisk(const ZRPDF& file);
QString formattedFileName(const ZRPDF& file);
QString virtualASCIIFileName(const ZRPDF& file);
// Null when the organised file tree gives the file no sub-path.
QString virtualASCIISubdirectoryPath(const ZRPDF& file);
// The file inside "Library/All Publications" of the mounted library volume;
// empty without a sub-path or a file name.
QString absolutePathOnVirtualDisk(const ZRPDF& file, const QString& mountPoint);
QString absolutePathOnVirtualDisk(const ZRPDF& file);

// --- The Inkwright record
QVariantMap scriptingInkwrightRepresentation(const ZRManagedObject& object);
// Human-readable JSON with sorted keys; none (logged) when it cannot be written.
std::optional<QString> scriptingInkwrightJSONRepresentation(const ZRManagedObject& object);

} // namespace zr::scripting
