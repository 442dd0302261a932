/*
 * Wraps a token page in a search field with a clear button and a loupe button. Control runs to the
 * page as scripts through runScript() and comes back as refused navigations, which
 * decidePolicyForNavigation() hands to handleEvent(). Until the page reports didLoad, a query is
 * only stored; afterwards it is sent at once. The field remembers the last script it sent, so an
 * answer that equals it is served from the remembered tokens, pairs or query text without parsing.
 * The m_sent members describe one and the same script and have to change together.
 */
#include "ZRFoundation/controls/search/ZRDSearchTokenTextField.h"

#include "ZRFoundation/controls/buttons/ZRSmallButtons.h"
#include "ZRFoundation/controls/search/ZRNativeTokenPage.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/search/query/ZRQueryParser.h"
#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "platform/core/ZRLog.h"
#include "platform/ui/ZRImageStore.h"

#include <QPainter>
#include <QPushButton>

#include <array>
#include <cmath>


// The page's call that replaces its tokens, followed by the pairs as JSON
// and a closing parenthesis.
static constexpr QLatin1String replaceFieldCall("replaceFieldWithArray(");
namespace {

const QString tokenFieldActionPrefix = QStringLiteral("tokenfieldaction://");

// Holds the address of the code rather than a copy, so the string is read at look-up time and not
// when the table is built.
struct FieldCodeKind {
    const QString* code;
    ZRSearchTokenType type;
};

// In the order the parser compares them; the primary code of a kind first.
const std::array<FieldCodeKind, 23>& fieldCodeKinds()
{
    // Read in both directions. Issue and Number codes both lead to ZRSearchTokenTypeNumber, while
    // that type leads back to the Number code because it stands first. The array size must follow
    // the entries: with too few of them the rest would hold null code pointers, which the look-ups
    // dereference.
    static const std::array<FieldCodeKind, 23> kinds{{
        {&ZRQueryTermFieldCodeAll, ZRSearchTokenTypeAll},
        {&ZRQueryTermFieldCodeTitle, ZRSearchTokenTypeTitle},
        {&ZRQueryTermFieldCodeSummary, ZRSearchTokenTypeSummary},
        {&ZRQueryTermFieldCodeAuthor, ZRSearchTokenTypeAuthor},
        {&ZRQueryTermFieldCodeFirstAuthor, ZRSearchTokenTypeFirstAuthor},
        {&ZRQueryTermFieldCodeLastAuthor, ZRSearchTokenTypeLastAuthor},
        {&ZRQueryTermFieldCodeLastAuthorAlternative, ZRSearchTokenTypeLastAuthor},
        {&ZRQueryTermFieldCodeEditor, ZRSearchTokenTypeEditor},
        {&ZRQueryTermFieldCodeAffiliation, ZRSearchTokenTypeAffiliation},
        {&ZRQueryTermFieldCodeSource, ZRSearchTokenTypeSource},
        {&ZRQueryTermFieldCodeJournal, ZRSearchTokenTypeSource},
        {&ZRQueryTermFieldCodePublisher, ZRSearchTokenTypePublisher},
        {&ZRQueryTermFieldCodeVolume, ZRSearchTokenTypeVolume},
        {&ZRQueryTermFieldCodeNumber, ZRSearchTokenTypeNumber},
        {&ZRQueryTermFieldCodeIssue, ZRSearchTokenTypeNumber},
        {&ZRQueryTermFieldCodePages, ZRSearchTokenTypePages},
        {&ZRQueryTermFieldCodeYear, ZRSearchTokenTypeYear},
        {&ZRQueryTermFieldCodeDatePublished, ZRSearchTokenTypeYear},
        {&ZRQueryTermFieldCodePublicationType, ZRSearchTokenTypePublicationType},
        {&ZRQueryTermFieldCodeKeyword, ZRSearchTokenTypeKeyword},
        {&ZRQueryTermFieldCodeIdentifier, ZRSearchTokenTypeIdentifier},
        {&ZRQueryTermFieldCodeDOI, ZRSearchTokenTypeDOI},
        {&ZRQueryTermFieldCodeISBN, ZRSearchTokenTypeISBN},
    }};
    return kinds;
}

QString jsonString(const QString& text)
{
    QString json;
    zr::search_tokens::appendJSONString(json, text);
    return json;
}

} // namespace

ZRDSearchTokenTextField::ZRDSearchTokenTextField(QWidget* parent, std::unique_ptr<TokenPage> page)
    : QWidget(parent)
    , m_page(page ? std::move(page) : std::make_unique<ZRNativeTokenPage>())
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Search"));
    // A widget that isn't shown yet gets its resize event later, so layoutSubviews() isn't entered
    // here before loadViews() has made the buttons it places.
    resize(240, 22);
    loadViews();
}

ZRDSearchTokenTextField::~ZRDSearchTokenTextField()
{
    // The policy captures this field, so it is taken back before the page object is destroyed; a
    // late report then can't reach a field that is half gone.
    m_page->setNavigationPolicy(nullptr);
    // The page's view is a child of the field's; the page object owns it.
    if (QWidget* view = m_page->view())
        view->setParent(nullptr);
}

// Ignores case by comparing the upper-case form, which means a code in the table has to be upper
// case itself to be found.
ZRSearchTokenType ZRDSearchTokenTextField::searchTokenTypeForString(const QString& string)
{
    const QString upper = string.toUpper();
    for (const FieldCodeKind& kind : fieldCodeKinds()) {
        if (upper == *kind.code)
            return kind.type;
    }
    return ZRSearchTokenTypeUnknown;
}

// Operators have a look-up of their own because they arrive as the content of a token, not as its
// kind; handleTokenAtCursor() chooses between the two.
ZRSearchTokenType ZRDSearchTokenTextField::searchTokenTypeForOperatorString(const QString& string)
{
    const QString upper = string.toUpper();
    if (upper == ZRQueryTermOperatorAND)
        return ZRSearchTokenTypeAND;
    if (upper == ZRQueryTermOperatorOR)
        return ZRSearchTokenTypeOR;
    if (upper == ZRQueryTermOperatorNOT)
        return ZRSearchTokenTypeNOT;
    if (upper == QLatin1String("("))
        return ZRSearchTokenTypeOpenParenthesis;
    if (upper == QLatin1String(")"))
        return ZRSearchTokenTypeCloseParenthesis;
    return ZRSearchTokenTypeUnknown;
}

// Reverse of searchTokenTypeForString() for primary codes only: ZRSearchTokenTypeYear gives the
// Year code, not the DatePublished code that maps to the same type.
QString ZRDSearchTokenTextField::stringForSearchTokenType(int type)
{
    for (const FieldCodeKind& kind : fieldCodeKinds()) {
        if (kind.type == type)
            return *kind.code; // the first of a kind is its primary code
    }
    return QString(QLatin1String(""));
}

void ZRDSearchTokenTextField::loadViews()
{
    m_leftCap = zr::ui::namedImage(QStringLiteral("S-FBar-Search-FieldLeft"));
    m_middle = zr::ui::namedImage(QStringLiteral("S-FBar-Search-FieldMid"));
    m_rightCap = zr::ui::namedImage(QStringLiteral("S-FBar-Search-FieldRight"));

    m_cancelButton = new QPushButton(this);
    m_cancelButton->setFlat(true);
    m_cancelButton->setIcon(QIcon(QPixmap::fromImage(zr::ui::namedImage(QStringLiteral("S-FBar-Search-Clear-Template")))));
    m_cancelButton->setIconSize(QSize(16, 16));
    // Neither button takes focus, so a click on one leaves the text cursor in the page.
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    m_cancelButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_cancelButton->setAccessibleName(tr("Clear"));
    // Stays hidden while there is nothing to clear; setTokenArray(), setQueryArray() and
    // handleTokenAtCursor() change that later.
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelQuery(m_cancelButton); });

    const QImage loupe = zr::ui::namedImage(QStringLiteral("S-FBar-Search-Loop-Template"));
    m_loupeButton = new ZRAnimatingButton(this);
    m_loupeButton->setTitle(QString());
    m_loupeButton->setImage(loupe, QStringLiteral("S-FBar-Search-Loop-Template"));
    m_loupeButton->setFocusPolicy(Qt::NoFocus);
    m_loupeButton->setHighlightColor(zr::accentedHighlightColor());
    m_loupeButton->setFramesPerSecond(2);
    m_loupeButton->setAnimationImages({loupe, zr::ui::namedImage(QStringLiteral("S-FBar-Search-LoopZoom-Template"))});
    m_loupeButton->setAccessibleName(tr("Search"));
    connect(m_loupeButton, &QAbstractButton::clicked, this, [this] { loupeClicked(m_loupeButton); });

    // Set before load(), because the page reports didLoad through this policy. If that report were
    // missed, m_loaded would stay false and each query would be stored without being sent.
    m_page->setNavigationPolicy([this](const QString& address) { return decidePolicyForNavigation(address); });
    if (QWidget* view = m_page->view()) {
        view->setParent(this);
        view->show();
    }
    layoutSubviews();
    m_page->load();
}

void ZRDSearchTokenTextField::layoutSubviews()
{
    // Qt's y axis runs down; the buttons and the page are centred, so the
    // places equal those measured from the bottom.
    const int width = this->width();
    const int height = this->height();
    const int left = m_leftCap.width();
    const int loupe = m_loupeButton->image().width();
    // In a field 22 high the button's y is 22 / 2 - 10 = 1, which centres its 20 pixels.
    m_cancelButton->setGeometry(width - 22, height / 2 - 10, 20, 20);
    m_loupeButton->setGeometry(2, 0, loupe, height);
    // Whatever the widths of the images, the page ends at width - 27, 5 pixels before the clear
    // button at width - 22. The lower bound of 0 keeps a very narrow field from asking for a
    // negative size.
    if (QWidget* view = m_page->view())
        view->setGeometry(left + loupe - 3, 2, std::max(0, width - left - loupe - 24), std::max(0, height - 4));
}

void ZRDSearchTokenTextField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void ZRDSearchTokenTextField::paintEvent(QPaintEvent*)
{
    if (width() < 1 || height() < 1)
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_leftCap);
    painter.drawImage(QPoint(width() - m_rightCap.width(), 0), m_rightCap);
    // The caps keep their natural width and the middle image is stretched between them: a field of
    // 240 with caps of 10 leaves 220. In a field narrower than both caps the middle is left out.
    const int middleWidth = width() - m_leftCap.width() - m_rightCap.width();
    if (middleWidth > 0 && !m_middle.isNull())
        painter.drawImage(QRect(m_leftCap.width(), 0, middleWidth, m_middle.height()), m_middle);
}

void ZRDSearchTokenTextField::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The field itself takes no text; keyboard focus is passed on to the page's input element.
    runScript(QStringLiteral("document.getElementById('query').focus()"));
}

// The one place where scripts go to the page. It is const so that query() and queryTokens() can
// use it, though a script may well change the page.
QString ZRDSearchTokenTextField::runScript(const QString& script) const
{
    return m_page->evaluateScript(script);
}

// Before the page has loaded, the text last given to setQuery() is the answer. Afterwards the page
// is asked, since the user may have edited the tokens. No answer and an unreadable answer both
// give a null string.
QString ZRDSearchTokenTextField::query() const
{
    if (!m_loaded)
        return m_query;
    const QString answer = runScript(QStringLiteral("queryJSON();"));
    if (answer.isNull())
        return QString();
    // m_sentQuery is written by setTokenArray() alone and is out of date after setQueryArray().
    // That call sets m_sentPairs, so pairs take precedence whenever they exist.
    if (answerIsSent(answer))
        return m_sentPairs ? zr::search_tokens::queryForPairs(*m_sentPairs) : m_sentQuery;
    const std::optional<QList<ZRSearchTokenPair>> pairs = pairsOfAnswer(answer);
    return pairs ? zr::search_tokens::queryForPairs(*pairs) : QString();
}

void ZRDSearchTokenTextField::setQuery(const QString& query)
{
    // Remembered only for query() calls made before the load; the tokens themselves take the path
    // through setTokenArray() in either case.
    if (!m_loaded)
        m_query = query;
    setTokenArray(ZRQueryParser().tokenizeQueryString(query));
}

// Leaves m_sentScript as the bare opening of the call. The caller must append exactly one JSON
// array and one closing parenthesis, because answerIsSent() cuts off just these two ends.
void ZRDSearchTokenTextField::beginSentScript()
{
    // Cut back to the call, not released: the script's buffer serves the
    // next one.
    if (m_sentScript.startsWith(replaceFieldCall))
        m_sentScript.truncate(replaceFieldCall.size());
    else
        m_sentScript = replaceFieldCall;
}

void ZRDSearchTokenTextField::setTokenArray(const QStringList& tokens)
{
    // Before the load the tokens are turned into pairs and stored by setQueryArray(), which also
    // takes care of the clear button.
    if (!m_loaded) {
        setQueryArray(zr::search_tokens::pairsForTokens(tokens));
        return;
    }
    // The script and the query text are written from the tokens; the pairs
    // are made only when someone asks for them.
    beginSentScript();
    zr::search_tokens::appendJSONAndQueryForTokens(m_sentScript, m_sentQuery, tokens);
    m_sentScript += QLatin1Char(')');
    m_sentTokens = tokens;
    // Pairs from an earlier script would be taken for this one's. The remembered state is complete
    // before the script runs, so a change report that arrives during the call already compares
    // against the new script.
    m_sentPairs.reset();
    runScript(m_sentScript);
    m_cancelButton->setHidden(tokens.isEmpty());
}

void ZRDSearchTokenTextField::setQueryArray(const QList<ZRSearchTokenPair>& pairs)
{
    if (m_loaded) {
        beginSentScript();
        zr::search_tokens::appendJSONForPairs(m_sentScript, pairs);
        m_sentScript += QLatin1Char(')');
        // Setting the pairs also tells query() to build its text from them rather than from
        // m_sentQuery. The tokens are cleared because they belong to an older script.
        m_sentPairs = pairs;
        m_sentTokens.clear();
        runScript(m_sentScript);
    } else
        m_shouldFillWithQueryArray = pairs;
    m_cancelButton->setHidden(pairs.isEmpty());
}

// Compares the answer with the array inside the last script: after replaceFieldWithArray([X]) the
// answer [X] counts as sent. The comparison is by text, so an answer that differs only in spacing
// is merely parsed as usual.
bool ZRDSearchTokenTextField::answerIsSent(const QString& answer) const
{
    const qsizetype callLength = replaceFieldCall.size();
    // The length check comes first, since nothing may have been sent yet; an empty script would
    // make the slice length negative.
    return m_sentScript.size() > callLength
        && QStringView(answer) == QStringView(m_sentScript).sliced(callLength, m_sentScript.size() - callLength - 1);
}

// Makes the pairs on first use and keeps them until the next script is sent. The result is a
// reference into that store, so it holds only until then. Meaningful only after answerIsSent() has
// said yes.
const QList<ZRSearchTokenPair>& ZRDSearchTokenTextField::sentPairs() const
{
    if (!m_sentPairs)
        m_sentPairs = zr::search_tokens::pairsForTokens(m_sentTokens);
    return *m_sentPairs;
}

// Tells two failures apart: no answer from the page gives an empty list, an answer that can't be
// read gives nullopt. Unlike query(), it doesn't look at m_loaded and asks the page in any state.
std::optional<QList<ZRSearchTokenPair>> ZRDSearchTokenTextField::queryTokens() const
{
    const QString answer = runScript(QStringLiteral("queryJSON();"));
    if (answer.isNull())
        return QList<ZRSearchTokenPair>{};
    if (answerIsSent(answer))
        return sentPairs();
    return pairsOfAnswer(answer);
}

// Failure is logged here with the first 200 characters of the answer, so callers only have to
// handle nullopt.
std::optional<QList<ZRSearchTokenPair>> ZRDSearchTokenTextField::pairsOfAnswer(const QString& answer)
{
    bool ok = false;
    QList<ZRSearchTokenPair> pairs = zr::search_tokens::pairsFromJSON(answer, &ok);
    if (!ok) {
        ZRLogError(QStringLiteral("the token page's answer is no JSON array of tokens: %1").arg(answer.left(200)));
        return std::nullopt;
    }
    return pairs;
}

// Sends the token as a two-element array, type first. Both texts go into one arg() call, which
// fills the places in a single pass; with two chained calls, a "%2" inside the type would itself
// be replaced.
void ZRDSearchTokenTextField::addTokenAtCursorWithType(const QString& type, const QString& content)
{
    // Type and content go in as JSON strings: a quote in them ends nothing.
    const QString answer = runScript(
        QStringLiteral("addTokenAtCursor([%1,%2]);").arg(jsonString(type), jsonString(content)));
    ZRLogInfo(answer);
}

void ZRDSearchTokenTextField::addANDOperator(QObject*)
{
    addTokenAtCursorWithType(zr::search_tokens::operatorType, ZRQueryTermOperatorAND);
}

void ZRDSearchTokenTextField::addOROperator(QObject*)
{
    addTokenAtCursorWithType(zr::search_tokens::operatorType, ZRQueryTermOperatorOR);
}

void ZRDSearchTokenTextField::addNOTOperator(QObject*)
{
    addTokenAtCursorWithType(zr::search_tokens::operatorType, ZRQueryTermOperatorNOT);
}

void ZRDSearchTokenTextField::addOpenParenthesisOperator(QObject*)
{
    addTokenAtCursorWithType(zr::search_tokens::operatorType, QStringLiteral("("));
}

void ZRDSearchTokenTextField::addCloseParenthesisOperator(QObject*)
{
    addTokenAtCursorWithType(zr::search_tokens::operatorType, QStringLiteral(")"));
}

// The page gets the primary code of the type, so a token changed to ZRSearchTokenTypeNumber
// carries the Number code and not the Issue code.
void ZRDSearchTokenTextField::changeCurrentTokenToType(int type)
{
    const QString answer = runScript(
        QStringLiteral("changeCurrentTokenToType(%1);").arg(jsonString(stringForSearchTokenType(type))));
    ZRLogInfo(answer);
}

void ZRDSearchTokenTextField::stopEditing()
{
    runScript(QStringLiteral("stopEditing()"));
    if (m_delegate)
        m_delegate->searchTokenFieldDidEndEditing(this);
}

void ZRDSearchTokenTextField::startAnimation(QObject*)
{
    m_loupeButton->startAnimation();
}

void ZRDSearchTokenTextField::stopAnimation(QObject*)
{
    m_loupeButton->stopAnimation();
}

void ZRDSearchTokenTextField::cancelQuery(QObject*)
{
    // The delegate can refuse by returning false, and then the query stays untouched. Without a
    // delegate the query is cleared.
    if (m_delegate && m_delegate->searchTokenFieldDidCancel(this) == false)
        return;
    setQuery(QString(QLatin1String("")));
}

void ZRDSearchTokenTextField::loupeClicked(QObject*)
{
    if (m_delegate)
        m_delegate->searchTokenFieldDidClickLoupe(this);
}

// Navigation serves as the message channel here, so the answer is false in every case: an address
// with the prefix is handled as an event, and another one is dropped.
bool ZRDSearchTokenTextField::decidePolicyForNavigation(const QString& address)
{
    if (!address.startsWith(tokenFieldActionPrefix))
        return false; // the page is the field's alone: it goes nowhere else
    const QString event = address.mid(tokenFieldActionPrefix.size());
    ZRLogInfo(QStringLiteral("EVENT: %1").arg(event));
    handleEvent(event);
    return false;
}

void ZRDSearchTokenTextField::handleEvent(const QString& event)
{
    if (event == QLatin1String("didLoad")) {
        // Set before anything is sent, because setQueryArray() checks it and would otherwise only
        // store the waiting pairs once more.
        m_loaded = true;
        runScript(QStringLiteral("document.body.style.overflow='hidden';"));
        if (m_shouldFillWithQueryArray)
            setQueryArray(*m_shouldFillWithQueryArray);
    } else if (event == QLatin1String("didBeginEditing")) {
        // A refusal takes the focus from the page's view as well as from the field, and the
        // delegate isn't told that editing began.
        if (m_delegate && m_delegate->searchTokenFieldShouldBeginEditing(this) == false) {
            if (QWidget* view = m_page->view())
                view->clearFocus();
            clearFocus();
            return;
        }
        if (m_delegate)
            m_delegate->searchTokenFieldDidBeginEditing(this);
    } else if (event == QLatin1String("didEndEditing")) {
        if (m_delegate)
            m_delegate->searchTokenFieldDidEndEditing(this);
    } else if (event == QLatin1String("didChangeQuery")) {
        // Updated before the delegate hears of the change, so assistive tools read the new query
        // text even when no delegate is set.
        setAccessibleDescription(query());
        if (m_delegate)
            m_delegate->searchTokenFieldDidChangeQuery(this);
    } else if (event == QLatin1String("shouldReturn")) {
        if (m_delegate)
            m_delegate->searchTokenFieldShouldReturn(this);
    } else if (event.contains(QLatin1String("tokenAtCursor"))) {
        // This event carries its data after slashes, which is why it is recognised by a contained
        // word and not by equality.
        handleTokenAtCursor(event);
    }
}

// Splits the report at the slashes: part 1 is the way it came about, such as touchmove, part 2 the
// token's kind, part 3 its content, parts 4 and 5 the cursor and token offsets. Offsets that are
// no numbers count as 0.
void ZRDSearchTokenTextField::handleTokenAtCursor(const QString& event)
{
    const QStringList parts = event.split(QLatin1Char('/'));
    if (parts.size() < 6)
        return; // a report the page never sends: nothing to read
    const QString& kind = parts.at(2);
    const QString& content = parts.at(3);
    const ZRSearchTokenType type = kind == zr::search_tokens::operatorType ? searchTokenTypeForOperatorString(content)
                                                                           : searchTokenTypeForString(kind);
    const int cursorOffset = parts.at(4).toInt();
    const int tokenOffset = parts.at(5).toInt();
    // Scrolls first and measures afterwards, because the offsets count from the start of the
    // page's content while the delegate needs places in the field. With the visible part starting
    // at 50 and the view at x 23, a token offset of 90 becomes 63 and a cursor offset of 120
    // becomes 93.
    const QRect visible = m_page->scrollRectToVisible(QRect(cursorOffset, 1, 1, 1));
    // While a touch is moving, the page still scrolls along, but the delegate isn't told of each
    // token passed.
    if (parts.at(1) != QLatin1String("touchmove") && m_delegate) {
        const double viewLeft = m_page->view() ? m_page->view()->x() : 0;
        m_delegate->searchTokenFieldSelectedToken(this, type, content,
            QPointF(tokenOffset - visible.left() + viewLeft, 0), QPointF(cursorOffset - visible.left() + viewLeft, 0));
    }
    // Covers text typed into the page, which doesn't go through setTokenArray() or
    // setQueryArray(). An empty token leaves the button as it is, since other tokens may remain.
    if (!content.isEmpty())
        m_cancelButton->show();
}
