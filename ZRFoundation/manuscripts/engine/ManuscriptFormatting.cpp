// Formatting a manuscript whose document keeps citation metadata, in place:
// every citation field or note shows its formatted citation (its citation
// XML stays), the bibliography field the bibliography; citations move
// between the text and notes when the style's kind asks for it. Documents
// without metadata get a formatted copy instead. Unformatting puts the cite
// tags back, and the note switch turns footnotes into endnotes or back.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>

namespace {

using namespace std::chrono_literals;

QString formattingText(const char* text)
{
    return QCoreApplication::translate("ZRAppHandler", text);
}

// Temporary citations do not count, so the formatting and switching loops leave their records as
// they are.
bool isCitationRecord(const ZRManuscriptScanRecord& record)
{
    return record.citation && !record.citation->temporary();
}

// The field is required as well as the bibliography flag, because callers pass it straight to
// setTextForItem.
bool isBibliographyRecord(const ZRManuscriptScanRecord& record)
{
    return record.bibliography && record.metadataItem;
}

// Drops line feeds, carriage returns and the Unicode line and paragraph separators, so that two
// texts differing only in their line ends compare as equal: "A", CR, LF, "B" and "A", U+2029, "B"
// both become "AB".
QString withoutNewlines(QString text)
{
    text.remove(u'\n');
    text.remove(u'\r');
    text.remove(QChar(0x2028));
    text.remove(QChar(0x2029));
    return text;
}

ZRMutableStyledString plainStyledText(const QString& text)
{
    ZRMutableStyledString styled;
    styled.appendString(text);
    return styled;
}

// What a citation that formats to nothing shows: what it showed, marked once.
const QString emptyCitationMark = QStringLiteral("-CITATION_IS_EMPTY");

// Repeated formatting must not pile up marks: "[1]" becomes "[1]-CITATION_IS_EMPTY", and a second
// run finds the ending and returns the same text.
QString markedEmpty(const QString& shown)
{
    return shown.endsWith(emptyCitationMark) ? shown : shown + emptyCitationMark;
}

ZRMutableStyledString textOrMarkedEmpty(const std::optional<ZRMutableStyledString>& formatted, const QString& shown)
{
    return formatted && !formatted->string().isEmpty() ? *formatted : plainStyledText(markedEmpty(shown));
}

} // namespace

// Sets the flag on the manuscript's record, if there is one, and stores it unless the record is
// temporary.
void ZRAppHandler::setManuscriptFormatted(bool formatted)
{
    const auto record = manuscript();
    if (!record)
        return;
    record->setFormatted(formatted);
    if (!record->temporary())
        record->save();
}

bool ZRAppHandler::formatManuscript()
{
    Operation operation;
    operation.name = QStringLiteral("formatManuscript");
    operation.statusText = formattingText("Formatting manuscript...");
    operation.work = [](ZRAppHandler& handler) { handler.formatManuscriptInSecondaryThread(); };
    return startManuscriptModification(std::move(operation));
}

// Picks the route from two facts: where the citations are now (format 22 or 23 means notes) and
// where the style wants them (a subtype other than 0 means notes). If both agree, the fields are
// formatted in place; if not, the citations are moved. Format 21 with a style of subtype 0 stays
// in the text, while 21 with a note style becomes footnotes.
void ZRAppHandler::formatManuscriptInSecondaryThread()
{
    setModificationStatusString(formattingText("Formatting manuscript..."));
    willFormatManuscript();
    setManuscriptFormatted(true);
    if (supportsInsertionOfMetadata()) {
        const quint32 format = manuscriptCitekeyFormat();
        const bool inNotes = format == 22 || format == 23;
        const auto style = manuscriptStyle();
        // Without a style the manuscript is handled as one with in-text citations.
        const bool noteStyle = style && style->subtype() != 0;
        if (!inNotes && !noteStyle) {
            formatManuscriptBasedOnMetadata();
        } else if (inNotes && noteStyle) {
            formatManuscriptBasedOnCitenotes();
        } else if (inNotes) {
            // The new format is stored before the citations move, so the old one has to be passed
            // along: the switch needs it to scan for the right kind of note.
            setManuscriptCitekeyFormat(21);
            switchToIntextFromCitekeyFormat(format);
        } else {
            // Moving out of the text leads to footnotes here; endnotes are reached through
            // toggleCitenotes.
            setManuscriptCitekeyFormat(22);
            switchFromIntextToCitekeyFormat(22);
        }
    } else if (manuscriptIsPlainText()) {
        formatManuscriptAsPlainText();
    } else if (manuscriptIsRTF()) {
        formatManuscriptAsRTF();
    } else if (manuscriptIsRTFD()) {
        formatManuscriptAsRTFD();
    } else {
        formatManuscriptBasedOnCitationTags();
    }
    // Reached also when a route gave up after a failed scan or a cancel, since the routes report
    // nothing back.
    didFormatManuscript();
}

std::optional<ZRManuscriptScan> ZRAppHandler::scanForFormatting(bool includePlainTextCitekeys, bool repair)
{
    setModificationStatusString(formattingText("Scanning manuscript..."));
    std::optional<ZRManuscriptScan> scan
        = refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(includePlainTextCitekeys);
    if (!scan && repair) {
        fixMetadataItems();
        setModificationStatusString(formattingText("Scanning manuscript again..."));
        scan = refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(includePlainTextCitekeys);
        if (!scan) {
            setModificationStatusString(formattingText("Inconsistent citation layout detected"));
            // Holds the worker for two seconds so that the message can be read before a later
            // status replaces it.
            clock()->sleepFor(2s);
        }
    } else if (!scan) {
        setModificationStatusString(formattingText("Error scanning"));
        clock()->sleepFor(2s);
    }
    return scan;
}

// Brings each citation field up to date, turns typed tags into fields and makes sure the document
// ends up with a bibliography. A field whose text is already right is not written again.
void ZRAppHandler::formatManuscriptBasedOnMetadata()
{
    const std::optional<ZRManuscriptScan> scan = scanForFormatting(true, true);
    if (!scan)
        return;
    const auto formatter
        = ZRCitationFormatter::formatterWithPublicationStyle(manuscriptStyle(), libraryCitationsController());
    // Counts every scan record, the bibliography included, so the progress shown is approximate:
    // five records with one bibliography among them end at 4/5.
    qsizetype total = scan->size();
    setModificationStatusString(formattingText("Preparing bibliography..."));
    const ZRMutableStyledString bibliography = formatter->styledBibliographyForManuscript(manuscript());
    bool bibliographySeen = false;
    qsizetype n = 0;
    // Runs from the last record to the first because tag ranges were taken before any change. With
    // tags at 10 and 50, replacing the one at 50 first leaves 10 valid; the other way round, a
    // text 4 characters longer would move the second tag to 54.
    for (auto it = scan->crbegin(); it != scan->crend(); ++it) {
        if (shouldCancel())
            return;
        const ZRManuscriptScanRecord& record = *it;
        if (!isCitationRecord(record)) {
            if (isBibliographyRecord(record)) {
                setModificationStatusString(formattingText("Formatting bibliography..."));
                // Line ends are ignored in this comparison, so a bibliography that differs only in
                // them is left alone. A record without visible text counts as empty.
                if (withoutNewlines(record.visibleString.value_or(QString())) != withoutNewlines(bibliography.string()))
                    setTextForItem(bibliography, record.metadataItem);
                bibliographySeen = true;
            }
            continue;
        }
        if (++n > total)
            total = n;
        setModificationStatusString(formattingText("Formatting citation %1/%2...").arg(n).arg(total));
        const std::optional<ZRMutableStyledString> formatted = formatter->styledCitationForCitation(record.citation);
        if (record.metadataItem) {
            // Uses the text found by the scan and falls back on what the document shows for the
            // field. It serves both as the comparison value and as the base of the empty mark.
            const QString shown = record.visibleString.value_or(visibleStringForItem(record.metadataItem));
            const ZRMutableStyledString text = textOrMarkedEmpty(formatted, shown);
            // A failed write is tried once more with the same text; the second result is not
            // looked at, and the loop goes on.
            if (shown != text.string() && !setTextForItem(text, record.metadataItem))
                setTextForItem(text, record.metadataItem);
        } else if (record.citeGroup && record.citeGroup->tagRange().length > 0) {
            // A tag typed among the fields becomes a field; one whose citation
            // formats to nothing shows the tag with the mark.
            const ZRCiteRange range = record.citeGroup->tagRange();
            ZRMutableStyledString text;
            if (formatted && !formatted->string().isEmpty()) {
                text = *formatted;
            } else {
                // The tag's range counts from the start of the text it stands in, so the source
                // has to be the container's text for a tag in a container and the main text
                // otherwise. If that text can't be read, the tag is empty and only the mark is
                // shown.
                const std::optional<QString> source
                    = record.containerItem ? plainTextStringForContainer(record.containerItem) : manuscriptString();
                const QString tag
                    = source ? source->mid(qsizetype(range.location), qsizetype(range.length)) : QString();
                text = plainStyledText(markedEmpty(tag));
            }
            // The citation's XML goes in together with the visible text, which is what makes the
            // typed tag a field.
            const QString xml = citationXMLString(record.citation);
            if (record.containerItem)
                replaceRangeInContainer(range, record.containerItem, text, xml);
            else
                replaceRangeInMainText(range, text, xml);
        }
    }
    // No bibliography field was met, so one is added at the end, set off by two line feeds. Cancel
    // is asked again because it may have come during the last record, after the loop's own check.
    if (!bibliographySeen && !shouldCancel()) {
        setModificationStatusString(formattingText("Formatting bibliography..."));
        appendPlainText(QStringLiteral("\n\n"));
        appendText(bibliography, bibliographyMarker);
    }
}

// Formats citations that already sit in notes, for a style that wants them there. Unlike the
// metadata route it makes no repair attempt and appends no bibliography; it only updates one that
// exists.
void ZRAppHandler::formatManuscriptBasedOnCitenotes()
{
    setModificationStatusString(formattingText("Scanning manuscript..."));
    const std::optional<ZRManuscriptScan> scan
        = refreshManuscriptInfoBasedOnCitenotesWithFormat(manuscriptCitekeyFormat(), true);
    if (!scan) {
        setModificationStatusString(formattingText("Error scanning "));
        clock()->sleepFor(2s);
        return;
    }
    const auto formatter
        = ZRCitationFormatter::formatterWithPublicationStyle(manuscriptStyle(), libraryCitationsController());
    qsizetype total = scan->size();
    setModificationStatusString(formattingText("Preparing bibliography..."));
    // Filled when the first bibliography field turns up and reused for further ones, so a
    // manuscript without such a field never has its bibliography formatted here.
    std::optional<ZRMutableStyledString> bibliography;
    qsizetype n = 0;
    // Forward order is enough here: every write addresses a field by its item, not by a range that
    // earlier changes could have shifted.
    for (const ZRManuscriptScanRecord& record : *scan) {
        if (shouldCancel())
            return;
        if (isCitationRecord(record)) {
            if (++n > total)
                total = n;
            setModificationStatusString(formattingText("Formatting citation %1/%2...").arg(n).arg(total));
            // Only existing fields are formatted on this route; a citation without one still moves
            // the progress count.
            if (!record.metadataItem)
                continue;
            const QString shown = record.visibleString.value_or(visibleStringForItem(record.metadataItem));
            const std::optional<ZRMutableStyledString> formatted
                = formatter->styledCitationForCitation(record.citation);
            const ZRMutableStyledString text = textOrMarkedEmpty(formatted, shown);
            if (shown != text.string() && !setTextForItem(text, record.metadataItem))
                setTextForItem(text, record.metadataItem);
        } else if (isBibliographyRecord(record)) {
            if (!bibliography)
                bibliography = formatter->styledBibliographyForManuscript(manuscript());
            setModificationStatusString(formattingText("Formatting bibliography..."));
            if (withoutNewlines(record.visibleString.value_or(QString())) != withoutNewlines(bibliography->string()))
                setTextForItem(*bibliography, record.metadataItem);
        }
    }
}

// Refreshes the last bibliography field in the scan and stops there. The text is written without
// comparing it first, and nothing is added when the scan holds no such field.
void ZRAppHandler::formatBibliographyForSwitch(
    const ZRManuscriptScan& scan, const std::shared_ptr<ZRCitationFormatter>& formatter)
{
    setModificationStatusString(formattingText("Preparing bibliography..."));
    const ZRMutableStyledString bibliography = formatter->styledBibliographyForManuscript(manuscript());
    for (auto it = scan.crbegin(); it != scan.crend(); ++it) {
        if (isBibliographyRecord(*it)) {
            setModificationStatusString(formattingText("Formatting bibliography..."));
            setTextForItem(bibliography, it->metadataItem);
            return;
        }
    }
}

// Common frame of both switches. It formats the bibliography, then each citation, and leaves to
// the callback where the text goes or whether the record is skipped. The scan is made by the
// caller, since each direction needs a different kind, and an empty one ends the switch with a
// message.
void ZRAppHandler::switchCitations(const std::optional<ZRManuscriptScan>& scan,
    const std::function<void(const ZRManuscriptScanRecord&, const ZRMutableStyledString&)>& place)
{
    if (!scan) {
        setModificationStatusString(formattingText("Error scanning"));
        clock()->sleepFor(2s);
        return;
    }
    const auto formatter
        = ZRCitationFormatter::formatterWithPublicationStyle(manuscriptStyle(), libraryCitationsController());
    formatBibliographyForSwitch(*scan, formatter);
    qsizetype total = scan->size();
    qsizetype n = 0;
    // Back to front, so that replacing a tag does not shift the ranges of those still to come.
    for (auto it = scan->crbegin(); it != scan->crend(); ++it) {
        if (shouldCancel())
            return;
        if (!isCitationRecord(*it))
            continue;
        if (++n > total)
            total = n;
        setModificationStatusString(formattingText("Processing citation %1/%2...").arg(n).arg(total));
        const std::optional<ZRMutableStyledString> formatted = formatter->styledCitationForCitation(it->citation);
        // The callback never receives empty text: a citation that formats to nothing is placed as
        // "ERROR", without the mark that in-place formatting uses.
        place(*it, formatted && !formatted->string().isEmpty() ? *formatted : plainStyledText(QStringLiteral("ERROR")));
    }
}

// The format names the kind of note being left, 22 for footnotes or 23 for endnotes, not the
// target. The manuscript's own format is already 21 when this is called, so it could not tell.
// Other values do nothing.
void ZRAppHandler::switchToIntextFromCitekeyFormat(quint32 format)
{
    if (format != 22 && format != 23)
        return;
    setModificationStatusString(formattingText("Scanning manuscript..."));
    switchCitations(refreshManuscriptInfoBasedOnCitenotesWithFormat(format, false),
        [this](const ZRManuscriptScanRecord& record, const ZRMutableStyledString& text) {
            // The note's mark becomes an in-text citation field.
            if (record.citenote)
                replaceRangeInMainText(rangeForContainer(record.citenote), text, citationXMLString(record.citation));
        });
}

// Here the format is the target: 22 puts the citations into footnotes, 23 into endnotes, and other
// values do nothing.
void ZRAppHandler::switchFromIntextToCitekeyFormat(quint32 format)
{
    if (format != 22 && format != 23)
        return;
    setModificationStatusString(formattingText("Scanning manuscript..."));
    // Typed tags are included in the scan, so they move into notes along with the existing fields.
    switchCitations(refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(true),
        [this, format](const ZRManuscriptScanRecord& record, const ZRMutableStyledString& text) {
            // The cite group supplies the range to replace; without it there is no place to put
            // the note.
            if (!record.citeGroup)
                return;
            const QString xml = citationXMLString(record.citation);
            const ZRCiteRange range = record.citeGroup->tagRange();
            // Citations already inside a container are never moved to another one. With format 22,
            // a typed tag in a footnote becomes a field there, while a tag in an endnote stays a
            // tag.
            if (record.containerItem) {
                // Only a plain tag already in a note of the kind is formatted there.
                const bool rightNote = format == 22 ? isFootnoteContainer(record.containerItem)
                                                    : isEndnoteContainer(record.containerItem);
                if (!record.metadataItem && rightNote)
                    replaceRangeInContainer(range, record.containerItem, text, xml);
            } else if (format == 22) {
                // The range in the main text gives way to a new footnote that holds both the
                // formatted text and the citation's XML.
                replaceRangeWithFootnote(range, text, xml);
            } else {
                replaceRangeWithEndnote(range, text, xml);
            }
        });
}

bool ZRAppHandler::unformatManuscript()
{
    Operation operation;
    operation.name = QStringLiteral("unformatManuscript");
    operation.statusText = formattingText("Unformatting manuscript...");
    // The embedded manuscript info is not rewritten after unformatting.
    operation.refreshInfo = false;
    operation.work = [](ZRAppHandler& handler) { handler.unformatManuscriptInSecondaryThread(); };
    return startManuscriptModification(std::move(operation));
}

// Puts the tags back where the document keeps metadata; for other documents only the formatted
// flag changes between the will and did calls.
void ZRAppHandler::unformatManuscriptInSecondaryThread()
{
    willUnformatManuscript();
    setModificationStatusString(formattingText("Unformatting manuscript..."));
    if (supportsInsertionOfMetadata()) {
        const quint32 format = manuscriptCitekeyFormat();
        std::optional<ZRManuscriptScan> scan;
        if (format == 22 || format == 23) {
            setModificationStatusString(formattingText("Scanning manuscript..."));
            scan = refreshManuscriptInfoBasedOnCitenotesWithFormat(format, false);
            if (!scan) {
                setModificationStatusString(formattingText("Error scanning"));
                clock()->sleepFor(2s);
            }
        } else {
            // Typed tags are left out of this scan, as they already are what unformatting
            // produces. Inconsistent fields get one repair attempt.
            scan = scanForFormatting(false, true);
        }
        if (scan)
            unformatScannedRecords(*scan);
    }
    // Cleared whatever happened above, also after a failed scan or a cancel halfway through.
    setManuscriptFormatted(false);
    didUnformatManuscript();
}

// Changes only the text the fields show. Forward order is fine because each write goes by item,
// not by range.
void ZRAppHandler::unformatScannedRecords(const ZRManuscriptScan& scan)
{
    qsizetype total = scan.size();
    qsizetype n = 0;
    for (const ZRManuscriptScanRecord& record : scan) {
        if (shouldCancel())
            return;
        if (!record.metadataItem)
            continue;
        // A citation whose publications can't be found yields an empty list and keeps its present
        // text, since no tag could be built from it.
        const PublicationList cited = record.citation ? publicationsOfCitation(record.citation) : PublicationList();
        if (record.citation && !record.citation->temporary() && !cited.isEmpty()) {
            if (++n > total)
                total = n;
            setModificationStatusString(formattingText("Unformatting citation %1/%2...").arg(n).arg(total));
            const QString tag = citationTagForPublications(cited, record.citeGroup);
            if (!tag.isEmpty() && !setTextForItem(plainStyledText(tag), record.metadataItem))
                setTextForItem(plainStyledText(tag), record.metadataItem);
        } else if (record.bibliography) {
            setModificationStatusString(formattingText("Unformatting bibliography..."));
            setTextForItem(
                plainStyledText(manuscriptCitekeyFormatter().formattedCitekeyForBibliography()), record.metadataItem);
        }
    }
}

bool ZRAppHandler::toggleCitenotes()
{
    Operation operation;
    operation.name = QStringLiteral("toggleCitenotes");
    // Describes the switch from the format at the time of the call; the worker reads the format
    // again before it converts.
    operation.statusText = manuscriptCitekeyFormat() == 23 ? formattingText("Switching to Footnotes...")
                                                           : formattingText("Switching to Endnotes...");
    operation.work = [](ZRAppHandler& handler) { handler.toggleCitenotesInSecondaryThread(); };
    return startManuscriptModification(std::move(operation));
}

void ZRAppHandler::toggleCitenotesInSecondaryThread()
{
    // Format 23 switches to footnotes and is stored as 22; any other format switches to endnotes
    // and is stored as 23.
    const bool toFootnotes = manuscriptCitekeyFormat() == 23;
    setModificationStatusString(
        toFootnotes ? formattingText("Switching to Footnotes...") : formattingText("Switching to Endnotes..."));
    // Without metadata support no note is converted, and the format must then stay as it was.
    if (!supportsInsertionOfMetadata())
        return;
    // Every note of the kind is converted, also notes that hold no citation.
    if (toFootnotes)
        convertEndnotesToFootnotes();
    else
        convertFootnotesToEndnotes();
    // Stored after the conversion, so that later scans look for the kind of note the document now
    // has.
    setManuscriptCitekeyFormat(toFootnotes ? 22 : 23);
}
