/*
 * Reads the body text of a Pages document, finds places in it again, and replaces cite tags there
 * with styled text. Reading comes first: manuscriptString measures how far Pages' own character
 * count exceeds the body text, and findAndSelectText and replaceCitationTag use that figure to
 * turn 0-based text locations into Pages' 1-based character numbers. The document pointer and both
 * offsets sit behind one mutex, which is released before a document is called. The two subclasses
 * reuse this path; the Pages 3 one replaces the find step and the deletion of a tag.
 */
#include "ZRFoundation/manuscripts/handlers/pages/ZRPGHandler.h"

#include "platform/core/ZRLog.h"
#include "platform/keyboard/ZRKeyboard.h"
#include "platform/operations/ZRClock.h"

#include <chrono>

namespace {

using Character = ZRPGDocumentModel::CharacterProperty;
using Paragraph = ZRPGDocumentModel::ParagraphProperty;
using Units = ZRPGDocumentModel::RulerUnits;

constexpr auto pagesPause = std::chrono::milliseconds(100);

// The switch of findAndSelectText, one for the process: widened and exact
// ranges alternate whichever handler asks.
std::atomic<bool> findFlag{false};

// Characters that do not belong in inserted text: controls but newline and
// tab, format characters (zero-width and direction marks) and the line and
// paragraph separators.
bool isPagesGremlin(QChar c)
{
    // Newline and tab are themselves in the Other_Control category, so they must be let through
    // before the switch.
    if (c == u'\n' || c == u'\t')
        return false;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

constexpr char32_t firstReplacedCodePoint = 0xFFF0;
// The last value comes to U+1FFEE, so U+1F600 is replaced while U+20000 and above pass.
constexpr char32_t lastReplacedCodePoint = 0xFFF0 + 65535 - 1;

} // namespace

ZRAppHandlerClass ZRPGHandler::handlerClass()
{
    return {QStringLiteral("ZRPGHandler"), pagesIdentifier, {}, {}, {}, [] { return std::make_shared<ZRPGHandler>(); }};
}

// Shares its identifier with the base handler and the Pages 4 one; the entries differ in name, in
// the last string and in the object they make.
ZRAppHandlerClass ZRPG08Handler::handlerClass()
{
    return {QStringLiteral("ZRPG08Handler"), ZRPGHandler::pagesIdentifier, {}, {}, QStringLiteral("3."),
            [] { return std::make_shared<ZRPG08Handler>(); }};
}

// Apart from its class entry this handler overrides nothing, so a change to the base handler's
// behaviour changes Pages 4 as well.
ZRAppHandlerClass ZRPG09Handler::handlerClass()
{
    return {QStringLiteral("ZRPG09Handler"), ZRPGHandler::pagesIdentifier, {}, {}, QStringLiteral("4."),
            [] { return std::make_shared<ZRPG09Handler>(); }};
}

// Hands out a shared pointer, so a caller's document stays alive if setDocumentModel swaps it
// meanwhile. The lock covers the pointer only, not calls made on the document.
std::shared_ptr<ZRPGDocumentModel> ZRPGHandler::documentModel() const
{
    const std::lock_guard lock(m_pagesMutex);
    return m_model;
}

void ZRPGHandler::setDocumentModel(std::shared_ptr<ZRPGDocumentModel> model)
{
    const std::lock_guard lock(m_pagesMutex);
    m_model = std::move(model);
}

qint64 ZRPGHandler::maxOffset() const
{
    const std::lock_guard lock(m_pagesMutex);
    return m_maxOffset;
}

qint64 ZRPGHandler::hintOffset() const
{
    const std::lock_guard lock(m_pagesMutex);
    return m_hintOffset;
}

bool ZRPGHandler::nextFindWidens()
{
    return !findFlag.load();
}

void ZRPGHandler::resetFindFlag()
{
    findFlag = false;
}

void ZRPGHandler::pause()
{
    clock()->sleepFor(pagesPause);
}

std::optional<QString> ZRPGHandler::manuscriptString()
{
    {
        // Cleared before anything can fail, so a failed read leaves no offsets from an earlier
        // text. The block must end before documentModel is called, because that takes the same
        // non-recursive mutex.
        const std::lock_guard lock(m_pagesMutex);
        m_maxOffset = 0;
        m_hintOffset = 0;
    }
    const auto document = documentModel();
    if (!document)
        return std::nullopt;
    const std::optional<QString> body = document->bodyText();
    if (!body)
        return std::nullopt;
    const std::optional<qint64> count = document->characterCount();
    if (!count)
        return std::nullopt;
    if (*count > body->size()) {
        const std::lock_guard lock(m_pagesMutex);
        // With 100 units of body text and a count of 102, the offset becomes 3. Equal counts leave
        // both offsets at 0, which the other methods take to mean that no correction is needed.
        m_maxOffset = *count - body->size() + 1;
        m_hintOffset = m_maxOffset;
    }
    return body;
}

bool ZRPGHandler::setSelectionRange(ZRCiteRange range, ZRPGDocumentModel& document)
{
    if (!document.hasDocument())
        return false;
    // Turns a 0-based location into 1-based inclusive numbers: location 10 with length 4 selects
    // characters 11 to 14. A length of 0 gives a start above the end, the model's form of an
    // insertion point.
    return document.selectCharacters(qint64(range.location) + 1, qint64(range.location + range.length));
}

bool ZRPGHandler::findRange(ZRCiteRange range, ZRPGDocumentModel& document)
{
    if (!setSelectionRange(range, document))
        return false;
    // Cmd-E makes the selection the search text, so the range must be selected before this key
    // press.
    pressKey(u'e', zr::keys::commandFlag);
    pause();
    // The search has to start in front of the range, or Cmd-G would go on to a later occurrence of
    // the same text. The left arrow is the fallback, as it collapses a selection to its start.
    if (!document.selectInsertionPointAfter(qint64(range.location)))
        pressLeftArrow();
    pressCommandG();
    return true;
}

bool ZRPGHandler::findAndSelectText(const QString& text, ZRCiteRange range)
{
    const auto document = documentModel();
    // Both lengths are in UTF-16 units; a range that does not fit the text is refused before the
    // document is asked or the switch is flipped.
    if (range.length != quint64(text.size()) || !document || !document->hasDocument())
        return false;
    const qint64 offset = maxOffset();
    if (offset != 0) {
        // Reads a window longer than the text by the offset, since the uncounted characters can
        // only push the text further back. With location 10, length 4 and offset 3 it reads
        // characters 11 to 17; a match at index 2 moves the location to 12.
        const auto characters = document->characters(
            qint64(range.location) + 1, qint64(range.location + range.length) + offset);
        if (!characters)
            return false;
        const qsizetype found = characters->join(QString()).indexOf(text);
        if (found < 0)
            return false;
        range.location += quint64(found);
    }
    // Flip the process's switch in one step: two threads never both see the
    // same old value.
    bool wasSet = findFlag.load();
    // A failed exchange loads the current value into wasSet, so each retry computes the opposite
    // afresh. Calls that returned earlier have not used up a turn.
    while (!findFlag.compare_exchange_weak(wasSet, !wasSet)) { }
    if (!wasSet) {
        // Widening takes in one character on each side: location 12 with length 4 becomes 11 with
        // 6. The check keeps location 0 from going below zero; there the start stays and the
        // length still grows by 2.
        if (range.location != 0)
            range.location -= 1;
        range.length += 2;
    }
    return findRange(range, *document);
}

// Selects directly, without key presses, and leaves the process-wide switch as it was.
bool ZRPG08Handler::findAndSelectText(const QString& text, ZRCiteRange range)
{
    const auto document = documentModel();
    if (range.length != quint64(text.size()) || !document || !document->hasDocument())
        return false;
    return setSelectionRange(range, *document);
}

bool ZRPGHandler::insertPlainText(const QString& text)
{
    const auto document = documentModel();
    // Plain text goes through the cleaning of characters from U+FFF0 on; the styled text of
    // replaceCitationTag goes through the one for control and format characters.
    if (!document || !document->setSelectionText(cleanedUpStringForPagesInsertionViaApplescriptWithString(text)))
        return false;
    // The arrow is a key press, separate from the call that set the text, so Pages gets its pause
    // in between.
    pause();
    pressRightArrow();
    return true;
}

bool ZRPGHandler::appendPlainText(const QString& text)
{
    const auto document = documentModel();
    // With an insertion point at the end, setting the selection's text replaces nothing; the
    // second call moves the point behind what was added.
    if (!document || !document->selectInsertionPointAfterLastCharacter())
        return false;
    document->setSelectionText(cleanedUpStringForPagesInsertionViaApplescriptWithString(text));
    return document->selectInsertionPointAfterLastCharacter();
}

bool ZRPGHandler::replaceCitationTag(const QString& tag, const ZRMutableStyledString& text, ZRCiteRange range)
{
    return replaceCitationTag(tag, text, range, std::nullopt);
}

std::optional<qint64> ZRPGHandler::offsetOfTag(const QString& tag, ZRPGDocumentModel& document, ZRCiteRange range)
{
    qint64 hint = 0;
    {
        const std::lock_guard lock(m_pagesMutex);
        // Pages counted no extra characters, so the range is used as it stands and no character is
        // read.
        if (m_maxOffset == 0)
            return 0;
        hint = m_hintOffset;
    }
    const qint64 location = qint64(range.location);
    const qint64 length = qint64(range.length);
    // Down from the offset that matched last, never below 0.
    for (qint64 k = hint; k >= 0; --k) {
        // With location 10, length 5 and hint 3 this tries characters 14 to 18, then 13 to 17,
        // down to 11 to 15. A failed read counts as a mismatch and the search goes on. The hint
        // only falls between two reads of the text, which suits replacing tags from the last to
        // the first: an earlier place has no more uncounted characters before it.
        const auto characters = document.characters(location + k + 1, location + k + length);
        if (characters && characters->join(QString()) == tag) {
            const std::lock_guard lock(m_pagesMutex);
            m_hintOffset = k;
            return k;
        }
    }
    return std::nullopt;
}

bool ZRPGHandler::replaceCitationTag(const QString& tag, const ZRMutableStyledString& text, ZRCiteRange range,
                                     const std::optional<ZRCSLParagraphStyle>& paragraph)
{
    // Empty replacements are refused before the document is touched, so this method cannot be used
    // merely to remove a tag.
    if (range.length == 0 || range.length != quint64(tag.size()) || text.isEmpty())
        return false;
    const auto document = documentModel();
    if (!document || !document->hasDocument())
        return false;
    const std::optional<qint64> offset = offsetOfTag(tag, *document, range);
    if (!offset) {
        ZRLogWarning(QStringLiteral("The cite tag %1 was not found in the Pages document").arg(tag));
        return false;
    }
    // The place before the tag: characters from here on are the tag's, then
    // the replacement's.
    const qint64 base = qint64(range.location) + *offset;
    // With location 10, offset 2 and length 5 the base is 12 and the tag is characters 13 to 17.
    const qint64 first = base + 1;
    const qint64 last = base + qint64(range.length);
    if (!document->selectInsertionPointAfter(first))
        return false;
    // A virtual call: the Pages 3 handler deletes in two steps here.
    if (!deleteCitationTag(tag, *document, first, last))
        return false;

    ZRMutableStyledString cleaned = text;
    // Cleaning swaps unit for unit, so run locations still serve as distances from the base.
    cleanUpTextForPagesInsertionViaApplescript(cleaned);
    qint64 inserted = 0;
    for (const ZRMutableStyledString::Run& run : cleaned.runs()) {
        if (run.length == 0)
            break;
        const QString part = cleaned.string().mid(run.location, run.length);
        bool arrived = false;
        // Runs go in from front to back, each behind the one before: with base 12 and a first run
        // of 4, the second goes in after character 16.
        if (!insertString(part, *document, base + qint64(run.location), run.styles, &arrived)) {
            // The tag is gone and its replacement did not arrive whole: take
            // out what arrived and put the tag back, so the citation is kept.
            ZRLogError(QStringLiteral("Pages did not take the formatted text of %1; the cite tag is put back").arg(tag));
            // A run can fail after its characters went in, when a style is refused; those
            // characters must be counted too, or they would stay beside the restored tag.
            if (arrived)
                inserted += qint64(run.length);
            // With nothing inserted the range would start above its end, so the deletion is
            // skipped.
            if (inserted > 0)
                document->deleteCharacters(base + 1, base + inserted);
            document->setInsertionPointText(base, tag);
            return false;
        }
        inserted += qint64(run.length);
    }
    if (!paragraph)
        return true;
    // The text is already in place here; false now means that a paragraph setting was refused, and
    // the tag is not put back.
    return carryParagraphStyle(*paragraph, *document, base + 1, base + cleaned.length());
}

bool ZRPGHandler::carryParagraphStyle(const ZRCSLParagraphStyle& paragraph, ZRPGDocumentModel& document, qint64 from,
                                      qint64 to)
{
    // The head indent only decides whether to indent; its size is not carried over. The amount is
    // half an inch in the document's ruler units: 1.27 centimeters, 36 points, 3 picas, or 0.5
    // otherwise.
    if (paragraph.headIndent > 1) {
        const auto units = document.rulerUnits();
        if (!units)
            return false;
        const double indent = *units == Units::Centimeters ? 1.27
            : *units == Units::Points                      ? 36.0
            : *units == Units::Picas                       ? 3.0
                                                           : 0.5;
        if (!document.setParagraphProperty(from, to, Paragraph::LeftIndent, indent)
            || !document.setParagraphProperty(from, to, Paragraph::FirstLineIndent, 0.0))
            return false;
    }
    // A line spacing of 12 gives 200 and 24 gives 300; values up to 1 leave the document's own
    // setting alone.
    if (paragraph.lineSpacing > 1
        && !document.setParagraphProperty(from, to, Paragraph::LineSpacing, (paragraph.lineSpacing / 12 + 1) * 100))
        return false;
    if (paragraph.paragraphSpacing > 1)
        return document.setParagraphProperty(from, to, Paragraph::SpaceAfter, paragraph.paragraphSpacing);
    return true;
}

bool ZRPGHandler::insertString(const QString& text, ZRPGDocumentModel& document, qint64 location,
                               const QSet<QString>& styles, bool* textArrived)
{
    const bool arrived = document.setInsertionPointText(location, text);
    // Reported before the styling starts, so the caller can tell text that never went in from text
    // that went in but was not fully styled.
    if (textArrived)
        *textArrived = arrived;
    if (!arrived)
        return false;
    const qint64 from = location + 1;
    const qint64 to = location + text.size();
    // Every property is set, the switched-off ones too, so that the run does not keep formatting
    // taken over from the text around it.
    const std::pair<Character, QVariant> settings[] = {
        {Character::Italic, styles.contains(ZRItalicStyleName)},
        {Character::Bold, styles.contains(ZRBoldStyleName)},
        {Character::Subscript, styles.contains(ZRSubscriptStyleName)},
        {Character::Superscript, styles.contains(ZRSuperscriptStyleName)},
        {Character::UnderlineType, styles.contains(ZRUnderlineStyleName) ? ZRPGDocumentModel::singleUnderline
                                                                         : ZRPGDocumentModel::noUnderline},
        {Character::CapitalizationType,
         styles.contains(ZRSmallCapsStyleName) ? ZRPGDocumentModel::allCaps : ZRPGDocumentModel::normalCaps},
    };
    for (const auto& [property, value] : settings) {
        if (!document.setCharacterProperty(from, to, property, value))
            return false;
    }
    return true;
}

bool ZRPGHandler::deleteCitationTag(const QString&, ZRPGDocumentModel& document, qint64 first, qint64 last)
{
    return document.deleteCharacters(first, last);
}

bool ZRPG08Handler::deleteCitationTag(const QString&, ZRPGDocumentModel& document, qint64 first, qint64 last)
{
    // Pages 3 leaves characters behind when the whole tag goes at once.
    if (!document.deleteCharacters(first + 1, last - 2))
        return false;
    return document.deleteCharacters(first, first + 2);
}

void ZRPGHandler::cleanUpTextForPagesInsertionViaApplescript(ZRMutableStyledString& text)
{
    ZRMutableStyledString cleaned;
    for (const ZRMutableStyledString::Run& run : text.runs()) {
        QString part = text.string().mid(run.location, run.length);
        for (QChar& c : part) {
            // The test sees single UTF-16 units; halves of a surrogate pair have a category of
            // their own and pass unchanged.
            if (isPagesGremlin(c))
                c = QChar(0x202F);
        }
        cleaned.appendString(part, run.styles);
    }
    text = cleaned;
}

QString ZRPGHandler::cleanedUpStringForPagesInsertionViaApplescriptWithString(const QString& text)
{
    QString cleaned = text;
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QChar c = cleaned.at(i);
        if (c.isHighSurrogate() && i + 1 < cleaned.size() && cleaned.at(i + 1).isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(c, cleaned.at(i + 1));
            // A pair always lies above U+FFFF, so only the upper bound needs a test; a single unit
            // cannot exceed U+FFFF, so below only the lower one does.
            if (codePoint <= lastReplacedCodePoint) {
                cleaned[i] = QChar(0x200B);
                cleaned[i + 1] = QChar(0x200B);
            }
            // Steps over the low half, which was dealt with together with the high one.
            ++i;
        } else if (!c.isSurrogate() && c.unicode() >= firstReplacedCodePoint) {
            cleaned[i] = QChar(0x200B);
        }
    }
    return cleaned;
}
