/*
 * Turns a list of publications into clipboard contents in one of seven formats and puts them on a
 * pasteboard. The chosen kind decides how an in-memory list of typed byte entries is filled: plain
 * text from a formatter, file URIs, or the managed objects' own representation with a text
 * fallback. The pasteboard is touched once, at the very end, and not at all when the list stays
 * empty. A caller with a stored preference number first maps it to a kind and then passes that
 * kind on.
 */
#include "Quotiva/Sources/ZRPublicationPasteboardWriter.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/pasteboard/ZRPasteboard.h"

#include <QFileInfo>
#include <QUrl>

namespace {

QStringList universalCitekeysOf(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    QStringList keys;
    for (const auto& publication : publications)
        keys.append(publication->universalCitekey());
    return keys;
}

// Without a given style the shared controller's default is used; if that is missing too the result
// is empty, which the caller treats as no text to write.
QString referenceListOf(
    const QList<std::shared_ptr<ZRPublication>>& publications, std::shared_ptr<ZRPublicationStyle> style)
{
    if (!style)
        style = ZRPublicationStylesController::sharedPublicationStylesController()->defaultPublicationStyle();
    if (!style)
        return {};
    const auto formatter = ZRCitationFormatter::formatterWithPublicationStyle(style);
    ZRCitationFormatter::PublicationList cited;
    for (const auto& publication : publications)
        cited.append(publication);
    return formatter->styledBibliographyForPublications(cited).string();
}

} // namespace

ZRPublicationPasteboardKind ZRPublicationPasteboardKindForPreference(qint64 preference)
{
    // Only 0 to 5 may be cast straight to the enum. Anything else, such as -1 or 42, takes the
    // full representation.
    if (preference >= 0 && preference <= 5)
        return ZRPublicationPasteboardKind(preference);
    return ZRPublicationPasteboardKind::representation;
}

bool ZRWritePublicationsToPasteboard(ZRPasteboard& pasteboard, ZRPublicationPasteboardKind kind,
    const QList<std::shared_ptr<ZRPublication>>& publications, const std::shared_ptr<ZRPublicationStyle>& style)
{
    if (publications.isEmpty())
        return false;
    ZRPasteboardRepresentation contents;
    // Skips empty text, so a formatter that yields nothing leaves the list empty and the early
    // return before setContents still applies.
    const auto text = [&contents](const QString& plain) {
        if (!plain.isEmpty())
            contents.append({ZRPasteboard::plainTextType, plain.toUtf8()});
    };
    switch (kind) {
    case ZRPublicationPasteboardKind::references:
        text(referenceListOf(publications, style));
        break;
    case ZRPublicationPasteboardKind::titles: {
        QStringList titles;
        for (const auto& publication : publications)
            titles.append(publication->title());
        text(titles.join(QLatin1Char('\n')));
        break;
    }
    case ZRPublicationPasteboardKind::formattedCitekeys:
        text(ZRCitekeyFormatter::bibtexCitekeyFormatter().formattedCitekeyWithCitekeys(universalCitekeysOf(publications)));
        break;
    case ZRPublicationPasteboardKind::endnoteCitation:
        text(ZRCitekeyFormatter::endnoteCitekeyFormatter().formattedCitekeyWithCitekeys(universalCitekeysOf(publications)));
        break;
    case ZRPublicationPasteboardKind::pdfs: {
        QStringList uris;
        QStringList paths;
        for (const auto& publication : publications) {
            const auto file = std::dynamic_pointer_cast<ZRPDF>(publication->pdf());
            const QString path = file ? file->full_path() : QString();
            // A publication without a PDF, or whose file is not on disk, is left out while the
            // others are still copied.
            if (!path.isEmpty() && QFileInfo(path).isFile()) {
                uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
                paths.append(path);
            }
        }
        if (!uris.isEmpty()) {
            // In text/uri-list each line ends in CRLF, the last one included, hence the extra one
            // after the join. Two files give "uri1\r\nuri2\r\n". The text entry beside it carries
            // the plain paths, one per line.
            contents.append({QStringLiteral("text/uri-list"), (uris.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()});
            text(paths.join(QLatin1Char('\n')));
        }
        break;
    }
    case ZRPublicationPasteboardKind::quotivaCitation:
        text(ZRCitekeyFormatter::tomelyCitekeyFormatter().formattedCitekeyWithCitekeys(universalCitekeysOf(publications)));
        break;
    case ZRPublicationPasteboardKind::representation: {
        QList<std::shared_ptr<ZRManagedObject>> objects;
        for (const auto& publication : publications)
            objects.append(publication);
        // This entry is added even when the reference list comes out empty, so this kind writes
        // something for any non-empty list.
        contents.append({ZRPublicationsPasteboardType, ZRManagedObject::pasteboardRepresentationForManagedObjects(objects)});
        text(referenceListOf(publications, style));
        break;
    }
    }
    // Returning before setContents leaves whatever the pasteboard held before in place.
    if (contents.isEmpty())
        return false;
    pasteboard.setContents(contents);
    return true;
}
