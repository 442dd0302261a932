/*
 * Runs the Word handler against a fake Word that keeps a main story, note and text box stories,
 * fields and custom properties, and that can refuse chosen calls. Tests build a document in the
 * fake, call the handler, and then look at the story, the selection or the recorded calls. Much
 * depends on positions: the text the handler reads must be as long as the story, with objects
 * blanked, so that a tag found in it can be replaced at the same place. The last test leaves the
 * fake aside and checks which application the Writer handler is chosen for.
 */
#include "ZRFoundation/manuscripts/handlers/word/ZRMWFakeWord.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWHandler.h"
#include "ZRFoundation/manuscripts/handlers/word/ZRMWWriterHandler.h"
#include "ZRFoundation/manuscripts/rtf/ZRRTFText.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Call = ZRMWFakeWord::Call;

// Each mark is a single character and takes up one position in a story, so the marks have to be
// counted in ranges along with the visible text.
const QChar fb(ZRMWFakeWord::fieldBegin);
const QChar fs(ZRMWFakeWord::fieldSeparator);
const QChar fe(ZRMWFakeWord::fieldEnd);
const QChar nm(ZRMWFakeWord::noteMark);

// A handler that keeps the progress it reports.
class RecordingMWHandler : public ZRMWHandler {
public:
    QList<double> progress;
    std::function<void(qsizetype)> onProgress;

protected:
    // The value is stored before the callback runs, so the callback gets the number of reports so
    // far, counted from 1. A test can use it to act in the middle of a reading.
    void reportScanProgress(double value) override
    {
        progress.append(value);
        if (onProgress)
            onProgress(progress.size());
    }
};

// A fake whose first field answers the spans a test gives it.
class SpanWord : public ZRMWFakeWord {
public:
    // An empty optional stands for a position Word does not answer with a number. The reference is
    // ignored, so the same two spans are given whichever field is asked for.
    std::optional<ZRMWSpan> code;
    std::optional<ZRMWSpan> result;
    std::optional<ZRMWSpan> fieldCodeSpan(const ZRMWReference&) override { return code; }
    std::optional<ZRMWSpan> fieldResultSpan(const ZRMWReference&) override { return result; }
};

ZRMutableStyledString styled(const QString& html)
{
    return ZRMutableStyledString::styledStringFromHTML(html);
}

// Gives the code a citation field carries: the handler's prefix with the metadata directly behind
// it.
QString citation(const QString& metadata)
{
    return ZRMWHandler::citationPrefix + metadata;
}

class WordHandlerTest : public ::testing::Test {
protected:
    // Tests with several cases also call this themselves at the start of a round. It replaces both
    // the fake and the handler, so text, call counts, planned failures and saved settings of the
    // round before are gone.
    void SetUp() override
    {
        word = std::make_shared<ZRMWFakeWord>();
        handler = std::make_shared<RecordingMWHandler>();
        handler->setDocumentModel(word);
    }

    std::shared_ptr<ZRMWReference> mainField(quint64 index) const
    {
        return std::make_shared<ZRMWReference>(ZRMWReference::Field, index);
    }

    std::shared_ptr<ZRMWFakeWord> word;
    std::shared_ptr<RecordingMWHandler> handler;
};

// ---------------------------------------------------------------------------
// Ranges and the manuscript text

TEST_F(WordHandlerTest, FieldRangesCoverMarkCodeSeparatorAndResult)
{
    struct Case {
        const char* code;
        const char* result;
        quint64 length;
    };
    // A field with a result takes its code, its result and three marks: 3 + 2 + 3 = 8 and 13 + 10
    // + 3 = 26. With an empty result there are only two marks, so the length is 3 + 2 = 5.
    for (const Case& c : {Case{"ABC", "", 5}, Case{"ABC", "xy", 8}, Case{" ADDIN X <a/>", "Smith 2000", 26}}) {
        SetUp();
        word->appendText(QStringLiteral("Hi "));
        word->appendField(QString::fromUtf8(c.code), QString::fromUtf8(c.result));
        word->appendText(QStringLiteral(" end"));
        const ZRManuscriptObjectList items = handler->metadataItems();
        ASSERT_EQ(items.size(), 1) << c.code;
        const ZRCiteRange range = handler->rangeForMetadataItem(items.first());
        // The three characters put in before the field give the location 3.
        EXPECT_EQ(range, (ZRCiteRange{3, c.length})) << c.code << " / " << c.result;
        // The range ends where the text after the field begins.
        EXPECT_EQ(word->mainStory().mid(qsizetype(range.end())), QStringLiteral(" end"));
    }
}

TEST_F(WordHandlerTest, FieldSpansThatDoNotFitGiveNoRange)
{
    struct Case {
        const char* what;
        std::optional<ZRMWSpan> code;
        std::optional<ZRMWSpan> result;
        ZRCiteRange expected;
    };
    // The range starts one before the code, for the opening mark, and ends one behind the result,
    // for the closing one: code 5 to 8 and result 9 to 11 give 4 to 12, a length of 8. An empty
    // result adds nothing at the end, so 1 to 4 and 5 to 5 give 0 to 5. Between code and result
    // there must be exactly one position, and the code cannot start at 0, since no place is left
    // for the mark.
    const Case cases[] = {
        {"contiguous", ZRMWSpan{5, 8}, ZRMWSpan{9, 11}, {4, 8}},
        {"empty result", ZRMWSpan{1, 4}, ZRMWSpan{5, 5}, {0, 5}},
        {"gap of two", ZRMWSpan{5, 8}, ZRMWSpan{10, 11}, {}},
        {"no gap", ZRMWSpan{5, 8}, ZRMWSpan{8, 11}, {}},
        {"code backwards", ZRMWSpan{8, 5}, ZRMWSpan{9, 11}, {}},
        {"result backwards", ZRMWSpan{5, 8}, ZRMWSpan{11, 9}, {}},
        {"starts at 0", ZRMWSpan{0, 3}, ZRMWSpan{4, 6}, {}},
        {"no number", std::nullopt, ZRMWSpan{4, 6}, {}},
    };
    for (const Case& c : cases) {
        auto spans = std::make_shared<SpanWord>();
        spans->appendField(QStringLiteral("X"), QStringLiteral("y"));
        spans->code = c.code;
        spans->result = c.result;
        handler->setDocumentModel(spans);
        EXPECT_EQ(handler->rangeForField(ZRMWReference(ZRMWReference::Field, 1)), c.expected) << c.what;
    }
}

TEST_F(WordHandlerTest, ManuscriptStringBlanksEveryObjectAtWordsPositions)
{
    word->appendText(QStringLiteral("Hello "));
    word->appendField(citation(QStringLiteral("<citation/>")), QStringLiteral("Smith"));
    word->appendText(QStringLiteral(" world"));
    word->appendNote(ZRMWReference::Footnote, ZRMWFakeWord::fieldText(citation(QStringLiteral("<c/>")), QStringLiteral("Ibid.")));
    word->appendText(QStringLiteral(" and a table: [T] then a box: [B] done"));
    const QString story = word->mainStory();
    const qint64 table = story.indexOf(u'[');
    const qint64 box = story.lastIndexOf(u'[');
    word->addObject(ZRMWReference::Table, {table, table + 3});
    // The box has a story of its own, so its inner text does not show up in the main story; only
    // the three characters of its anchor do.
    word->addObject(ZRMWReference::TextBox, {box, box + 3}, QStringLiteral("inside"));

    handler->setModifyingManuscript(true);
    const auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    // Blanking must not change the length, or positions found in the text would no longer be
    // positions in the document.
    ASSERT_EQ(text->size(), story.size());
    // The field (mark, code, separator, result, end), the note's mark, the
    // table with the character before it, and the box's anchor are blanks.
    QString expected = story;
    const auto blank = [&](qsizetype start, qsizetype length) { expected.replace(start, length, QString(length, u' ')); };
    // The field begins behind the six characters of the greeting. Its length is the code, the 5
    // characters of the result and the 3 marks.
    blank(6, citation(QStringLiteral("<citation/>")).size() + 5 + 3);
    blank(story.indexOf(nm), 1);
    blank(table - 1, 4);
    blank(box, 3);
    EXPECT_EQ(*text, expected);
    for (const ZRManuscriptObjectRef& item : handler->metadataItems()) {
        // The ranges of the fields and the blanks in the text are worked out separately, so this
        // checks that they agree.
        const ZRCiteRange range = handler->rangeForMetadataItem(item);
        EXPECT_EQ(text->mid(qsizetype(range.location), qsizetype(range.length)).trimmed(), QString());
    }
}

TEST_F(WordHandlerTest, ManuscriptStringDropsInnerObjectsAndRefusesOverlaps)
{
    struct Object {
        quint64 kind;
        ZRMWSpan span;
    };
    struct Case {
        const char* what;
        QList<Object> objects;
        std::optional<QString> expected;
    };
    const QString text = QStringLiteral("0123456789abcdef");
    // Spans include their start and not their end, so 2 to 4 and 4 to 6 touch without sharing a
    // character and blank four. An object wholly inside another adds nothing: 2 to 5 with 2 to 8
    // blanks six characters. If two objects overlap only in part, or one ends at 20 in a text of
    // 16, the spans cannot be right and there is no text at all.
    const Case cases[] = {
        {"same start, longer kept", {{ZRMWReference::InlineShape, {2, 5}}, {ZRMWReference::Shape, {2, 8}}},
         QStringLiteral("01      89abcdef")},
        {"inside another", {{ZRMWReference::Shape, {2, 10}}, {ZRMWReference::InlineShape, {4, 6}}},
         QStringLiteral("01        abcdef")},
        {"touching", {{ZRMWReference::Shape, {2, 4}}, {ZRMWReference::InlineShape, {4, 6}}},
         QStringLiteral("01    6789abcdef")},
        {"partly overlapping", {{ZRMWReference::Shape, {2, 8}}, {ZRMWReference::InlineShape, {6, 10}}}, std::nullopt},
        {"beyond the end", {{ZRMWReference::Shape, {14, 20}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SetUp();
        word->appendText(text);
        for (const Object& object : c.objects)
            word->addObject(object.kind, object.span);
        handler->setModifyingManuscript(true);
        EXPECT_EQ(handler->manuscriptString(), c.expected) << c.what;
    }
}

TEST_F(WordHandlerTest, FieldAtTheVeryStartMakesTheManuscriptUnreadable)
{
    // Word counts the code of a field at the start of the text from 0.
    auto spans = std::make_shared<SpanWord>();
    spans->appendField(QStringLiteral("PAGE"), QStringLiteral("1"));
    spans->appendText(QStringLiteral(" text"));
    // A code that starts at 0 leaves no position for the opening mark, so the field has no range.
    // The handler then gives up the whole text and does not return one in which the field would
    // still be readable as ordinary words.
    spans->code = ZRMWSpan{0, 4};
    spans->result = ZRMWSpan{5, 6};
    handler->setDocumentModel(spans);
    handler->setModifyingManuscript(true);
    EXPECT_TRUE(handler->rangeForMetadataItem(handler->metadataItems().value(0)).isNotFound());
    EXPECT_FALSE(handler->manuscriptString());
}

TEST_F(WordHandlerTest, ManuscriptStringReportsProgressAndStopsWhenCancelled)
{
    word->appendText(QStringLiteral("a "));
    word->appendField(QStringLiteral("F1"), QStringLiteral("r"));
    word->appendText(QStringLiteral(" b "));
    word->appendField(QStringLiteral("F2"), QStringLiteral("s"));
    word->appendText(QStringLiteral(" c "));
    word->appendNote(ZRMWReference::Footnote, QStringLiteral("note"));
    word->appendText(QStringLiteral(" d"));
    handler->setModifyingManuscript(true);
    ASSERT_TRUE(handler->manuscriptString());
    // Three objects, then four pieces between them.
    const QList<double> expected{0.95 / 3, 2 * 0.95 / 3, 0.95, 0.95, 0.9625, 0.975, 0.9875, 1.0};
    // The objects share the first 95 percent, so each of the three adds 0.95 / 3. The pieces of
    // text share the last 5 percent, which gives 0.0125 for each of the four. The value 0.95 comes
    // twice, once for the last object and once before the first piece.
    ASSERT_EQ(handler->progress.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(handler->progress.at(i), expected.at(i), 1e-9) << i;

    handler->progress.clear();
    word->resetCallCounts();
    // The second report comes after two of the three objects. The cancel has to be noticed before
    // the third one is reported and before a piece of the main text is asked for.
    handler->onProgress = [this](qsizetype reports) {
        if (reports == 2)
            handler->setCancelModifyingManuscript(true);
    };
    EXPECT_FALSE(handler->manuscriptString());
    EXPECT_EQ(handler->progress.size(), 2);
    EXPECT_EQ(word->callCount(Call::MainTextContent), 0);
}

TEST_F(WordHandlerTest, MainTextPiecesOfTheWrongLengthAreCutPaddedOrSplitBesideTags)
{
    word->appendText(QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    struct Case {
        const char* what;
        ZRCiteRange range;
        QString answered;
        QString expected;
    };
    // The answer must have exactly as many characters as the range, because the pieces are joined
    // and a wrong length would shift what follows. Two too many are cut off, two too few are
    // filled with blanks. A longer answer without a tag in it is simply cut.
    const Case cases[] = {
        {"four answered as six", {0, 4}, QStringLiteral("abcdef"), QStringLiteral("abcd")},
        {"four answered as two", {0, 4}, QStringLiteral("ab"), QStringLiteral("ab  ")},
        {"longer without tags", {0, 8}, QStringLiteral("abcdefghij"), QStringLiteral("abcdefgh")},
    };
    for (const Case& c : cases) {
        word->setContentFilter([&](ZRMWSpan, const QString&) { return std::optional<QString>(c.answered); });
        EXPECT_EQ(handler->contentStringForRangeInMainText(c.range), c.expected) << c.what;
    }
}

TEST_F(WordHandlerTest, PieceWithATagOverItsMiddleIsReadInHalvesThatKeepTheTagWhole)
{
    word->appendText(QStringLiteral("ab {S:k1} cdefghijkl"));
    QList<ZRMWSpan> asked;
    // The two extra characters push the tag to 5 to 11 in the answer, across the middle at 10. A
    // cut there would leave half a tag in each part. The halves themselves are answered with the
    // right length, so they need no further division.
    word->setContentFilter([&](ZRMWSpan span, const QString& text) {
        asked.append(span);
        // The whole range comes back two characters too long.
        return std::optional<QString>(span == ZRMWSpan{0, 20} ? QStringLiteral("xx") + text : text);
    });
    EXPECT_EQ(handler->contentStringForRangeInMainText({0, 20}), QStringLiteral("ab {S:k1} cdefghijkl"));
    ASSERT_EQ(asked.size(), 3);
    // The tag (3 to 9 in the document) lies whole in the first half.
    EXPECT_EQ(asked.at(1).start, 0);
    // The exact cut is left open. It only has to be at or behind the end of the tag, and the
    // second half has to start where the first one ends, so that no character is lost or read
    // twice.
    EXPECT_GE(asked.at(1).end, 9);
    EXPECT_EQ(asked.at(2).start, asked.at(1).end);
    EXPECT_EQ(asked.at(2).end, 20);
}

TEST_F(WordHandlerTest, PieceThatCannotBeDividedEndsTheReading)
{
    word->appendText(QStringLiteral("{S:k1}"));
    // Each answer is one character too long, however small the range. The piece is nothing but one
    // tag, so there is no place to cut it, and the answer is shortened to 6 characters after a
    // single request.
    word->setContentFilter([](ZRMWSpan, const QString& text) { return std::optional<QString>(text + QStringLiteral("x")); });
    EXPECT_EQ(handler->contentStringForRangeInMainText({0, 6}), QStringLiteral("{S:k1}"));
    EXPECT_EQ(word->callCount(Call::MainTextContent), 1);

    // Tags everywhere and every answer too long: the reading still ends.
    SetUp();
    // The numbers 0 to 399 give 10 tags of 6 characters, 90 of 7 and 300 of 8, which makes 3090
    // characters with no gap between the tags.
    QString tags;
    for (int i = 0; i < 400; ++i)
        tags += QStringLiteral("{S:k%1}").arg(i);
    word->appendText(tags);
    word->setContentFilter([](ZRMWSpan, const QString& text) { return std::optional<QString>(text + QStringLiteral("{S:zz}")); });
    const auto text = handler->contentStringForRangeInMainText({0, quint64(tags.size())});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), tags.size());
    // Dividing again and again must come to an end even though each smaller range is answered too
    // long as well. The limit is generous, 4 * 3090 = 12360 requests, and catches a division that
    // makes no progress.
    EXPECT_LT(word->callCount(Call::MainTextContent), 4 * tags.size());
}

TEST_F(WordHandlerTest, FieldUnderTheSelection)
{
    word->appendText(QStringLiteral("one "));
    word->appendField(QStringLiteral("A"), QStringLiteral("first"));   // result 7..12
    word->appendText(QStringLiteral(" two "));
    word->appendField(QStringLiteral("B"), QStringLiteral("second"));  // result 21..27
    word->appendText(QStringLiteral(" three"));
    ASSERT_EQ(word->mainStory().indexOf(QStringLiteral("first")), 7);
    ASSERT_EQ(word->mainStory().indexOf(QStringLiteral("second")), 21);
    struct Case {
        ZRMWSpan selection;
        quint64 field; // 0: none
    };
    // Only the start of the selection counts, and it must lie in a field's result, both ends
    // included: 7 to 30 belongs to the first field although it reaches the second, and a caret at
    // 27 still belongs to the second. Starting at 20, on the separator, gives no field, even
    // though the selection runs into the result.
    for (const Case& c : {Case{{8, 8}, 1}, Case{{7, 30}, 1}, Case{{23, 40}, 2}, Case{{27, 27}, 2},
                          Case{{1, 9}, 0}, Case{{20, 24}, 0}, Case{{16, 17}, 0}, Case{{35, 36}, 0}}) {
        word->setSelection(c.selection);
        const auto item = std::dynamic_pointer_cast<ZRMWReference>(handler->currentMetadataItem());
        // References count from 1, which leaves 0 free to mean that no field was found.
        EXPECT_EQ(item ? item->index() : 0, c.field) << c.selection.start << "-" << c.selection.end;
    }
}

TEST_F(WordHandlerTest, ContainersTheirFieldsAndPlainText)
{
    word->appendText(QStringLiteral("Text "));
    word->appendNote(ZRMWReference::Footnote, QStringLiteral("See ") + ZRMWFakeWord::fieldText(citation("<a/>"), "Smith") + " here");
    word->appendNote(ZRMWReference::Endnote, QStringLiteral("end"));
    word->appendText(QStringLiteral(" [box]"));
    word->addObject(ZRMWReference::TextBox, {6, 11}, QStringLiteral("in the box"));
    // A table is an object to be blanked but not a container, so it must not appear in the list
    // below.
    word->addObject(ZRMWReference::Table, {1, 3});

    const ZRManuscriptObjectList containers = handler->containers();
    ASSERT_EQ(containers.size(), 3); // footnote, endnote, text box; no table
    EXPECT_TRUE(handler->isFootnoteContainer(containers.at(0)));
    EXPECT_TRUE(handler->isEndnoteContainer(containers.at(1)));
    EXPECT_FALSE(handler->isFootnoteContainer(nullptr));
    EXPECT_EQ(containers.at(2)->description(), QStringLiteral("text box at index 1 in active document"));
    const auto fields = handler->metadataItemsForContainer(containers.at(0));
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 1);
    EXPECT_EQ(fields->first()->description(), QStringLiteral("field at index 1 in footnote at index 1 in active document"));
    EXPECT_EQ(handler->containerForMetadataItem(fields->first()), containers.at(0));
    EXPECT_EQ(handler->metadataStringForItem(fields->first()), QStringLiteral("<a/>"));
    // The note's plain text has its field blanked at the story's positions.
    const QString codeAndResult = ZRMWFakeWord::fieldText(citation("<a/>"), "Smith");
    // The blanks take the place of code, result and marks, so a position in this text is also a
    // position in the note, as a replacement in the note needs it.
    EXPECT_EQ(handler->plainTextStringForContainer(containers.at(0)),
              QStringLiteral("See ") + QString(codeAndResult.size(), u' ') + QStringLiteral(" here"));
    EXPECT_EQ(handler->plainTextStringForContainer(containers.at(2)), QStringLiteral("in the box"));
    // In the main story a note is only its mark: one character at 5, behind the five characters of
    // text.
    EXPECT_EQ(handler->rangeForContainer(containers.at(0)), (ZRCiteRange{5, 1}));
    EXPECT_TRUE(handler->rangeForContainer(nullptr).isNotFound());
}

TEST_F(WordHandlerTest, ObjectCountsThatFailOrAreHugeGiveNoObjects)
{
    word->appendText(QStringLiteral("a "));
    word->appendField(QStringLiteral("A"), QStringLiteral("b"));
    // One refusal is planned. The first question gives an empty list and the second works again,
    // so a failed count is not remembered.
    word->setFailing(Call::CountObjects, 1);
    EXPECT_TRUE(handler->metadataItems().isEmpty());
    EXPECT_EQ(handler->metadataItems().size(), 1);
    // A count above the limit gives no objects at all, and not the first ones up to the limit.
    EXPECT_TRUE(handler->referencesWithType(ZRMWReference::Field, ZRMWHandler::maximumObjectCount + 1, nullptr).isEmpty());
}

TEST_F(WordHandlerTest, DocumentURLFromTheColonPath)
{
    struct Case {
        QVariant path;
        QUrl expected;
    };
    // The part before the first colon is the disk and is dropped, and the other colons become
    // slashes. A slash inside a name is turned into a colon, since the two signs trade places
    // between the two kinds of path: Disk:a/b.docx becomes /a:b.docx. A path with no colon or with
    // an empty part gives an empty URL, and a file URL is taken as it is.
    const Case cases[] = {
        {QStringLiteral("Macintosh HD:Users:writer:Manuscript.docx"), QUrl::fromLocalFile("/Users/writer/Manuscript.docx")},
        {QStringLiteral("Disk:a/b.docx"), QUrl::fromLocalFile("/a:b.docx")},
        {QStringLiteral("no colon"), QUrl()},
        {QStringLiteral("Disk::x"), QUrl()},
        {QUrl::fromLocalFile("/tmp/x.docx"), QUrl::fromLocalFile("/tmp/x.docx")},
        // Not a text: the base look-up, which finds no application here.
        {QVariant(42), QUrl()},
    };
    for (const Case& c : cases) {
        word->setDocumentPath(c.path);
        EXPECT_EQ(handler->manuscriptURL(), c.expected) << c.path.toString().toStdString();
    }
}

// ---------------------------------------------------------------------------
// Citation fields

TEST(WordFieldCodeTest, MetadataReadFromTheCode)
{
    struct Case {
        const char* what;
        QString code;
        std::optional<QString> metadata;
    };
    const QString p = ZRMWHandler::citationPrefix;
    // The prefix is recognised whatever white space stands before it, because a word processor may
    // change the blanks at the start. The metadata ends before a second prefix, and a blank at its
    // end is dropped. A code of another kind, one with nothing behind the prefix or one above the
    // size limit has no metadata. The last case is too long because the prefix and the closing
    // sign come on top of a filling that reaches the limit alone.
    const Case cases[] = {
        {"as written", p + "<citation><a/></citation>", QStringLiteral("<citation><a/></citation>")},
        {"trailing blank", p + "<citation/> ", QStringLiteral("<citation/>")},
        {"leading blank dropped by the word processor", "ADDIN TOMELY2_CITATIONS <citation/>", QStringLiteral("<citation/>")},
        {"more leading white space", "\t  ADDIN TOMELY2_CITATIONS <c/>", QStringLiteral("<c/>")},
        {"prefix twice", p + "<a/>" + p + "<b/>", QStringLiteral("<a/>")},
        {"only the prefix", p, std::nullopt},
        {"only the prefix without its blank", "ADDIN TOMELY2_CITATIONS ", std::nullopt},
        {"a page number", QStringLiteral(" PAGE "), std::nullopt},
        {"a hyperlink", QStringLiteral(" HYPERLINK \"http://x\" "), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"over the size limit", p + QString(ZRMWHandler::maximumFieldCodeLength, u'a') + ">", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRMWHandler::metadataOfFieldCode(c.code), c.metadata) << c.what;
}

TEST_F(WordHandlerTest, InsertedCitationIsAFieldWithCodeStyledResultAndTheCaretBehindIt)
{
    word->appendText(QStringLiteral("Before  after"));
    // The caret is between the two blanks, so the field starts at 7 and one blank is left in front
    // of the text behind it.
    word->setSelection({7, 7});
    word->setFont({QStringLiteral("Liberation Serif"), 11.5, false, false});
    auto clipboard = std::make_shared<ZRMemoryPasteboard>();
    // The visible text goes in by pasting, which uses the clipboard, so what the user had there
    // must be back afterwards.
    clipboard->setPlainText(QStringLiteral("the user's clipboard"));
    word->setPasteboard(clipboard);
    word->setPasteAdjust(true);

    ASSERT_TRUE(handler->insertText(styled("<i>Nature</i> <span style=\"font-variant:small-caps\">Smith</span> 2000"),
                                    QStringLiteral("<citation id=\"1\"/>")));
    const ZRManuscriptObjectList items = handler->metadataItems();
    ASSERT_EQ(items.size(), 1);
    const auto field = items.first();
    EXPECT_EQ(word->fieldCode(*std::dynamic_pointer_cast<ZRMWReference>(field)),
              QStringLiteral(" ADDIN TOMELY2_CITATIONS <citation id=\"1\"/>"));
    EXPECT_EQ(handler->metadataStringForItem(field), QStringLiteral("<citation id=\"1\"/>"));
    EXPECT_EQ(handler->visibleStringForItem(field), QStringLiteral("Nature Smith 2000"));
    EXPECT_EQ(handler->rangeForMetadataItem(field).location, 7u);
    // Typing goes on behind the field.
    EXPECT_EQ(word->currentSelection().start, qint64(handler->rangeForMetadataItem(field).end()));
    EXPECT_EQ(word->mainStory().mid(qsizetype(handler->rangeForMetadataItem(field).end())), QStringLiteral(" after"));

    ASSERT_EQ(word->pastedRTF().size(), 1);
    const QByteArray rtf = word->pastedRTF().first();
    EXPECT_TRUE(rtf.contains("\\i ")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\i0")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\scaps ")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\scaps0")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("Liberation Serif;")) << rtf.constData();
    // RTF gives font sizes in half points, so 11.5 points are written as 23.
    EXPECT_TRUE(rtf.contains("\\fs23")) << rtf.constData();
    // Finding the control words does not show where they take effect. Reading the RTF back does:
    // each style must cover its own word only, with the blank between them plain.
    const auto read = ZRRTFText::fromData(rtf);
    ASSERT_TRUE(read);
    QList<std::pair<QString, std::pair<bool, bool>>> runs;
    for (const ZRRTFText::FormatRun& run : read->formatRuns())
        runs.append({read->string().mid(run.location, run.length), {run.format.italic, run.format.smallCaps}});
    const QList<std::pair<QString, std::pair<bool, bool>>> expectedRuns{
        {QStringLiteral("Nature"), {true, false}}, {QStringLiteral(" "), {false, false}},
        {QStringLiteral("Smith"), {false, true}}, {QStringLiteral(" 2000"), {false, false}}};
    EXPECT_EQ(runs, expectedRuns);
    // Paste adjusting was off during the paste and is back on; the user's
    // clipboard is as it was.
    EXPECT_EQ(word->pasteAdjustHistory(), (QList<bool>{false, true}));
    EXPECT_EQ(clipboard->plainText(), QStringLiteral("the user's clipboard"));
}

TEST_F(WordHandlerTest, PasteIsTriedTwiceAndPasteAdjustingComesBackEitherWay)
{
    struct Case {
        int failures;
        bool inserted;
        int pastes;
    };
    // A second paste is tried only when the first is refused, and there is no third. No failure
    // needs one paste, one failure needs two and still succeeds, and with two failures the visible
    // text is not put in.
    for (const Case& c : {Case{0, true, 1}, Case{1, true, 2}, Case{2, false, 2}}) {
        SetUp();
        word->appendText(QStringLiteral("x "));
        word->setSelection({2, 2});
        word->setPasteAdjust(true);
        word->setFailing(Call::PasteRTF, c.failures);
        handler->insertText(styled("Smith"), QStringLiteral("<c/>"));
        EXPECT_EQ(handler->visibleStringForItem(handler->metadataItems().value(0)) == QStringLiteral("Smith"), c.inserted)
            << c.failures;
        EXPECT_EQ(word->callCount(Call::PasteRTF), c.pastes) << c.failures;
        // The setting is switched off once and on once, however many pastes were made, and also
        // when the last one failed.
        EXPECT_EQ(word->pasteAdjustHistory(), (QList<bool>{false, true})) << c.failures;
        EXPECT_TRUE(word->pasteAdjust());
    }
}

TEST_F(WordHandlerTest, VisibleTextWithALineBreakGetsOneMore)
{
    word->appendText(QStringLiteral("x "));
    word->setSelection({2, 2});
    // A result of more than one paragraph gets a line break at its end too, while the single line
    // further down stays as it was given.
    ASSERT_TRUE(handler->insertText(styled("Smith\nJones"), QStringLiteral("<tomely2_bibliography/>")));
    EXPECT_EQ(handler->visibleStringForItem(handler->metadataItems().value(0)), QStringLiteral("Smith\nJones\n"));
    SetUp();
    word->appendText(QStringLiteral("x "));
    word->setSelection({2, 2});
    ASSERT_TRUE(handler->insertText(styled("Smith"), QStringLiteral("<c/>")));
    EXPECT_EQ(handler->visibleStringForItem(handler->metadataItems().value(0)), QStringLiteral("Smith"));
}

TEST_F(WordHandlerTest, WorkAroundPutsTheInsertionPointsFontBack)
{
    word->appendText(QStringLiteral("x "));
    word->setSelection({2, 2});
    // The size is a text and the italic value is no boolean, to show what happens to answers of an
    // unexpected type. The size goes back just as it came, and the italic value is left out.
    word->setFont({QStringLiteral("Cochin"), QStringLiteral("14"), true, QStringLiteral("not a boolean")});
    ASSERT_TRUE(handler->insertText(styled("Smith"), QStringLiteral("<c/>")));
    // Without the work-around the font is not touched, so the single change counted below belongs
    // to the second insertion.
    EXPECT_EQ(word->fontSets(), 0);
    handler->setWorksAroundStyledTextInsertion(true);
    ASSERT_TRUE(handler->insertText(styled("Jones"), QStringLiteral("<d/>")));
    ASSERT_EQ(word->fontSets(), 1);
    const ZRMWFont set = word->lastFontSet();
    EXPECT_EQ(set.name, QVariant(QStringLiteral("Cochin")));
    EXPECT_EQ(set.size, QVariant(QStringLiteral("14")));
    EXPECT_EQ(set.bold, QVariant(true));
    EXPECT_FALSE(set.italic.isValid());
}

TEST_F(WordHandlerTest, CitationsInNotesAndBoxesAreFoundAgainByTheirTemporaryCode)
{
    for (const quint64 kind : {quint64(ZRMWReference::Footnote), quint64(ZRMWReference::Endnote), quint64(ZRMWReference::TextBox)}) {
        SetUp();
        word->appendText(QStringLiteral("Text "));
        if (kind == ZRMWReference::TextBox) {
            word->appendText(QStringLiteral("[b] [c]"));
            word->addObject(kind, {5, 8}, QStringLiteral("one"));
            // The second container already has a field. The new one is put in front of it, so
            // taking the last or the only field for the new one would rewrite the page number
            // instead.
            word->addObject(kind, {9, 12}, QStringLiteral("two ") + ZRMWFakeWord::fieldText("PAGE", "1"));
        } else {
            word->appendNote(kind, QStringLiteral("one"));
            word->appendNote(kind, QStringLiteral("two ") + ZRMWFakeWord::fieldText("PAGE", "1"));
        }
        // The selection is in the second container of its kind, at its very start, which checks
        // that the handler uses the right container and not simply the first.
        word->setSelection({0, 0}, kind, 2);
        ASSERT_TRUE(handler->insertText(styled("Smith"), QStringLiteral("<c/>"))) << kind;
        const QString story = word->storyOf(kind, 2);
        // The finished story holds the final code and the old field unchanged, so no temporary
        // code may be left behind.
        EXPECT_EQ(story, ZRMWFakeWord::fieldText(citation("<c/>"), "Smith") + QStringLiteral("two ")
                             + ZRMWFakeWord::fieldText("PAGE", "1"))
            << kind;
        EXPECT_TRUE(story.startsWith(ZRMWFakeWord::fieldText(citation("<c/>"), "Smith"))) << kind;
        EXPECT_EQ(word->storyOf(kind, 1), QStringLiteral("one"));
    }
}

TEST_F(WordHandlerTest, NoCitationOutsideTheMainTextNotesAndBoxes)
{
    word->appendText(QStringLiteral("Text"));
    // A selection in another story has to be refused before a field is made, as there would be no
    // main text, note or box to find it in again.
    word->setSelectionInOtherStory();
    EXPECT_FALSE(handler->insertText(styled("Smith"), QStringLiteral("<c/>")));
    EXPECT_EQ(word->callCount(Call::MakeField), 0);
    EXPECT_EQ(word->mainStory(), QStringLiteral("Text"));
}

TEST_F(WordHandlerTest, AppendAndPlainText)
{
    word->appendText(QStringLiteral("Body."));
    word->setSelection({0, 0});
    ASSERT_TRUE(handler->appendText(styled("Bibliography"), QStringLiteral("<tomely2_bibliography/>")));
    EXPECT_EQ(word->mainStory(), QStringLiteral("Body.") + ZRMWFakeWord::fieldText(citation("<tomely2_bibliography/>"), "Bibliography"));
    // Appending works at the end of the text and leaves the user's caret where it was, here at the
    // start. That is also why the plain text inserted further down goes in front.
    EXPECT_EQ(word->currentSelection(), (ZRMWSpan{0, 0}));
    ASSERT_TRUE(handler->appendPlainText(QStringLiteral(" End")));
    EXPECT_TRUE(word->mainStory().endsWith(QStringLiteral(" End")));
    ASSERT_TRUE(handler->insertPlainText(QStringLiteral(">>")));
    EXPECT_TRUE(word->mainStory().startsWith(QStringLiteral(">>Body.")));
    EXPECT_FALSE(handler->insertStyledText(styled("x")));
    word->setFailing(Call::MakeField);
    EXPECT_FALSE(handler->appendText(styled("y"), QStringLiteral("<c/>")));
}

TEST_F(WordHandlerTest, ReplacingMainTextPutsTheCitationWhereTheTextWas)
{
    word->appendText(QStringLiteral("As shown {S:k1} before."));
    // Nine characters come before the tag, and the tag itself has six. After the replacement the
    // field has to start at the same 9.
    const ZRCiteRange tag{9, 6};
    ASSERT_TRUE(handler->replaceRangeInMainText(tag, styled("(Smith 2000)"), QStringLiteral("<c/>")));
    EXPECT_EQ(word->mainStory(),
              QStringLiteral("As shown ") + ZRMWFakeWord::fieldText(citation("<c/>"), "(Smith 2000)") + QStringLiteral(" before."));
    EXPECT_EQ(handler->rangeForMetadataItem(handler->metadataItems().value(0)).location, 9u);
    handler->setModifyingManuscript(true);
    const auto text = handler->manuscriptString();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(QStringLiteral("As shown ")));
    EXPECT_TRUE(text->endsWith(QStringLiteral(" before.")));
    // The range starts far behind the end of the text, so nothing can be replaced and the answer
    // is NO.
    EXPECT_FALSE(handler->replaceRangeInMainText({400, 2}, styled("x"), QStringLiteral("<c/>")));
}

TEST_F(WordHandlerTest, ReplacingTextInANoteCountsFromTheNotesFirstCharacter)
{
    word->appendText(QStringLiteral("Text "));
    word->appendNote(ZRMWReference::Footnote, QStringLiteral("See {S:k1} here"));
    // The range for a note counts from 0 at its first character and not from the note's place in
    // the main text, so the tag behind four characters is at 4.
    const ZRManuscriptObjectRef note = handler->footnotes().value(0);
    ASSERT_TRUE(handler->replaceRangeInContainer({4, 6}, note, styled("Smith"), QStringLiteral("<c/>")));
    EXPECT_EQ(word->storyOf(ZRMWReference::Footnote, 1),
              QStringLiteral("See ") + ZRMWFakeWord::fieldText(citation("<c/>"), "Smith") + QStringLiteral(" here"));
    // Refusing one single character is enough to make the whole replacement fail.
    word->setFailing(Call::DeleteStoryCharacter, 1);
    EXPECT_FALSE(handler->replaceRangeInContainer({0, 3}, note, styled("Smith"), QStringLiteral("<c/>")));
}

TEST_F(WordHandlerTest, ItemOperationsOnFields)
{
    word->appendText(QStringLiteral("a "));
    word->appendField(citation(QStringLiteral("<old/>")), QStringLiteral("Old"));
    word->appendText(QStringLiteral(" b "));
    word->appendField(QStringLiteral(" PAGE "), QStringLiteral("3"));
    const ZRManuscriptObjectList items = handler->metadataItems();
    ASSERT_EQ(items.size(), 2);
    // A field that is no citation gives an empty string here, so the caller gets a string either
    // way.
    EXPECT_EQ(handler->metadataStringForItem(items.at(1)), QString());
    ASSERT_TRUE(handler->setMetadataStringForItem(QStringLiteral("<new/>"), items.at(0)));
    EXPECT_EQ(handler->metadataStringForItem(items.at(0)), QStringLiteral("<new/>"));
    ASSERT_TRUE(handler->setTextForItem(styled("New"), items.at(0)));
    EXPECT_EQ(handler->visibleStringForItem(items.at(0)), QStringLiteral("New"));
    // Metadata above the limit is refused before the code is written, so the earlier value can
    // still be read.
    EXPECT_FALSE(handler->setMetadataStringForItem(QString(ZRMWHandler::maximumFieldCodeLength + 1, u'x'), items.at(0)));
    EXPECT_EQ(handler->metadataStringForItem(items.at(0)), QStringLiteral("<new/>"));
    // A reference holds only the kind and the number of its field. The last field is deleted, so
    // the first keeps its number, and deleting number 2 a second time finds no such field.
    ASSERT_TRUE(handler->deleteMetadataItem(items.at(1)));
    EXPECT_EQ(handler->metadataItems().size(), 1);
    EXPECT_FALSE(handler->deleteMetadataItem(items.at(1)));
}

// ---------------------------------------------------------------------------
// The manuscript record

TEST_F(WordHandlerTest, RecordIsWrittenInChunksWithAnEndMarker)
{
    struct Case {
        qsizetype length;
        bool written;
        QList<qsizetype> chunkLengths;
    };
    // A record is cut into pieces of 220 characters, and the 16 characters of the end marker come
    // on top of the last one: 1 gives 17, 220 gives 236, and 221 gives 220 and 1 + 16 = 17. Names
    // have two digits from 01 on, so at most 99 pieces fit, which is 21780 characters. One more is
    // refused. An empty list of lengths means the single pieces are not compared.
    const Case cases[] = {
        {0, true, {}},
        {1, true, {17}},
        {220, true, {236}},
        {221, true, {220, 17}},
        {99 * 220, true, {}},
        {99 * 220 + 1, false, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        QString record;
        // The letters run through the alphabet, and 220 is no multiple of 26, so the second piece
        // starts with m and not with a. Pieces read back in the wrong order would therefore show.
        for (qsizetype i = 0; i < c.length; ++i)
            record += QChar(char16_t(u'a' + i % 26));
        EXPECT_EQ(handler->setManuscriptInfo(record), c.written) << c.length;
        const auto properties = word->customProperties();
        if (!c.written) {
            // A record that is too long is refused as a whole, before the first piece is written.
            EXPECT_TRUE(properties.isEmpty()) << c.length;
            continue;
        }
        // Rounds up, so 221 characters need (221 + 219) / 220 = 2 pieces and an empty record needs
        // none.
        const qsizetype chunks = (c.length + 219) / 220;
        ASSERT_EQ(properties.size(), chunks) << c.length;
        for (qsizetype i = 0; i < properties.size(); ++i) {
            EXPECT_EQ(properties.at(i).first.toString(), QStringLiteral("TOMELY2_INFO_%1").arg(i + 1, 2, 10, QChar(u'0')));
            if (!c.chunkLengths.isEmpty()) {
                EXPECT_EQ(properties.at(i).second.toString().size(), c.chunkLengths.at(i)) << c.length << " " << i;
            }
        }
        if (chunks > 0) {
            EXPECT_TRUE(properties.last().second.toString().endsWith(QStringLiteral("TOMELY2_INFO_END")));
        }
        EXPECT_EQ(handler->manuscriptInfo(), record) << c.length;
    }
}

TEST_F(WordHandlerTest, ShorterRecordOverALongerOneReadsBackShorter)
{
    // The 500 characters fill three pieces, the 230 only two. The new end marker is in the second
    // piece, and reading stops there, so the old third piece does no harm although it is not
    // deleted.
    const QString longer(500, u'L');
    const QString shorter(230, u'S');
    ASSERT_TRUE(handler->setManuscriptInfo(longer));
    ASSERT_TRUE(handler->setManuscriptInfo(shorter));
    // The old third chunk stays behind the new end marker.
    EXPECT_EQ(word->customProperties().size(), 3);
    EXPECT_EQ(handler->manuscriptInfo(), shorter);
}

TEST_F(WordHandlerTest, RecordPropertiesThatAreNotChunksAreIgnored)
{
    // The pieces are stored out of order on purpose: reading goes by the number in the name. A
    // number of 00, a number with three digits, a name that is no text and a foreign name are left
    // out. A piece is still listed when its value is no text, as number 04 shows, but the end
    // marker in 02 stops the reading before it.
    word->addCustomProperty(QStringLiteral("TOMELY2_INFO_02"), QStringLiteral("BTOMELY2_INFO_END"));
    word->addCustomProperty(QStringLiteral("TOMELY2_INFO_00"), QStringLiteral("zero"));
    word->addCustomProperty(QStringLiteral("TOMELY2_INFO_100"), QStringLiteral("three digits"));
    word->addCustomProperty(QStringLiteral("TOMELY2_INFO_01"), QStringLiteral("A"));
    word->addCustomProperty(QStringLiteral("TOMELY2_INFO_01"), QStringLiteral("second of the name"));
    word->addCustomProperty(QStringLiteral("TOMELY2_INFO_03"), QStringLiteral("after the end"));
    word->addCustomProperty(QStringLiteral("TOMELY2_INFO_04"), QVariant(7));
    word->addCustomProperty(QVariant(5), QStringLiteral("nameless"));
    word->addCustomProperty(QStringLiteral("Author"), QStringLiteral("someone"));
    const QMap<QString, qint64> properties = handler->tomelyDocumentProperties();
    EXPECT_EQ(properties.keys(), (QStringList{"TOMELY2_INFO_01", "TOMELY2_INFO_02", "TOMELY2_INFO_03", "TOMELY2_INFO_04"}));
    // Properties count from 1 in the order they were added, and the first of two with the same
    // name is kept, so 01 is the fourth and not the fifth.
    EXPECT_EQ(properties.value(QStringLiteral("TOMELY2_INFO_01")), 4);
    EXPECT_EQ(handler->manuscriptInfo(), QStringLiteral("AB"));
    // Writing uses the first property of a name.
    ASSERT_TRUE(handler->setManuscriptInfo(QStringLiteral("new")));
    // The fake's list counts from 0, so the fourth property is at 3. The short record fits into
    // this piece together with its end marker, which hides the old 02.
    EXPECT_EQ(word->customProperties().at(3).second.toString(), QStringLiteral("newTOMELY2_INFO_END"));
    EXPECT_EQ(word->customProperties().at(4).second.toString(), QStringLiteral("second of the name"));
    EXPECT_EQ(handler->manuscriptInfo(), QStringLiteral("new"));
}

TEST_F(WordHandlerTest, RecordWriteStopsAtTheFirstChunkThatFails)
{
    word->setFailing(Call::MakeCustomProperty, 0);
    word->setFailing(Call::MakeCustomProperty, -1);
    // 300 characters need two pieces. Only one attempt is counted, so the second piece is not
    // tried once the first has failed.
    EXPECT_FALSE(handler->setManuscriptInfo(QString(300, u'x')));
    EXPECT_EQ(word->callCount(Call::MakeCustomProperty), 1);
    EXPECT_EQ(handler->manuscriptInfo(), QString());
}

// ---------------------------------------------------------------------------
// Notes and revision settings

TEST_F(WordHandlerTest, FootnoteWithACitationAndTheCaretBehindItsMark)
{
    word->appendText(QStringLiteral("First. Second."));
    word->setSelection({6, 6});
    ASSERT_TRUE(handler->insertFootnoteWithText(styled("Smith 2000"), QStringLiteral("<c/>")));
    EXPECT_EQ(word->mainStory(), QStringLiteral("First.") + nm + QStringLiteral(" Second."));
    EXPECT_EQ(word->storyOf(ZRMWReference::Footnote, 1), ZRMWFakeWord::fieldText(citation("<c/>"), "Smith 2000"));
    // The mark takes position 6, where the caret was, so 7 is the place right behind it in the
    // main text. The user goes on typing there and not in the note.
    EXPECT_EQ(word->currentSelection(), (ZRMWSpan{7, 7}));
    const auto items = handler->metadataItemsForContainer(handler->footnotes().value(0));
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(handler->metadataStringForItem(items->first()), QStringLiteral("<c/>"));

    word->setSelection({0, 0});
    ASSERT_TRUE(handler->insertEndnoteWithText(styled("Jones"), QStringLiteral("<d/>")));
    EXPECT_EQ(handler->endnotes().size(), 1);
    // Changing an existing note is refused for both kinds, even though the notes exist.
    EXPECT_FALSE(handler->changeFootnote(handler->footnotes().value(0), styled("x"), QStringLiteral("<e/>")));
    EXPECT_FALSE(handler->changeEndnote(handler->endnotes().value(0), styled("x"), QStringLiteral("<e/>")));
}

TEST_F(WordHandlerTest, RangeReplacedByAFootnote)
{
    word->appendText(QStringLiteral("Claim {S:k1}. More."));
    // The tag of six characters starts at 6, and the note's mark takes its place there.
    ASSERT_TRUE(handler->replaceRangeWithFootnote({6, 6}, styled("Smith"), QStringLiteral("<c/>")));
    EXPECT_EQ(word->mainStory(), QStringLiteral("Claim ") + nm + QStringLiteral(". More."));
    EXPECT_EQ(word->currentSelection(), (ZRMWSpan{7, 7}));
    EXPECT_EQ(word->storyOf(ZRMWReference::Footnote, 1), ZRMWFakeWord::fieldText(citation("<c/>"), "Smith"));
    EXPECT_FALSE(handler->replaceRangeWithEndnote({60, 2}, styled("Smith"), QStringLiteral("<c/>")));
    // The count is still the one from the successful note, so a range beyond the end is refused
    // before a note is made.
    EXPECT_EQ(word->callCount(Call::MakeNote), 1);
    // A note whose field cannot be made answers NO and stays.
    word->setFailing(Call::MakeField, 1);
    word->setSelection({0, 0});
    EXPECT_FALSE(handler->insertEndnoteWithText(styled("Jones"), QStringLiteral("<d/>")));
    EXPECT_EQ(word->noteCount(ZRMWReference::Endnote), 1);
}

TEST_F(WordHandlerTest, NotesConvertBothWays)
{
    word->appendText(QStringLiteral("a"));
    word->appendNote(ZRMWReference::Footnote, QStringLiteral("one"));
    word->appendNote(ZRMWReference::Footnote, QStringLiteral("two"));
    word->appendNote(ZRMWReference::Endnote, QStringLiteral("three"));
    ASSERT_TRUE(handler->convertFootnotesToEndnotes());
    EXPECT_EQ(handler->footnotes().size(), 0);
    // The two converted notes join the one that was already there. Converting back takes all
    // three, so the note that began as an endnote ends up as a footnote.
    EXPECT_EQ(handler->endnotes().size(), 3);
    ASSERT_TRUE(handler->convertEndnotesToFootnotes());
    EXPECT_EQ(handler->footnotes().size(), 3);
    word->setFailing(Call::ConvertNotes, 1);
    EXPECT_FALSE(handler->convertFootnotesToEndnotes());
}

TEST_F(WordHandlerTest, RevisionsAreHiddenDuringARefreshAndShownAgainOnlyWhenTheyWere)
{
    struct Case {
        bool shown;
        QList<bool> sets;
    };
    // Settings are written only when they have to change: shown revisions are switched off and on
    // again, and hidden ones lead to no write at all.
    for (const Case& c : {Case{true, {false, true}}, Case{false, {}}}) {
        SetUp();
        word->setRevisions(c.shown, false);
        handler->willRefreshManuscriptInfo();
        EXPECT_FALSE(word->revisionsShown());
        // Between the two calls the handler keeps what it found at the start. Afterwards the value
        // is gone, so a later restore cannot bring back an old state.
        EXPECT_EQ(handler->revisionsAreShownNumber(), std::optional<bool>(c.shown));
        handler->didRefreshManuscriptInfo();
        EXPECT_EQ(word->revisionsShown(), c.shown);
        EXPECT_EQ(word->shownHistory(), c.sets) << c.shown;
        EXPECT_FALSE(handler->revisionsAreShownNumber());
    }
}

TEST_F(WordHandlerTest, FirstSaveOfARevisionSettingWins)
{
    word->setRevisions(true, false);
    handler->willFormatManuscript();
    // Revisions are already hidden by now. If this second call saved the setting again, it would
    // keep false in place of true, and the restore would leave the user's revisions hidden.
    handler->willUnformatManuscript();
    EXPECT_EQ(handler->revisionsAreShownNumber(), std::optional<bool>(true));
    handler->didFormatManuscript();
    EXPECT_TRUE(word->revisionsShown());
    // A restore without a save changes nothing.
    word->setRevisions(false, false);
    handler->didUnformatManuscript();
    EXPECT_FALSE(word->revisionsShown());
    EXPECT_EQ(word->shownHistory(), (QList<bool>{false, true}));
}

TEST_F(WordHandlerTest, TrackingIsOffWhileMetadataIsRewritten)
{
    struct Case {
        bool tracked;
        QList<bool> sets;
    };
    // Tracking follows the same rule as the display of revisions: off and on again when it was on,
    // and no write when it was already off.
    for (const Case& c : {Case{true, {false, true}}, Case{false, {}}}) {
        SetUp();
        word->appendText(QStringLiteral("a "));
        word->appendField(citation(QStringLiteral("<old/>")), QStringLiteral("Old"));
        word->setRevisions(false, c.tracked);
        ASSERT_TRUE(handler->setMetadataStringForItem(QStringLiteral("<new/>"), handler->metadataItems().value(0)));
        EXPECT_EQ(word->trackedHistory(), c.sets) << c.tracked;
        EXPECT_EQ(word->revisionsTracked(), c.tracked);
        EXPECT_EQ(handler->revisionsAreTracked(), c.tracked);
    }
    EXPECT_TRUE(handler->setRevisionsShown(true));
    EXPECT_TRUE(handler->revisionsAreShown());
}

} // namespace

namespace {

TEST(WriterHandlerRegistryTest, WriterIsServedByTheWriterHandlerThroughItsDesktopEntry)
{
    // The handlers are kept in shared state, so it is cleared before the test and again at the end
    // for the tests that follow.
    ZRAppHandler::resetAppHandlers();
    struct Case {
        const char* desktopEntry;
        const char* release;
        bool writer;
    };
    // All three cases have the same program and identifier, so only the desktop entry tells Writer
    // from Calc. The release matters as well: 7.4.7 gets the Writer handler and 6.4.7 does not,
    // although both are Writer.
    for (const Case& c : {Case{"libreoffice-writer", "7.4.7", true}, Case{"libreoffice-writer", "6.4.7", false},
                          Case{"libreoffice-calc", "7.4.7", false}}) {
        ZRApplicationInfo app;
        app.path = QStringLiteral("/usr/lib/libreoffice/program/soffice.bin");
        app.bundleIdentifier = QStringLiteral("soffice.bin");
        app.processIdentifier = 4242;
        app.desktopEntryIdentifier = QString::fromUtf8(c.desktopEntry);
        app.releaseVersion = QString::fromUtf8(c.release);
        app.buildVersion = app.releaseVersion + QStringLiteral("-1");
        const auto handler = ZRAppHandler::appHandlerForAppDictionary(app);
        EXPECT_EQ(std::dynamic_pointer_cast<ZRMWWriterHandler>(handler) != nullptr, c.writer) << c.desktopEntry << " " << c.release;
        if (c.writer) {
            EXPECT_TRUE(handler->supportsInsertionOfCitenotes());
            EXPECT_TRUE(handler->supportsQueryOfManuscriptInfo());
        }
    }
    ZRAppHandler::resetAppHandlers();
}

} // namespace
