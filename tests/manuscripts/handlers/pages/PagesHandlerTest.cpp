/*
 * Drives the Pages 4 and Pages 3 handlers against a fake document that counts characters from 1
 * and can hold hidden characters, which it counts but leaves out of the text it hands out. A
 * reading of the text measures that difference, and a later replacement or find uses it to search
 * for the place of a tag, so most tests read before they change anything. Keys, focus, pasteboard
 * and clock are fakes too, which record key presses and pauses. The switch between widened and
 * exact finds is static, so the fixture resets it before and after each test.
 */
#include "ZRFoundation/manuscripts/handlers/pages/ZRPGFakePages.h"
#include "ZRFoundation/manuscripts/handlers/pages/ZRPGHandler.h"

#include "platform/keyboard/ZRKeyboard.h"
#include "platform/operations/ZRClock.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "platform/x11/ZRWindowActivation.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Call = ZRPGFakePages::Call;
using Property = ZRPGDocumentModel::CharacterProperty;
using Paragraph = ZRPGDocumentModel::ParagraphProperty;
using Units = ZRPGDocumentModel::RulerUnits;
// The focused process and the application handed to the handlers share this number, so Pages is
// the one in front when keys are posted.
constexpr qint64 pagesPid = 3131;

struct PagesKeyPress {
    quint16 code;
    quint64 flags;
    bool operator==(const PagesKeyPress&) const = default;
};

// Records key presses in place of sending them. The lock is needed because one test finds text
// from four threads at once, and keys() copies the list under the same lock.
class PagesKeys : public ZRKeyPoster {
public:
    bool isAvailable(QString*) const override { return true; }
    bool post(quint16 code, quint64 flags) override
    {
        const std::lock_guard lock(mutex);
        pressed.push_back({code, flags});
        return true;
    }
    std::vector<PagesKeyPress> keys()
    {
        const std::lock_guard lock(mutex);
        return pressed;
    }
    std::mutex mutex;
    std::vector<PagesKeyPress> pressed;
};

class PagesFocus : public ZRWindowActivation {
public:
    bool activateProcess(qint64) override { return true; }
    std::optional<qint64> focusedProcess() const override { return pagesPid; }
};

// Sleeps are noted and not waited for, so the tests run at full speed and can still check the
// pauses. Scheduled work runs at once, inside the call that schedules it.
class PagesSleeps : public ZRClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void schedule(std::chrono::nanoseconds, std::function<void()> handOff) override { handOff(); }
    void sleepFor(std::chrono::nanoseconds duration) override
    {
        const std::lock_guard lock(mutex);
        slept.push_back(duration);
    }
    std::mutex mutex;
    std::vector<std::chrono::nanoseconds> slept;
};

// Names Pages as the application without a running process and leaves the rest of the handler as
// it is. One template serves both the Pages 4 and the Pages 3 handler.
template <typename Base>
class ServedPages : public Base {
public:
    std::optional<ZRApplicationInfo> appDictionary() const override
    {
        return ZRApplicationInfo{QStringLiteral("/Applications/Pages.app"), ZRPGHandler::pagesIdentifier, pagesPid};
    }
};

ZRMutableStyledString pagesStyled(const QList<std::pair<QString, QSet<QString>>>& runs)
{
    ZRMutableStyledString text;
    for (const auto& [part, styles] : runs)
        text.appendString(part, styles);
    return text;
}

class PagesHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The find switch is shared by all handlers, so a find made by an earlier test would
        // otherwise decide whether the first one here is widened.
        ZRPGHandler::resetFindFlag();
        pages = std::make_shared<ZRPGFakePages>();
        keys = std::make_shared<PagesKeys>();
        sleeps = std::make_shared<PagesSleeps>();
        // Both handlers work on the same fake document, keys and clock, so a test can compare them
        // on one text, but call counts also add up over both. The casts give the list one element
        // type.
        for (ZRPGHandler* handler : {static_cast<ZRPGHandler*>(&pages4), static_cast<ZRPGHandler*>(&pages3)}) {
            handler->setDocumentModel(pages);
            ZRAppHandlerDesktop desktop;
            desktop.keys = keys;
            desktop.activation = std::make_shared<PagesFocus>();
            desktop.generalPasteboard = std::make_shared<ZRMemoryPasteboard>();
            desktop.keyCodeForCharacter = [](char16_t c) { return zr::keys::usKeyCodeForLetter(c).value_or(zr::keys::noKey); };
            handler->setDesktop(desktop);
            handler->setClock(sleeps);
        }
    }
    void TearDown() override { ZRPGHandler::resetFindFlag(); }

    // The tag's range in the body text Pages hands out.
    ZRCiteRange tagRange(const QString& tag)
    {
        // The tag must be in the text: indexOf gives -1 otherwise, which becomes a huge location.
        // Reading the text here also makes the handler measure the offsets that a replacement
        // searches with.
        const QString body = pages4.manuscriptString().value_or(QString());
        return {quint64(body.indexOf(tag)), quint64(tag.size())};
    }

    std::shared_ptr<ZRPGFakePages> pages;
    std::shared_ptr<PagesKeys> keys;
    std::shared_ptr<PagesSleeps> sleeps;
    ServedPages<ZRPG09Handler> pages4;
    ServedPages<ZRPG08Handler> pages3;
};

TEST_F(PagesHandlerTest, ReadingTheTextMeasuresWhatPagesCountsBeyondIt)
{
    // The greatest offset is one more than the number of characters Pages counts beyond the text
    // it hands out: 17 counted and 14 read give 3 + 1 = 4, and 17 against 16 give 2. With no
    // difference it is 0.
    const struct {
        const char* name;
        QList<qsizetype> hidden;
        bool document;
        std::optional<int> failing;
        std::optional<QString> body;
        qint64 maxOffset;
    } cases[] = {
        {"nothing hidden", {}, true, {}, QStringLiteral("Ab {Lee, 2001} cd"), 0},
        {"one hidden", {0}, true, {}, QStringLiteral("b {Lee, 2001} cd"), 2},
        {"three hidden", {1, 5, 16}, true, {}, QStringLiteral("A {Le, 2001} c"), 4},
        {"no document", {}, false, {}, std::nullopt, 0},
        {"count no number", {2}, true, int(Call::CharacterCount), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        pages->setText(QStringLiteral("Ab {Lee, 2001} cd"), c.hidden);
        pages->setHasDocument(c.document);
        // A reading leaves the offsets of the one before it behind.
        pages4.manuscriptString();
        // The refusal starts after one good reading, which left an offset of 2, so the failed
        // reading must also set the offsets back to 0.
        if (c.failing)
            pages->failCall(Call(*c.failing));
        EXPECT_EQ(pages4.manuscriptString(), c.body) << c.name;
        EXPECT_EQ(pages4.maxOffset(), c.maxOffset) << c.name;
        EXPECT_EQ(pages4.hintOffset(), c.maxOffset) << c.name;
        if (c.failing)
            pages->failCall(Call(*c.failing), 0);
    }
}

TEST_F(PagesHandlerTest, ABadRequestChangesNothing)
{
    pages->setText(QStringLiteral("See {Lee, 2001}."));
    const QString tag = QStringLiteral("{Lee, 2001}");
    const ZRCiteRange range = tagRange(tag);
    const ZRMutableStyledString text = pagesStyled({{QStringLiteral("(Lee 2001)"), {}}});
    // The cases break three rules in turn: the range is as long as the tag, the range is not
    // empty, and the replacement is not empty.
    const struct {
        const char* name;
        QString tag;
        ZRMutableStyledString replacement;
        ZRCiteRange range;
    } cases[] = {
        {"tag longer than range", tag + u' ', text, range},
        {"range shorter than tag", tag, text, {range.location, range.length - 1}},
        {"empty range", QString(), text, {range.location, 0}},
        {"empty replacement", tag, ZRMutableStyledString(), range},
    };
    for (const auto& c : cases) {
        pages->clearCalls();
        EXPECT_FALSE(pages4.replaceCitationTag(c.tag, c.replacement, c.range)) << c.name;
        EXPECT_EQ(pages->fullText(), QStringLiteral("See {Lee, 2001}.")) << c.name;
        // No delete means the request was refused before the document was touched, and not undone
        // afterwards.
        EXPECT_EQ(pages->callCount(Call::DeleteCharacters), 0) << c.name;
    }
}

TEST_F(PagesHandlerTest, ATagIsReplacedByStyledRunsInItsPlace)
{
    const QString tag = QStringLiteral("{Lee, 2001}");
    const ZRMutableStyledString text = pagesStyled({{QStringLiteral("Lee, "), {}},
        {QStringLiteral("Rivers"), {ZRItalicStyleName, ZRBoldStyleName}}, {QStringLiteral("2"), {ZRSuperscriptStyleName}},
        {QStringLiteral(" u"), {ZRUnderlineStyleName, ZRSmallCapsStyleName}}, {QStringLiteral("x"), {ZRSubscriptStyleName}}});
    // At location 0 with nothing hidden the text goes before character 1.
    pages->setText(tag + QStringLiteral(" and more"));
    EXPECT_TRUE(pages4.replaceCitationTag(tag, text, tagRange(tag)));
    EXPECT_EQ(pages->fullText(), QStringLiteral("Lee, Rivers2 ux and more"));
    // Characters count from 1: the unstyled start with its comma and blank takes 1 to 5, Rivers 6
    // to 11, the superscript 2 is 12, the underlined blank and u are 13 and 14, and the subscript
    // x is 15. The old text goes on at 16.
    const auto at = [&](qint64 n, Property p) { return pages->characterPropertyAt(n, p); };
    // A property that a run does not have is set to false or none and not left out, so character
    // 12 is explicitly not bold behind the bold run. An empty value, as at 16, means it was not
    // set at all.
    EXPECT_EQ(at(1, Property::Italic), QVariant(false));
    EXPECT_EQ(at(6, Property::Italic), QVariant(true));
    EXPECT_EQ(at(11, Property::Bold), QVariant(true));
    EXPECT_EQ(at(12, Property::Bold), QVariant(false));
    EXPECT_EQ(at(12, Property::Superscript), QVariant(true));
    EXPECT_EQ(at(14, Property::UnderlineType), QVariant(ZRPGDocumentModel::singleUnderline));
    // Small capitals in the styled text are written as all capitals in Pages.
    EXPECT_EQ(at(14, Property::CapitalizationType), QVariant(ZRPGDocumentModel::allCaps));
    EXPECT_EQ(at(13, Property::UnderlineType), QVariant(ZRPGDocumentModel::singleUnderline));
    EXPECT_EQ(at(11, Property::UnderlineType), QVariant(ZRPGDocumentModel::noUnderline));
    EXPECT_EQ(at(11, Property::CapitalizationType), QVariant(ZRPGDocumentModel::normalCaps));
    EXPECT_EQ(at(15, Property::Subscript), QVariant(true));
    // The text after the replacement was never styled.
    EXPECT_EQ(at(16, Property::Italic), QVariant());
    EXPECT_TRUE(pages->paragraphSettings().isEmpty());
}

TEST_F(PagesHandlerTest, HiddenCharactersAreFoundByTheDownwardOffsetSearch)
{
    const QString first = QStringLiteral("{Lee, 2001}");
    const QString second = QStringLiteral("{Kim, 1999}");
    // Three hidden characters in all: two before the first tag, one between
    // the tags.
    const QString full = QStringLiteral("ab") + first + QStringLiteral(" x ") + second + QStringLiteral(" end");
    // The tags sit at different places in the two texts: the first at 2 in the body and 4 in the
    // full text, the second at 16 and 19. The search therefore has to end at offset 2 for the
    // first and at 3 for the second.
    pages->setText(QStringLiteral("\uFFFC\uFFFC") + full.mid(0, 13) + QStringLiteral("\uFFFC") + full.mid(13),
                   {0, 1, 15});
    const QString body = *pages4.manuscriptString();
    ASSERT_EQ(body, full);
    ASSERT_EQ(pages4.maxOffset(), 4);

    // The engine replaces the tags from the last to the first, so the
    // ranges it read stay valid and the offsets only shrink.
    pages->clearCalls();
    EXPECT_TRUE(pages4.replaceCitationTag(second, pagesStyled({{QStringLiteral("[2]"), {}}}),
                                          {quint64(body.indexOf(second)), quint64(second.size())}));
    // Offset 4 misses, 3 matches.
    EXPECT_EQ(pages->callCount(Call::Characters), 2);
    EXPECT_EQ(pages4.hintOffset(), 3);
    pages->clearCalls();
    EXPECT_TRUE(pages4.replaceCitationTag(first, pagesStyled({{QStringLiteral("[1]"), {}}}),
                                          {quint64(body.indexOf(first)), quint64(first.size())}));
    // The search starts at the hint: 3 misses, 2 matches.
    EXPECT_EQ(pages->callCount(Call::Characters), 2);
    EXPECT_EQ(pages4.hintOffset(), 2);
    EXPECT_EQ(pages->fullText(), QStringLiteral("\uFFFC\uFFFCab[1]\uFFFC x [2] end"));

    // A tag found at no offset: the search stops at 0 and answers NO.
    pages->clearCalls();
    // The hint is still 2 from the last match, so the search covers 2, 1 and 0 and does not go
    // back to the greatest offset, 4.
    EXPECT_FALSE(pages4.replaceCitationTag(QStringLiteral("{Zed, 2020}"), pagesStyled({{QStringLiteral("[3]"), {}}}),
                                           {2, 11}));
    EXPECT_EQ(pages->callCount(Call::Characters), 3) << "offsets 2, 1 and 0";
    EXPECT_EQ(pages->callCount(Call::DeleteCharacters), 0);
}

TEST_F(PagesHandlerTest, AFailedInsertionPutsTheTagBack)
{
    const QString tag = QStringLiteral("{Lee, 2001}");
    const QString original = QStringLiteral("See ") + tag + QStringLiteral(" now");
    const ZRMutableStyledString text = pagesStyled(
        {{QStringLiteral("Lee "), {}}, {QStringLiteral("Rivers"), {ZRItalicStyleName}}, {QStringLiteral(" 2001"), {}}});
    // The number says which use of the call is refused. Property calls are counted over all runs,
    // so the 3rd belongs to the first run and the 14th to the third. By the 14th the earlier runs
    // are already in the document and have to come out again when the tag is put back.
    const struct {
        const char* name;
        Call call;
        int fromUse;
    } cases[] = {
        {"first run refused", Call::SetInsertionPointText, 1},
        {"second run refused", Call::SetInsertionPointText, 2},
        {"third run refused", Call::SetInsertionPointText, 3},
        {"styling the first run refused", Call::SetCharacterProperty, 3},
        {"styling the third run refused", Call::SetCharacterProperty, 14},
    };
    for (const auto& c : cases) {
        pages->setText(original);
        const ZRCiteRange range = tagRange(tag);
        pages->failUse(c.call, c.fromUse);
        EXPECT_FALSE(pages4.replaceCitationTag(tag, text, range)) << c.name;
        EXPECT_EQ(pages->fullText(), original) << c.name;
        pages->failUse(c.call, 0);
    }
    // A delete Pages refuses leaves the tag as it was.
    pages->setText(original);
    pages->failUse(Call::DeleteCharacters, 1);
    EXPECT_FALSE(pages4.replaceCitationTag(tag, text, tagRange(tag)));
    EXPECT_EQ(pages->fullText(), original);
}

TEST_F(PagesHandlerTest, ParagraphSettingsFollowTheRulerUnits)
{
    const QString tag = QStringLiteral("{Lee, 2001}");
    const ZRMutableStyledString text = pagesStyled({{QStringLiteral("Lee, A. Rivers."), {}}});
    using Settings = QList<ZRPGFakePages::ParagraphSetting>;
    // The four characters before the tag are 1 to 4, so the 15 characters of the new entry are 5
    // to 19.
    const qint64 from = 5, to = 19;
    // An 18 in the first field gives a left indent of 36 points with the first line at 0, which is
    // a hanging indent. It is written in the document's ruler units: 36 points are 36 / 72 = 0.5
    // inch, 0.5 * 2.54 = 1.27 centimeters and 36 / 12 = 3 picas. A line spacing of 12 is written
    // as 200, while the space after is written as given.
    const struct {
        const char* name;
        ZRCSLParagraphStyle paragraph;
        std::optional<Units> units;
        bool answer;
        Settings settings;
    } cases[] = {
        {"no indents or spacing", {0, {}, 0, 0}, Units::Points, true, {}},
        {"spacing of 1 counts as none", {1, {}, 1, 1}, Units::Points, true, {}},
        {"points", {18, {}, 0, 0}, Units::Points, true,
         {{from, to, Paragraph::LeftIndent, 36}, {from, to, Paragraph::FirstLineIndent, 0}}},
        {"centimeters", {18, {}, 0, 0}, Units::Centimeters, true,
         {{from, to, Paragraph::LeftIndent, 1.27}, {from, to, Paragraph::FirstLineIndent, 0}}},
        {"picas", {18, {}, 0, 0}, Units::Picas, true,
         {{from, to, Paragraph::LeftIndent, 3}, {from, to, Paragraph::FirstLineIndent, 0}}},
        {"inches", {18, {}, 0, 0}, Units::Other, true,
         {{from, to, Paragraph::LeftIndent, 0.5}, {from, to, Paragraph::FirstLineIndent, 0}}},
        {"units unanswered", {18, {}, 0, 0}, std::nullopt, false, {}},
        {"line spacing 12", {0, {}, 12, 0}, Units::Points, true, {{from, to, Paragraph::LineSpacing, 200}}},
        {"space after", {0, {}, 0, 6}, Units::Points, true, {{from, to, Paragraph::SpaceAfter, 6}}},
    };
    for (const auto& c : cases) {
        ZRPGFakePages fresh;
        // A model of its own for each case keeps the settings of one case out of the next.
        auto model = std::make_shared<ZRPGFakePages>();
        model->setText(QStringLiteral("See ") + tag + QStringLiteral("."));
        model->setRulerUnits(c.units);
        pages4.setDocumentModel(model);
        // A new model needs a new reading, because the offsets belong to the text they were
        // measured on.
        pages4.manuscriptString();
        // With unanswered units the replacement answers NO, yet the new text stays: a failure in
        // the paragraph settings does not put the tag back, unlike a refused insertion.
        EXPECT_EQ(pages4.replaceCitationTag(tag, text, {4, quint64(tag.size())}, c.paragraph), c.answer) << c.name;
        EXPECT_EQ(model->paragraphSettings(), c.settings) << c.name;
        EXPECT_EQ(model->fullText(), QStringLiteral("See Lee, A. Rivers..")) << c.name;
    }
}

TEST_F(PagesHandlerTest, Pages3DeletesATagInTwoSteps)
{
    const QString tag = QStringLiteral("{Lee, 2001}");
    pages->setText(QStringLiteral("See ") + tag + QStringLiteral("."));
    pages3.manuscriptString();
    EXPECT_TRUE(pages3.replaceCitationTag(tag, pagesStyled({{QStringLiteral("[1]"), {}}}), {4, quint64(tag.size())}));
    EXPECT_EQ(pages->fullText(), QStringLiteral("See [1]."));
    // The fake has just been made for this test, so both deletes come from this one replacement.
    EXPECT_EQ(pages->callCount(Call::DeleteCharacters), 2);
    // Pages 4 takes the tag in one delete.
    pages->setText(QStringLiteral("See ") + tag + QStringLiteral("."));
    // The model is shared, so the two deletes made by Pages 3 would otherwise be counted here too.
    pages->clearCalls();
    pages4.manuscriptString();
    EXPECT_TRUE(pages4.replaceCitationTag(tag, pagesStyled({{QStringLiteral("[1]"), {}}}), {4, quint64(tag.size())}));
    EXPECT_EQ(pages->fullText(), QStringLiteral("See [1]."));
    EXPECT_EQ(pages->callCount(Call::DeleteCharacters), 1);
}

TEST_F(PagesHandlerTest, FindingAlternatesAWidenedAndTheExactRange)
{
    // {Kim} starts at 10, which makes it characters 11 to 15 when counted from 1; one more on each
    // side gives 10 to 16. The kinds take turns from call to call, so the same request gives the
    // wide range first and the exact one second.
    pages->setText(QStringLiteral("{Lee} and {Kim} here"));
    pages4.manuscriptString();
    using Range = std::pair<qint64, qint64>;
    const struct {
        QString text;
        ZRCiteRange range;
        Range selected;
    } cases[] = {
        {QStringLiteral("{Kim}"), {10, 5}, {10, 16}},
        {QStringLiteral("{Kim}"), {10, 5}, {11, 15}},
        // At location 0 the widened range keeps its start and grows by 2.
        {QStringLiteral("{Lee}"), {0, 5}, {1, 7}},
        {QStringLiteral("{Lee}"), {0, 5}, {1, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(pages4.findAndSelectText(c.text, c.range)) << c.text.toStdString();
        EXPECT_EQ(pages->selectedRanges().last(), c.selected) << c.text.toStdString();
    }
    // Each find presses Cmd-E then Cmd-G, with a pause between.
    const quint16 e = *zr::keys::usKeyCodeForLetter(u'e');
    const quint16 g = *zr::keys::usKeyCodeForLetter(u'g');
    std::vector<PagesKeyPress> expected;
    for (int i = 0; i < 4; ++i) {
        expected.push_back({e, zr::keys::commandFlag});
        expected.push_back({g, zr::keys::commandFlag});
    }
    EXPECT_EQ(keys->keys(), expected);
    EXPECT_EQ(sleeps->slept.size(), 4u);

    // The length must be the text's.
    EXPECT_FALSE(pages4.findAndSelectText(QStringLiteral("{Kim}"), {10, 4}));
    // Pages 3 selects the exact range directly, without keys.
    const auto pressed = keys->keys().size();
    EXPECT_TRUE(pages3.findAndSelectText(QStringLiteral("{Kim}"), {10, 5}));
    EXPECT_EQ(pages->selectedRanges().last(), (Range{11, 15}));
    EXPECT_EQ(keys->keys().size(), pressed);
}

TEST_F(PagesHandlerTest, FindingCorrectsTheLocationByTheCharactersPagesCounts)
{
    // Both hidden characters lie before {Kim}, which is at 2 in the body but at 4, and so
    // character 5, in the document.
    pages->setText(QStringLiteral("\uFFFCab\uFFFC{Kim} end"), {0, 3});
    ASSERT_EQ(*pages4.manuscriptString(), QStringLiteral("ab{Kim} end"));
    EXPECT_TRUE(pages4.findAndSelectText(QStringLiteral("{Kim}"), {2, 5}));
    // Found 2 further on: characters 5 to 9, widened.
    EXPECT_EQ(pages->selectedRanges().last(), (std::pair<qint64, qint64>{4, 10}));
    EXPECT_FALSE(pages4.findAndSelectText(QStringLiteral("{Zed}"), {2, 5}));
}

TEST_F(PagesHandlerTest, TheFindSwitchFlipsOncePerCallAcrossThreads)
{
    pages->setText(QStringLiteral("{Lee} and {Kim} here"));
    pages4.manuscriptString();
    // Each find has to read and flip the shared switch in one step. If two threads could read the
    // same state, the counts of the two ranges could drift away from 500.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                pages4.findAndSelectText(QStringLiteral("{Kim}"), {10, 5});
        });
    for (auto& thread : threads)
        thread.join();
    // 1000 flips bring the switch back; the widened and exact ranges came
    // 500 times each.
    EXPECT_TRUE(ZRPGHandler::nextFindWidens());
    const auto ranges = pages->selectedRanges();
    EXPECT_EQ(ranges.count({10, 16}), 500);
    EXPECT_EQ(ranges.count({11, 15}), 500);
}

TEST_F(PagesHandlerTest, InsertedTextIsCleaned)
{
    // The first run is the five characters up to c, so the first character to be replaced opens
    // the second run. Replacement is one for one, which keeps the run lengths right, while tab and
    // line break pass unchanged.
    const QString gremlins = QStringLiteral("a\tb\nc\u0007d\u200Be\u0000f").replace(u'\u0000', QChar(0x01));
    ZRMutableStyledString styled = pagesStyled({{gremlins.left(5), {ZRItalicStyleName}}, {gremlins.mid(5), {}}});
    ZRPGHandler::cleanUpTextForPagesInsertionViaApplescript(styled);
    EXPECT_EQ(styled.string(), QStringLiteral("a\tb\nc\u202Fd\u202Fe\u202Ff"));
    EXPECT_EQ(styled.runs().size(), 2);
    EXPECT_EQ(styled.runs().first().length, 5);

    // In the basic plane U+FFEF stays and U+FFF0 goes. Beyond it U+1FFEE goes, while U+1FFEF and
    // U+20000 stay. A surrogate pair gives two replacement characters, so the length in units does
    // not change.
    const struct {
        QString text;
        QString cleaned;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("x\uFFEFy"), QStringLiteral("x\uFFEFy")},
        {QStringLiteral("x\uFFF0y\uFFFD"), QStringLiteral("x\u200By\u200B")},
        // Beyond the basic plane each of the two units is replaced.
        {QStringLiteral("\U0001F600!"), QStringLiteral("\u200B\u200B!")},
        {QStringLiteral("\U0001FFEE"), QStringLiteral("\u200B\u200B")},
        {QStringLiteral("\U0001FFEF\U00020000"), QStringLiteral("\U0001FFEF\U00020000")},
        {QStringLiteral("\U00010000"), QStringLiteral("\u200B\u200B")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRPGHandler::cleanedUpStringForPagesInsertionViaApplescriptWithString(c.text), c.cleaned)
            << c.text.toStdString();
}

TEST_F(PagesHandlerTest, PlainTextGoesAtTheSelectionOrTheEnd)
{
    pages->setText(QStringLiteral("Hello world"));
    ASSERT_TRUE(pages->selectCharacters(7, 11));
    EXPECT_TRUE(pages4.insertPlainText(QStringLiteral("{Lee}\uFFF5")));
    EXPECT_EQ(pages->fullText(), QStringLiteral("Hello {Lee}\u200B"));
    // The insertion ends with one right arrow without a modifier and makes one pause of 100
    // milliseconds.
    EXPECT_EQ(keys->keys(), (std::vector<PagesKeyPress>{{zr::keys::rightArrowKey, 0}}));
    EXPECT_EQ(sleeps->slept, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(100)}));

    EXPECT_TRUE(pages4.appendPlainText(QStringLiteral(" {Kim}")));
    EXPECT_EQ(pages->fullText(), QStringLiteral("Hello {Lee}\u200B {Kim}"));
    // The text now has 18 characters, 12 from before and 6 appended. A start of 19 with an end of
    // 18 is an empty selection behind the last character.
    EXPECT_EQ(pages->selection(), (std::pair<qint64, qint64>{19, 18}));

    pages->failCall(Call::SetSelectionText);
    EXPECT_FALSE(pages4.insertPlainText(QStringLiteral("x")));
    // The one press is still that of the first insertion: neither the append nor the refused
    // insertion pressed a key.
    EXPECT_EQ(keys->keys().size(), 1u);
    pages->failCall(Call::SelectAfterLast);
    EXPECT_FALSE(pages4.appendPlainText(QStringLiteral("x")));
}

TEST_F(PagesHandlerTest, SavingIsLeftToTheSystem)
{
    pages->setText(QStringLiteral("x"));
    pages->clearCalls();
    EXPECT_TRUE(pages4.saveFrontDocument());
    EXPECT_TRUE(pages->calls().isEmpty());
    for (const ZRPGHandler* handler : {static_cast<const ZRPGHandler*>(&pages4), static_cast<const ZRPGHandler*>(&pages3)}) {
        EXPECT_TRUE(handler->supportsFormattingOfManuscript());
        EXPECT_TRUE(handler->supportsQueryOfManuscriptInfo());
        EXPECT_FALSE(handler->supportsInsertionOfMetadata());
        EXPECT_FALSE(handler->supportsInsertionOfCitenotes());
        EXPECT_FALSE(handler->supportsUnsavedDocuments());
    }
}

} // namespace
