#pragma once

#include <QList>
#include <QString>

#include <memory>

class ZRPasteboard;
class ZRPublication;
class ZRPublicationStyle;

// What a copy of publications puts on a pasteboard, by the library's
// "dragged_publications_preference": 0 a formatted reference list, 1 the
// titles, 2 formatted cite keys, 3 an EndNote citation, 4 the PDF files,
// 5 the companion's own citation; any other value the full representation.
enum class ZRPublicationPasteboardKind {
    references = 0,
    titles = 1,
    formattedCitekeys = 2,
    endnoteCitation = 3,
    pdfs = 4,
    quotivaCitation = 5,
    representation = 6,
};

ZRPublicationPasteboardKind ZRPublicationPasteboardKindForPreference(qint64 preference);

// The type of the full representation: the publications' identifiers in
// the keyed-archive form other desktop programs read.
inline const QString ZRPublicationsPasteboardType = QStringLiteral("application/x-tomely-publications");

// Replaces the pasteboard's contents by the publications in that kind; the
// formatted kinds use `style` (the library's default style when none).
// Answers whether anything was written (nothing is for an empty result:
// no publications, no PDF on disk).
bool ZRWritePublicationsToPasteboard(ZRPasteboard& pasteboard, ZRPublicationPasteboardKind kind,
    const QList<std::shared_ptr<ZRPublication>>& publications, const std::shared_ptr<ZRPublicationStyle>& style = {});
