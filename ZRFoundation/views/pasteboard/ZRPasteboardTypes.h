#pragma once

#include <QString>

// The pasteboard type names this system offers and reads. They are the names
// other programs see (X11 clipboard targets, drag formats) and must stay as
// they are.

// Publications, authors, attached files: the system's own form of the objects
// (their identifiers in a keyed archive), which the library window and the
// companion read back.
inline const QString ZRPublicationPasteboardType = QStringLiteral("ZRPublication_PasteboardType");
// Cite keys as text, each in the form "{key} ", read by the cite-key text view.
inline const QString ZRCiteKeyPasteboardType = QStringLiteral("com.halvorsek.tomely3.pasteboard.citekey");
inline const QString ZRAuthorPasteboardType = QStringLiteral("ZRAuthor_PasteboardType");
inline const QString ZRPDFPasteboardType = QStringLiteral("ZRPDF_PasteboardType");
inline const QString ZRCollectionPasteboardType = QStringLiteral("ZRCollection_PasteboardType");
inline const QString ZRReviewPasteboardType = QStringLiteral("ZRReview_PasteboardType");
inline const QString ZRAnnotationPasteboardType = QStringLiteral("ZRAnnotation_PasteboardType");
// Tokens of the folder-naming and file-naming syntaxes.
inline const QString ZRSubdirectoryTokenPasteboardType = QStringLiteral("ZR_SubdirectoryToken_PasteboardType");
inline const QString ZRFilenameTokenPasteboardType = QStringLiteral("ZR_FilenameToken_PasteboardType");
// An XML property list holding an array of the identifiers of item views
// being rearranged by drag.
inline const QString ZRDraggableViewIdentifiersPlistPasteboardType
    = QStringLiteral("com.halvorsek.ZRDraggableViewIdentifiersPlistPasteboardType");
inline const QString ZRKeywordPasteboardType = QStringLiteral("ZRKeyword_PasteboardType");
// Stored objects of any entity.
inline const QString ZRManagedObjectPasteboardType = QStringLiteral("ZRManagedObject_PasteboardType");
// The uuids of dragged authors (the authors picker).
inline const QString ZRAuthorUUIDArrayPasteboardType = QStringLiteral("com.halvorsek.ZRAuthorUUIDArray");
// Authors, and sources, dragged onto each other to merge.
inline const QString ZRAuthorMergePasteboardType = QStringLiteral("ZRAuthor_Merge_PasteboardType");
inline const QString ZRSourceMergePasteboardType = QStringLiteral("ZRSource_Merge_PasteboardType");
