/*
 * Checks the search token field against two kinds of page: a recording one that notes the scripts
 * it is sent, and the native one that edits tokens itself. Tokens go out as JSON pairs of a field
 * code and a text, and the query is read back from the pairs the page answers. Page events come in
 * as addresses of the tokenfieldaction scheme, pass through the navigation policy and become
 * delegate messages. Until the page reports didLoad, the field keeps its query and sends nothing.
 * The last tests cover the JSON reader and writer alone and the native page's accessibility.
 */
#include "ZRFoundation/controls/search/ZRDSearchTokenTextField.h"

#include "ZRFoundation/controls/buttons/ZRSmallButtons.h"
#include "ZRFoundation/controls/search/ZRNativeTokenPage.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using zr::test::runMainLoopUntil;

// A page that records the scripts it is given and answers queryJSON() with
// the text a test sets; it loads when the test says so.
class RecordingPage : public TokenPage {
public:
    QWidget* view() override { return &m_view; }
    // Loading is just counted. The page counts as loaded once a test navigates to the didLoad
    // event.
    void load() override { ++loads; }
    QString evaluateScript(const QString& script) override
    {
        scripts.append(script);
        // Scripts other than the query request are recorded and answered with a null string, as is
        // the query itself until a test sets an answer.
        return script == QLatin1String("queryJSON();") ? queryAnswer : QString();
    }
    void setNavigationPolicy(NavigationPolicy policy) override { m_policy = std::move(policy); }
    QRect scrollRectToVisible(const QRect& rect) override
    {
        scrolledTo.append(rect);
        return visible;
    }
    // Plays the page following a link. It calls the policy the field has installed, so it needs a
    // field that has taken this page; the result says whether the page may go there.
    bool navigate(const QString& address) { return m_policy(address); }

    QStringList scripts;
    QString queryAnswer;
    // The answer scrollRectToVisible() gives, set by the test: the part of the page that is in
    // view.
    QRect visible;
    QList<QRect> scrolledTo;
    int loads = 0;

private:
    QWidget m_view;
    NavigationPolicy m_policy;
};

// The defaults mark a message that carries no token: type -1, no content and both points at the
// origin.
struct Message {
    QString name;
    int type = -1;
    QString content;
    QPointF position, cursor;
};

class RecordingDelegate : public ZRDSearchTokenTextFieldDelegate {
public:
    // Empty means that the delegate gives no answer, which the field has to treat differently from
    // false.
    std::optional<bool> shouldBegin, didCancel;
    QList<Message> messages;

    std::optional<bool> searchTokenFieldShouldBeginEditing(ZRDSearchTokenTextField*) override
    {
        messages.append({QStringLiteral("shouldBegin")});
        return shouldBegin;
    }
    void searchTokenFieldDidBeginEditing(ZRDSearchTokenTextField*) override { messages.append({QStringLiteral("didBegin")}); }
    void searchTokenFieldDidEndEditing(ZRDSearchTokenTextField*) override { messages.append({QStringLiteral("didEnd")}); }
    void searchTokenFieldDidChangeQuery(ZRDSearchTokenTextField*) override { messages.append({QStringLiteral("didChange")}); }
    void searchTokenFieldShouldReturn(ZRDSearchTokenTextField*) override { messages.append({QStringLiteral("shouldReturn")}); }
    std::optional<bool> searchTokenFieldDidCancel(ZRDSearchTokenTextField*) override
    {
        messages.append({QStringLiteral("didCancel")});
        return didCancel;
    }
    void searchTokenFieldDidClickLoupe(ZRDSearchTokenTextField*) override { messages.append({QStringLiteral("loupe")}); }
    void searchTokenFieldSelectedToken(ZRDSearchTokenTextField*, ZRSearchTokenType type, const QString& content,
        const QPointF& position, const QPointF& cursor) override
    {
        messages.append({QStringLiteral("selected"), type, content, position, cursor});
    }
    // Reduces the messages to their names, for tests that care about the sequence and not about
    // the token details.
    QStringList names() const
    {
        QStringList found;
        for (const Message& message : messages)
            found.append(message.name);
        return found;
    }
};

// The field owns the page, so the page pointer is good for as long as the field lives.
struct RecordedField {
    RecordingPage* page;
    std::unique_ptr<ZRDSearchTokenTextField> field;
};

// Builds a shown field of 300 by 22 on a recording page. With loaded false the page has not
// reported didLoad, so the field is still holding its scripts back.
RecordedField recordedField(bool loaded)
{
    auto page = std::make_unique<RecordingPage>();
    // Taken before the page is moved into the field, because the unique pointer is empty
    // afterwards.
    RecordingPage* raw = page.get();
    auto field = std::make_unique<ZRDSearchTokenTextField>(nullptr, std::move(page));
    field->resize(300, 22);
    field->show();
    if (loaded)
        raw->navigate(QStringLiteral("tokenfieldaction://didLoad"));
    // Drops the script the field sends on loading, so a test sees just the scripts it causes
    // itself.
    raw->scripts.clear();
    return {raw, std::move(field)};
}

// The exact text the field sends, without a closing semicolon. The part before the JSON has 22
// characters and one parenthesis follows it, which is what the tests rely on when they cut the
// JSON out again.
QString replaceScript(const char* json)
{
    return QStringLiteral("replaceFieldWithArray(%1)").arg(QString::fromUtf8(json));
}

TEST(ZRDSearchTokenTextField, TokensBecomePairsByTheirOperatorsAndFirstColon)
{
    // Operators are recognised as whole tokens in any case and keep their spelling, so "andromeda"
    // and "ORB" stay terms. Otherwise the first colon splits the token: "note:a:b" gives "note"
    // and "a:b". Both parts are trimmed, and a token without a colon gets "all".
    const struct {
        QStringList tokens;
        const char* json;
    } cases[] = {
        {{"ti:cancer", "AND", "smith"}, R"x([["ti","cancer"],["ops","AND"],["all","smith"]])x"},
        {{"and", "Or", "not", "(", ")"}, R"x([["ops","and"],["ops","Or"],["ops","not"],["ops","("],["ops",")"]])x"},
        {{"au: Smith "}, R"x([["au","Smith"]])x"},
        {{"note:a:b"}, R"x([["note","a:b"]])x"},
        {{" \tplain words\t"}, R"x([["all","plain words"]])x"},
        {{"andromeda", "ORB"}, R"x([["all","andromeda"],["all","ORB"]])x"},
        {{"say:\"hi\""}, R"x([["say","\"hi\""]])x"},
        {{}, R"x([])x"},
    };
    for (const auto& c : cases) {
        auto [page, field] = recordedField(true);
        field->setTokenArray(c.tokens);
        EXPECT_EQ(page->scripts, QStringList{replaceScript(c.json)}) << c.tokens.join(u'|').toStdString();
        // The clear button is there exactly when there is something to clear.
        EXPECT_EQ(field->cancelButton()->isHidden(), c.tokens.isEmpty());
    }
}

// The field writes its script and query text from the tokens themselves; a
// page answering what it was sent gives the same pairs, JSON and query as
// the pairs made one by one.
TEST(ZRDSearchTokenTextField, AnAnswerOfTheSentTokensGivesTheirPairsAndQuery)
{
    const struct {
        QStringList tokens;
        QString query;
    } cases[] = {
        {{"ti:cancer", "aNd", "smith"}, QStringLiteral("ti:cancer aNd all:smith")},
        {{" au:\t Smith\n ", "("}, QStringLiteral("au:Smith (")},
        {{"ops:x", "OPS"}, QStringLiteral("x all:OPS")},
        {{"ti:", "a:b:c"}, QStringLiteral("ti: a:b:c")},
        {{QString::fromUtf8("\xc3\x84nd"), "N\xc3\xb6T", "ORB"},
            QString::fromUtf8("all:\xc3\x84nd all:N\xc3\xb6T all:ORB")},
        {{QStringLiteral("say:\"hi\"\\") + QChar(0x2028), QStringLiteral("x\u0001y")},
            QStringLiteral("say:\"hi\"\\ all:x\u0001y")},
        {{}, QString()},
    };
    for (const auto& c : cases) {
        const std::string name = c.tokens.join(u'|').toStdString();
        auto [page, field] = recordedField(true);
        field->setTokenArray(c.tokens);
        ASSERT_EQ(page->scripts.size(), 1) << name;
        // Cuts the JSON out of the script: 22 characters up to and including the opening
        // parenthesis, and one closing parenthesis, make the 23.
        const QString sent = page->scripts.last().mid(22, page->scripts.last().size() - 23);
        const QList<ZRSearchTokenPair> pairs = zr::search_tokens::pairsForTokens(c.tokens);
        EXPECT_EQ(sent, zr::search_tokens::jsonForPairs(pairs)) << name;
        // The page answers exactly the text it was sent, so the field may use the tokens it
        // already knows; the result still has to match the pairs made one by one.
        page->queryAnswer = sent;
        EXPECT_EQ(field->query(), c.query) << name;
        // Comparing strings does not tell null from empty, so that is checked separately: no
        // tokens give a null query.
        EXPECT_EQ(field->query().isNull(), c.query.isNull()) << name;
        EXPECT_EQ(zr::search_tokens::queryForPairs(pairs), c.query) << name;
        ASSERT_TRUE(field->queryTokens().has_value()) << name;
        EXPECT_EQ(*field->queryTokens(), pairs) << name;
        // A field that sent nothing reads the same from the text.
        auto [otherPage, fresh] = recordedField(true);
        otherPage->queryAnswer = sent;
        EXPECT_EQ(fresh->query(), c.query) << name;
    }
}

TEST(ZRDSearchTokenTextField, TheQueryIsBuiltFromThePagesPairs)
{
    // Field codes keep the page's spelling, and texts are trimmed, so "( " becomes "(". Entries
    // without both a code and a text are passed over while the rest is kept: of the four entries
    // in the third case, just "all:y" remains. Text that is no JSON array gives a null query.
    const struct {
        const char* answer;
        QString query;
    } cases[] = {
        {R"x([["TI","x"],["ops","OR"],["all","y"]])x", QStringLiteral("TI:x OR all:y")},
        {R"x([["au","  Smith \n"],["ops","( "]])x", QStringLiteral("au:Smith (")},
        {R"x([["TI"],[],["all","y"],"loose"])x", QStringLiteral("all:y")},
        {R"x([])x", QString()},
        {"not json", QString()},
        {R"x({"ti":"x"})x", QString()},
    };
    for (const auto& c : cases) {
        auto [page, field] = recordedField(true);
        page->queryAnswer = QString::fromUtf8(c.answer);
        EXPECT_EQ(field->query(), c.query) << c.answer;
        EXPECT_EQ(field->query().isNull(), c.query.isNull()) << c.answer;
    }
    auto [page, field] = recordedField(true);
    // queryTokens() keeps apart what query() does not: an unreadable answer gives no list at all,
    // an empty answer gives an empty list.
    page->queryAnswer = QStringLiteral("[[");
    EXPECT_FALSE(field->queryTokens().has_value()) << "an unreadable answer is no list";
    page->queryAnswer = QString();
    ASSERT_TRUE(field->queryTokens().has_value());
    EXPECT_TRUE(field->queryTokens()->isEmpty()) << "no answer is an empty list";
}

TEST(ZRDSearchTokenTextField, TheQueryFollowsThePageAfterItsTokensWereSetAndThenEdited)
{
    auto [page, field] = recordedField(true);
    field->setQuery(QStringLiteral("ti:cancer OR smith"));
    ASSERT_FALSE(page->scripts.isEmpty());
    const QString sent = page->scripts.last();
    ASSERT_TRUE(sent.startsWith(QLatin1String("replaceFieldWithArray(")) && sent.endsWith(QLatin1Char(')')));
    const QString pairs = sent.mid(22, sent.size() - 23);
    // The steps run on one field, and their order matters: the third answer equals the text first
    // sent, but comes after a different answer. What the page says now has to win over anything
    // the field remembers.
    const struct {
        QString answer;
        QString query;
    } steps[] = {
        // The page holds what it was given.
        {pairs, QStringLiteral("ti:cancer OR all:smith")},
        // The user removed a token in the page; then put it back, and the
        // page answers the very text it was given again.
        {QStringLiteral(R"x([["ti","cancer"],["all","smith"]])x"), QStringLiteral("ti:cancer all:smith")},
        {pairs, QStringLiteral("ti:cancer OR all:smith")},
        // Same pairs, other spacing: read like any answer.
        {QString(pairs).replace(QLatin1Char(','), QStringLiteral(", ")), QStringLiteral("ti:cancer OR all:smith")},
        {QStringLiteral("[]"), QString()},
    };
    for (const auto& step : steps) {
        page->queryAnswer = step.answer;
        EXPECT_EQ(field->query(), step.query) << step.answer.toStdString();
    }
    // The next query replaces what the page was given.
    field->setQuery(QStringLiteral("doi:10.1000/xyz"));
    page->queryAnswer = pairs;
    EXPECT_EQ(field->query(), QStringLiteral("ti:cancer OR all:smith"))
        << "an answer of the earlier pairs is read, not taken for the new ones";

    // Quotes, backslashes and line breaks in the tokens: the page's copy of
    // the sent text answers what a field that sent nothing reads from it.
    field->setQuery(QStringLiteral("au:\"o'neil\" ti:a\\b\nc"));
    const QString escaped = page->scripts.last().mid(22, page->scripts.last().size() - 23);
    page->queryAnswer = escaped;
    auto [otherPage, fresh] = recordedField(true);
    otherPage->queryAnswer = escaped;
    // Two empty queries would be equal too, so the comparison below needs this check first.
    EXPECT_FALSE(fresh->query().isEmpty());
    EXPECT_EQ(field->query(), fresh->query());
}

TEST(ZRDSearchTokenTextField, BeforeThePageLoadsTheQueryIsKeptAndSentOnceLoaded)
{
    auto [page, field] = recordedField(false);
    // The field starts loading its page when it is built, and does so once.
    EXPECT_EQ(page->loads, 1);
    field->setQuery(QStringLiteral("ti:cancer AND smith"));
    EXPECT_TRUE(page->scripts.isEmpty()) << "nothing goes to a page that has not loaded";
    // Before loading there is no page to ask, so the query comes back word for word, with the AND
    // and without a code on the second term. Once the page answers, the same query reads
    // "ti:cancer all:smith".
    EXPECT_EQ(field->query(), QStringLiteral("ti:cancer AND smith"));
    EXPECT_FALSE(field->cancelButton()->isHidden());
    // The event address is refused as a place to go, but handled first: by the time the call
    // returns, the kept query has been sent.
    EXPECT_FALSE(page->navigate(QStringLiteral("tokenfieldaction://didLoad")));
    EXPECT_TRUE(field->isLoaded());
    // The query language drops AND between terms: two term tokens.
    EXPECT_EQ(page->scripts,
        (QStringList{QStringLiteral("document.body.style.overflow='hidden';"),
            replaceScript(R"x([["ti","cancer"],["all","smith"]])x")}));
    page->queryAnswer = QStringLiteral(R"x([["ti","cancer"],["all","smith"]])x");
    EXPECT_EQ(field->query(), QStringLiteral("ti:cancer all:smith")) << "once loaded the page answers";
}

TEST(ZRDSearchTokenTextField, TokenKindsAndTheirFieldCodes)
{
    // Several codes may mean one kind, as with "so" and "ta" or "yr" and "dp", and case does not
    // matter. Operator words are unknown here because they have a lookup of their own, checked
    // next.
    const struct {
        const char* text;
        ZRSearchTokenType type;
    } parsed[] = {
        {"all", ZRSearchTokenTypeAll}, {"ti", ZRSearchTokenTypeTitle}, {"AB", ZRSearchTokenTypeSummary},
        {"au", ZRSearchTokenTypeAuthor}, {"1au", ZRSearchTokenTypeFirstAuthor}, {"lau", ZRSearchTokenTypeLastAuthor},
        {"LastAu", ZRSearchTokenTypeLastAuthor}, {"ed", ZRSearchTokenTypeEditor}, {"ad", ZRSearchTokenTypeAffiliation},
        {"so", ZRSearchTokenTypeSource}, {"ta", ZRSearchTokenTypeSource}, {"pb", ZRSearchTokenTypePublisher},
        {"vol", ZRSearchTokenTypeVolume}, {"nr", ZRSearchTokenTypeNumber}, {"ip", ZRSearchTokenTypeNumber},
        {"pg", ZRSearchTokenTypePages}, {"yr", ZRSearchTokenTypeYear}, {"dp", ZRSearchTokenTypeYear},
        {"pt", ZRSearchTokenTypePublicationType}, {"kw", ZRSearchTokenTypeKeyword}, {"id", ZRSearchTokenTypeIdentifier},
        {"doi", ZRSearchTokenTypeDOI}, {"isbn", ZRSearchTokenTypeISBN}, {"and", ZRSearchTokenTypeUnknown},
        {"note", ZRSearchTokenTypeUnknown}, {"", ZRSearchTokenTypeUnknown},
    };
    for (const auto& c : parsed)
        EXPECT_EQ(ZRDSearchTokenTextField::searchTokenTypeForString(QString::fromUtf8(c.text)), c.type) << c.text;

    const struct {
        const char* text;
        ZRSearchTokenType type;
    } operators[] = {
        {"and", ZRSearchTokenTypeAND}, {"Or", ZRSearchTokenTypeOR}, {"NOT", ZRSearchTokenTypeNOT},
        {"(", ZRSearchTokenTypeOpenParenthesis}, {")", ZRSearchTokenTypeCloseParenthesis},
        {"ti", ZRSearchTokenTypeUnknown}, {"&&", ZRSearchTokenTypeUnknown},
    };
    for (const auto& c : operators)
        EXPECT_EQ(ZRDSearchTokenTextField::searchTokenTypeForOperatorString(QString::fromUtf8(c.text)), c.type) << c.text;

    // The way back gives one code per kind, so a kind read from "ta" is written as "SO". Numbers
    // without a code, among them a negative one, give an empty text.
    const struct {
        int type;
        const char* text;
    } codes[] = {
        {0, "ALL"}, {5, "LAU"}, {8, "SO"}, {11, "NR"}, {13, "YR"}, {18, "ISBN"}, {100, ""}, {200, ""}, {999, ""}, {-1, ""},
    };
    for (const auto& c : codes) {
        const QString text = ZRDSearchTokenTextField::stringForSearchTokenType(c.type);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.type;
        // The empty text must not be null; comparing it with an empty string would not show the
        // difference.
        EXPECT_FALSE(text.isNull()) << c.type;
    }
}

TEST(ZRDSearchTokenTextField, OperatorsAndKindsReachThePageAsJSONArguments)
{
    auto [page, field] = recordedField(true);
    field->addANDOperator();
    field->addOROperator();
    field->addNOTOperator();
    field->addOpenParenthesisOperator();
    field->addCloseParenthesisOperator();
    field->changeCurrentTokenToType(ZRSearchTokenTypeLastAuthor);
    // An operator has no field code, so the page is sent an empty string as the new kind.
    field->changeCurrentTokenToType(ZRSearchTokenTypeAND);
    // A quote or a script in the content stays inside its string.
    field->addTokenAtCursorWithType(QStringLiteral("ti"), QStringLiteral("\"]);alert(1);(\""));
    EXPECT_EQ(page->scripts,
        (QStringList{QStringLiteral(R"x(addTokenAtCursor(["ops","AND"]);)x"), QStringLiteral(R"x(addTokenAtCursor(["ops","OR"]);)x"),
            QStringLiteral(R"x(addTokenAtCursor(["ops","NOT"]);)x"), QStringLiteral(R"x(addTokenAtCursor(["ops","("]);)x"),
            QStringLiteral(R"x(addTokenAtCursor(["ops",")"]);)x"), QStringLiteral(R"x(changeCurrentTokenToType("LAU");)x"),
            QStringLiteral(R"x(changeCurrentTokenToType("");)x"),
            QStringLiteral(R"x(addTokenAtCursor(["ti","\"]);alert(1);(\""]);)x")}));
    const QString last = page->scripts.last();
    // "addTokenAtCursor(" has 17 characters and ");" has two, so 19 fewer characters leave the
    // argument. Parsing it shows that the quotes and parentheses in the content did not end the
    // string early.
    const QJsonDocument argument = QJsonDocument::fromJson(last.mid(17, last.size() - 19).toUtf8());
    ASSERT_TRUE(argument.isArray());
    EXPECT_EQ(argument.array().at(1).toString(), QStringLiteral("\"]);alert(1);(\""));
}

TEST(ZRDSearchTokenTextField, PageEventsBecomeDelegateMessages)
{
    // No answer from the delegate counts as consent; an explicit false is what holds back
    // didBegin. Unknown events and a token report without a text and positions are dropped without
    // a message.
    const struct {
        const char* event;
        std::optional<bool> shouldBegin;
        QStringList messages;
    } cases[] = {
        {"didBeginEditing", std::nullopt, {"shouldBegin", "didBegin"}},
        {"didBeginEditing", true, {"shouldBegin", "didBegin"}},
        {"didBeginEditing", false, {"shouldBegin"}},
        {"didEndEditing", std::nullopt, {"didEnd"}},
        {"didChangeQuery", std::nullopt, {"didChange"}},
        {"shouldReturn", std::nullopt, {"shouldReturn"}},
        {"somethingElse", std::nullopt, {}},
        {"tokenAtCursor/keyup/ti", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto [page, field] = recordedField(true);
        RecordingDelegate delegate;
        delegate.shouldBegin = c.shouldBegin;
        field->setDelegate(&delegate);
        // The policy refuses the address in every case, known event or not, so an event never
        // turns into a page load.
        EXPECT_FALSE(page->navigate(QStringLiteral("tokenfieldaction://") + QString::fromUtf8(c.event))) << c.event;
        EXPECT_EQ(delegate.names(), c.messages) << c.event;
    }
    auto [page, field] = recordedField(true);
    RecordingDelegate delegate;
    field->setDelegate(&delegate);
    // The field tells the delegate itself that editing ended, without waiting for the page, which
    // in this test sends no event back.
    field->stopEditing();
    EXPECT_EQ(page->scripts, QStringList{QStringLiteral("stopEditing()")});
    EXPECT_EQ(delegate.names(), QStringList{QStringLiteral("didEnd")});
    // The page goes nowhere but to its own events.
    EXPECT_FALSE(page->navigate(QStringLiteral("https://example.org/")));
    EXPECT_FALSE(page->navigate(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(delegate.names(), QStringList{QStringLiteral("didEnd")});
}

TEST(ZRDSearchTokenTextField, ATokenAtTheCursorIsPlacedInTheFieldsCoordinates)
{
    // A report gives the input event, the kind, the text, the cursor's x and the left edge of the
    // token. The kind "ops" is looked up among the operators by its text, others among the field
    // codes. The text is passed on as it stands, so "%20" is not turned into a blank.
    const struct {
        const char* report;
        bool sent;
        int type;
        const char* content;
    } cases[] = {
        {"tokenAtCursor/keyup/ops/or/130/110", true, ZRSearchTokenTypeOR, "or"},
        {"tokenAtCursor/mouseup/TA/Nature%20Physics/130/110", true, ZRSearchTokenTypeSource, "Nature%20Physics"},
        {"tokenAtCursor/keyup/note/x/130/110", true, ZRSearchTokenTypeUnknown, "x"},
        {"tokenAtCursor/touchmove/ti/x/130/110", false, 0, ""},
    };
    for (const auto& c : cases) {
        auto [page, field] = recordedField(true);
        RecordingDelegate delegate;
        field->setDelegate(&delegate);
        // Puts the page in a scrolled state: its part in view starts at x 100, so page positions
        // have to be moved left by 100.
        page->visible = QRect(100, 0, 200, 18);
        page->navigate(QStringLiteral("tokenfieldaction://") + QString::fromUtf8(c.report));
        // The cursor is scrolled into view for every report here, even for the touchmove one that
        // is not passed to the delegate.
        ASSERT_EQ(page->scrolledTo, QList<QRect>{QRect(130, 1, 1, 1)}) << c.report;
        const double viewLeft = page->view()->x();
        ASSERT_EQ(delegate.messages.size(), c.sent ? 1 : 0) << c.report;
        EXPECT_FALSE(field->cancelButton()->isHidden()) << "a token with content shows the clear button";
        if (!c.sent)
            continue;
        const Message& message = delegate.messages.first();
        EXPECT_EQ(message.type, c.type) << c.report;
        EXPECT_EQ(message.content, QString::fromUtf8(c.content)) << c.report;
        // From page to field: subtract the scrolled part and add the page view's own offset. If
        // that view sat at x 20, the token at 110 would be placed at 30 and the cursor at 130 at
        // 50.
        EXPECT_EQ(message.position, QPointF(110 - 100 + viewLeft, 0)) << c.report;
        EXPECT_EQ(message.cursor, QPointF(130 - 100 + viewLeft, 0)) << c.report;
    }
}

TEST(ZRDSearchTokenTextField, TheClearButtonEmptiesTheQueryUnlessTheDelegateRefuses)
{
    // Covers the three answers a delegate can give. Both no answer and true let the field be
    // emptied.
    for (const std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        auto [page, field] = recordedField(true);
        RecordingDelegate delegate;
        delegate.didCancel = answer;
        field->setDelegate(&delegate);
        field->setTokenArray({QStringLiteral("smith")});
        // Forgets the script that set the token, so what is left comes from the click.
        page->scripts.clear();
        field->cancelButton()->click();
        EXPECT_EQ(delegate.names(), QStringList{QStringLiteral("didCancel")});
        // An empty optional does not equal false, so this branch is taken just for the explicit
        // refusal.
        if (answer == false) {
            EXPECT_TRUE(page->scripts.isEmpty());
            EXPECT_FALSE(field->cancelButton()->isHidden());
        } else {
            EXPECT_EQ(page->scripts, QStringList{replaceScript("[]")});
            EXPECT_TRUE(field->cancelButton()->isHidden());
        }
    }
}

TEST(ZRDSearchTokenTextField, ButtonsSitAtTheEndsOfTheFrame)
{
    auto [page, field] = recordedField(true);
    RecordingDelegate delegate;
    field->setDelegate(&delegate);
    field->resize(300, 22);
    const int left = field->leftCapImage().width();
    const int loupe = field->loupeButton()->image().width();
    // If the images failed to load, their widths would be 0 and the layout checks below would say
    // little.
    ASSERT_GT(left, 0);
    ASSERT_GT(loupe, 0);
    EXPECT_EQ(field->cancelButton()->geometry(), QRect(300 - 22, 22 / 2 - 10, 20, 20));
    EXPECT_EQ(field->loupeButton()->geometry(), QRect(2, 0, loupe, 22));
    // The two image widths cancel out at the right end: x plus width is 273 whatever they are,
    // which leaves 5 points before the clear button at 278. The height is 18, with 2 points free
    // above and below.
    EXPECT_EQ(page->view()->geometry(), QRect(left + loupe - 3, 2, 300 - left - loupe - 24, 22 - 4));
    field->resize(400, 22);
    EXPECT_EQ(field->cancelButton()->x(), 400 - 22) << "the clear button keeps to the right end";
    field->loupeButton()->click();
    EXPECT_EQ(delegate.names(), QStringList{QStringLiteral("loupe")});
    field->startAnimation();
    EXPECT_EQ(field->loupeButton()->animationImages().size(), 2);
    field->stopAnimation();
    EXPECT_FALSE(field->loupeButton()->isAnimating());
}

// --- the native page

struct NativeField {
    // Owns the field as its child widget. The other two members are plain pointers that are good
    // for as long as the window lives.
    std::unique_ptr<QWidget> window;
    ZRDSearchTokenTextField* field;
    ZRNativeTokenPage* page;
};

NativeField nativeField()
{
    auto window = std::make_unique<QWidget>();
    window->resize(420, 40);
    auto* field = new ZRDSearchTokenTextField(window.get());
    field->setGeometry(10, 9, 400, 22);
    // Null if the field built another kind of page; the first native test stops on that.
    auto* page = dynamic_cast<ZRNativeTokenPage*>(field->internalWebView());
    window->show();
    // The native page reports that it has loaded only after the event loop has run, so a test that
    // skipped this wait would talk to a field still holding its scripts back.
    EXPECT_TRUE(runMainLoopUntil([&] { return field->isLoaded(); }));
    return {std::move(window), field, page};
}

// Counts finished tokens. Pieces that are still typed text do not count, which lets the tests tell
// the two states apart.
int tokenBoxes(const ZRNativeTokenPage& page)
{
    int boxes = 0;
    for (const auto& piece : page.pieces())
        boxes += piece.isToken() ? 1 : 0;
    return boxes;
}

TEST(ZRNativeTokenPage, AnswersTheFieldsScriptsAtOnce)
{
    auto [window, field, page] = nativeField();
    ASSERT_NE(page, nullptr);
    const struct {
        QList<ZRSearchTokenPair> pairs;
        QString query;
    } cases[] = {
        {{{"ti", "cancer"}, {"ops", "AND"}, {"all", "smith"}}, QStringLiteral("ti:cancer AND all:smith")},
        {{{"ops", "("}, {"au", "O'Brien \"J\""}, {"ops", ")"}}, QStringLiteral("( au:O'Brien \"J\" )")},
        {{}, QString()},
    };
    for (const auto& c : cases) {
        // One box is made per pair, operators and parentheses included, and the query can be read
        // straight away without running the event loop.
        field->setQueryArray(c.pairs);
        EXPECT_EQ(tokenBoxes(*page), c.pairs.size());
        EXPECT_EQ(field->query(), c.query);
    }
    // A field code covers the words after it up to the next operator, so "john smith" stays one
    // author token. With the OR and the year that makes three.
    field->setQuery(QStringLiteral("au:john smith OR yr:2001"));
    EXPECT_EQ(field->query(), QStringLiteral("au:john smith OR yr:2001"));
    EXPECT_EQ(tokenBoxes(*page), 3);
}

TEST(ZRNativeTokenPage, TypedTextBecomesTermTokensWithoutAnAND)
{
    auto [window, field, page] = nativeField();
    RecordingDelegate delegate;
    field->setDelegate(&delegate);
    field->setFocus();
    // The focus is given to the field but has to arrive at the page inside it, and that takes the
    // event loop. Keys typed earlier could be lost.
    ASSERT_TRUE(runMainLoopUntil([&] { return page->hasFocus(); }));
    QTest::keyClicks(page, QStringLiteral("ti:cancer AND smith"));
    // Typed text is already part of the query before any box exists, and the AND between two terms
    // is dropped.
    EXPECT_EQ(field->query(), QStringLiteral("ti:cancer all:smith"));
    EXPECT_EQ(tokenBoxes(*page), 0) << "the field code may still cover more words";
    QTest::keyClick(page, Qt::Key_Return);
    EXPECT_EQ(tokenBoxes(*page), 2);
    // A finished token takes up one character of the text, the object replacement character, so
    // positions in the text count tokens and not their letters.
    EXPECT_EQ(page->toPlainText(), QString(QChar::ObjectReplacementCharacter).repeated(2));
    EXPECT_EQ(field->query(), QStringLiteral("ti:cancer all:smith"));
    const QStringList names = delegate.names();
    EXPECT_TRUE(names.contains(QStringLiteral("didBegin")));
    EXPECT_TRUE(names.contains(QStringLiteral("didChange")));
    EXPECT_EQ(names.last(), QStringLiteral("shouldReturn"));
    // Searches from the end, because earlier steps of the typing may have reported tokens too; the
    // last report is the one for the finished text.
    const auto selected = std::find_if(delegate.messages.rbegin(), delegate.messages.rend(),
        [](const Message& message) { return message.name == QLatin1String("selected"); });
    ASSERT_NE(selected, delegate.messages.rend());
    EXPECT_EQ(selected->type, ZRSearchTokenTypeAll);
    EXPECT_EQ(selected->content, QStringLiteral("smith"));

    // A blank after a term that the next token does not continue ends it.
    QTest::keyClicks(page, QStringLiteral(" OR jones "));
    // The query lists four items but there are three boxes: one of the two just typed is still
    // plain text and counts in the query all the same.
    EXPECT_EQ(tokenBoxes(*page), 3);
    EXPECT_EQ(field->query(), QStringLiteral("ti:cancer all:smith OR all:jones"));
}

TEST(ZRNativeTokenPage, OperatorsAreAddedAtTheCursorAndKindsChangeTheTokenBeforeIt)
{
    auto [window, field, page] = nativeField();
    field->setQuery(QStringLiteral("cancer"));
    // After setQuery() the cursor stands behind the last token, so additions follow it, and each
    // addition leaves the cursor behind itself for the next.
    field->addOROperator();
    field->addTokenAtCursorWithType(QStringLiteral("au"), QStringLiteral("Smith \"Jr\""));
    EXPECT_EQ(field->query(), QStringLiteral("all:cancer OR au:Smith \"Jr\""));
    // The code is written as the field spells it, "YR" in capitals, unlike codes that came in as
    // text and keep their own spelling.
    field->changeCurrentTokenToType(ZRSearchTokenTypeYear);
    EXPECT_EQ(field->query(), QStringLiteral("all:cancer OR YR:Smith \"Jr\""));
    field->changeCurrentTokenToType(ZRSearchTokenTypeAND);
    EXPECT_EQ(field->query(), QStringLiteral("all:cancer OR all:Smith \"Jr\"")) << "no field code: a plain term";
    EXPECT_TRUE(page->evaluateScript(QStringLiteral("no such script")).isNull());
    // The array is cut short, so it is rejected before the tokens already there are cleared; the
    // next check finds them unchanged.
    EXPECT_EQ(page->evaluateScript(QStringLiteral("replaceFieldWithArray([[)")), QString());
    EXPECT_EQ(field->query(), QStringLiteral("all:cancer OR all:Smith \"Jr\"")) << "a broken array changes nothing";
}

} // namespace

namespace {

TEST(ZRSearchTokenPairs, PairsTravelAsJSONWhateverTheyHold)
{
    // Holds what JSON has to escape or could mishandle: quotes, a backslash, a tab, a line break,
    // a line separator, a control character, a character beyond the basic plane and an empty text.
    const QList<ZRSearchTokenPair> awkward{{"ti", "say \"hi\"\\now"}, {"all", QString("tab\there\nline") + QChar(0x2028) + "end"},
        {"au", QString(QChar(0x01)) + "\u00e9\U0001F600"}, {"ops", ""}};
    const QString json = zr::search_tokens::jsonForPairs(awkward);
    EXPECT_FALSE(json.contains(QChar(0x2028))) << "a line separator would end the script's line";
    EXPECT_FALSE(json.contains(QLatin1Char('\n')));
    // Qt's own parser reads the text as an independent judge, so the writer and reader under test
    // cannot agree on a form that is not JSON.
    const QJsonDocument standard = QJsonDocument::fromJson(json.toUtf8());
    ASSERT_TRUE(standard.isArray()) << json.toStdString();
    EXPECT_EQ(standard.array().at(1).toArray().at(1).toString(), awkward.at(1).at(1));
    bool ok = false;
    EXPECT_EQ(zr::search_tokens::pairsFromJSON(json, &ok), awkward);
    EXPECT_TRUE(ok);

    const struct {
        const char* json;
        bool ok;
        QList<ZRSearchTokenPair> pairs;
    } answers[] = {
        {R"x( [ ["a" , "b\u0041\/"] ] )x", true, {{"a", "bA/"}}},
        {R"x([["a",1,true,null]])x", true, {{"a", "", "", ""}}},
        {R"x([])x", true, {}},
        {R"x([["a","b"])x", false, {}},
        {R"x([["a","b]])x", false, {}},
        {R"x([["a","\q"]])x", false, {}},
        {R"x([["a","\u12"]])x", false, {}},
        {R"x([[["deep"]]])x", false, {}},
        {R"x([["a"]] trailing)x", false, {}},
        {"", false, {}},
    };
    for (const auto& c : answers) {
        // Starts as the opposite of what is expected, so a reader that forgets to set it fails the
        // test.
        bool read = !c.ok;
        EXPECT_EQ(zr::search_tokens::pairsFromJSON(QString::fromUtf8(c.json), &read), c.pairs) << c.json;
        EXPECT_EQ(read, c.ok) << c.json;
    }
    // A reader that called itself for each bracket would run out of stack at this depth.
    QString nested = QString(100000, QLatin1Char('['));
    bool read = true;
    EXPECT_TRUE(zr::search_tokens::pairsFromJSON(nested, &read).isEmpty());
    EXPECT_FALSE(read) << "deep nesting is refused without recursion";
}

} // namespace

namespace {

TEST(ZRNativeTokenPage, ReadsAsAnEditableTextOfItsQueryWithATextPerToken)
{
    auto [window, field, page] = nativeField();
    field->setQuery(QStringLiteral("ti:cancer OR smith"));
    // Qt keeps and owns this interface, so the test does not delete it or its children.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(page);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("ti:cancer OR all:smith"));
    ASSERT_EQ(accessible->childCount(), 3);
    QStringList tokens;
    for (int index = 0; index < 3; ++index) {
        QAccessibleInterface* token = accessible->child(index);
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->role(), QAccessible::StaticText);
        // Position and child have to agree both ways, since assistive tools walk the tree in
        // either direction.
        EXPECT_EQ(accessible->indexOfChild(token), index);
        tokens << token->text(QAccessible::Name);
    }
    // A token's name leaves out the code "all", while the value of the whole field spells it out:
    // "smith" here, "all:smith" above.
    EXPECT_EQ(tokens, (QStringList{"ti:cancer", "OR", "smith"}));
    // One position past the end gives null and not the last token again.
    EXPECT_EQ(accessible->child(3), nullptr);
}

} // namespace
