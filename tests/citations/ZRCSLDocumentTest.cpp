/*
 * Checks the reading of CSL styles into a tree of nodes, the text type that carries styles and
 * markers for each character, and the helpers for case, sorting and truth values. The document
 * tests feed XML through the string, data and file entry points, then walk the nodes that come
 * back or look at the error filled in on refusal. The size and depth limits are tried exactly at
 * the limit and one past it, and two tests bound the growth of the process's peak memory. The
 * styled text tests edit a text and compare it with expected strings, or with a plain model
 * changed in step. The helper tests run mostly from tables of inputs and expected answers.
 */
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "tests/citations/CSLTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <sys/resource.h>

using namespace csltest;

// Reads one small style and walks it down through the children and back up through the parents.
// The term mixes plain text, a comment and a CDATA section, and the text element carries its line
// feeds in two spellings.
TEST(ZRCSLDocument, ReadsElementsAttributesAndText)
{
    const auto parsed = document(QStringLiteral(
        "<?xml version=\"1.0\"?><style xmlns=\"http://purl.org/net/xbiblio/csl\" version=\"1.0\">"
        "<locale xml:lang=\"de-AT\"><terms><term name=\"a\" form=\"short\">x<!-- note -->y<![CDATA[&z]]></term>"
        "</terms></locale><text value=\"a\" prefix=\"&#x0A;\" suffix=\"&amp;#x0A;\" delimiter=\"b\"/></style>"));
    ASSERT_TRUE(parsed);
    const ZRCSLNode* root = parsed->rootElement();
    EXPECT_EQ(root->name(), QStringLiteral("style"));
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(root->document(), parsed.get());
    // The element lookups below return pointers that are used at once, so the count is asserted
    // first: a tree of another shape ends the test here.
    ASSERT_EQ(root->children().size(), 2);
    const ZRCSLNode* locale = root->elementForName(QStringLiteral("locale"));
    EXPECT_EQ(locale->attribute(QStringLiteral("xml:lang")), QStringLiteral("de-AT"));
    const ZRCSLNode* term = locale->elementForName(QStringLiteral("terms"))->elementForName(QStringLiteral("term"));
    // The comment adds nothing, and the ampersand in the CDATA section stays literal, so x, y and
    // &z join to xy&z.
    EXPECT_EQ(term->stringValue(), QStringLiteral("xy&z"));
    EXPECT_EQ(term->parent()->parent(), locale);
    EXPECT_EQ(term->documentRootElement(), root);
    const ZRCSLNode* text = root->lastElementForName(QStringLiteral("text"));
    QStringList names;
    for (const ZRCSLNode::Attribute& attribute : text->attributes())
        names.append(attribute.name);
    // Attributes keep the order in which the style writes them, which a lookup by name alone would
    // not show.
    EXPECT_EQ(names, (QStringList{"value", "prefix", "suffix", "delimiter"}));
    // Both a character reference and the written-out form become line feeds.
    EXPECT_EQ(text->attribute(QStringLiteral("prefix")), QStringLiteral("\n"));
    // The XML layer turns &amp;#x0A; into the six characters &#x0A;, so a second step has to turn
    // those into a line feed.
    EXPECT_EQ(text->attribute(QStringLiteral("suffix")), QStringLiteral("\n"));
    EXPECT_FALSE(text->attribute(QStringLiteral("missing")));
    // The description has no angle brackets and ends in a slash for this empty element. It shows
    // the suffix as the XML layer delivered it, before the second conversion, so it differs here
    // from what attribute() returns.
    EXPECT_EQ(text->startTagDescription(),
        QStringLiteral("text value=\"a\" prefix=\"\n\" suffix=\"&#x0A;\" delimiter=\"b\"/"));
}

TEST(ZRCSLDocument, CopiesAnElementWithMoreAttributes)
{
    // Declared outside the block so that it outlives the parsed document, whose last reference in
    // this test goes at the closing brace.
    std::shared_ptr<ZRCSLNode> copy;
    {
        const auto parsed
            = document(QStringLiteral("<style><date form=\"text\"><date-part name=\"year\"/></date></style>"));
        const ZRCSLNode* date = parsed->rootElement()->children().first();
        copy = date->copyWithAddedAttributes({{"delimiter", " "}});
    }
    // The copy keeps its document alive.
    EXPECT_EQ(copy->attribute(QStringLiteral("delimiter")), QStringLiteral(" "));
    EXPECT_EQ(copy->attribute(QStringLiteral("form")), QStringLiteral("text"));
    // The copy brings the children of the original with it, and the way up to the root still works
    // although only the copy is held now.
    ASSERT_EQ(copy->children().size(), 1);
    EXPECT_EQ(copy->children().first()->attribute(QStringLiteral("name")), QStringLiteral("year"));
    EXPECT_EQ(copy->documentRootElement()->name(), QStringLiteral("style"));
}

// Options and condition tests are worked out from the attributes, so a copy with more attributes
// must work them out afresh and not share the results of the element it came from.
TEST(ZRCSLDocument, ElementsAndTheirCopiesDeriveOptionsAndTestsFromAllTheirAttributes)
{
    const auto parsed = document(QStringLiteral(
        "<style><date-part name=\"year\" form=\"long\"/><if type=\"book chapter\"/></style>"));
    const ZRCSLNode* datePart = parsed->rootElement()->children().at(0);
    const ZRCSLNode* branch = parsed->rootElement()->children().at(1);
    const ZRCSLOptions readOptions = {{"form", "long"}};
    // The name says which date part this is and is not passed on, so of the two attributes only
    // form remains.
    EXPECT_EQ(datePart->inheritableOptions(), readOptions);
    // One attribute makes one test, and the blanks in its value separate the tokens: "book
    // chapter" gives two.
    ASSERT_EQ(branch->conditionTests().size(), 1);
    EXPECT_EQ(branch->conditionTests().at(0).tokens, (QStringList{"book", "chapter"}));

    // The added attributes count as if they had been written: a date part
    // inherits its prefix, a branch tests its added variable too.
    const auto datePartCopy = datePart->copyWithAddedAttributes({{"prefix", "("}, {"delimiter", "-"}});
    // (A delimiter is no option a date part passes on.)
    const ZRCSLOptions copiedOptions = {{"form", "long"}, {"prefix", "("}};
    EXPECT_EQ(datePartCopy->inheritableOptions(), copiedOptions);
    const auto branchCopy = branch->copyWithAddedAttributes({{"variable", "title URL"}});
    // Flattens each test to its name, a colon and its tokens, so that one comparison covers the
    // number of tests, their order and their tokens.
    QStringList tests;
    for (const ZRCSLNode::ConditionTest& test : branchCopy->conditionTests())
        tests.append(test.test + u':' + test.tokens.join(u','));
    EXPECT_EQ(tests, (QStringList{"type:book,chapter", "variable:title,URL"}));
    // The element read stays as it was.
    EXPECT_EQ(datePart->inheritableOptions(), readOptions);
    EXPECT_EQ(branch->conditionTests().size(), 1);
}

TEST(ZRCSLDocument, RefusesTextThatIsNotXML)
{
    ZRError error;
    EXPECT_FALSE(ZRCSLDocument::documentWithString(QStringLiteral("<style><text></style>"), &error));
    EXPECT_FALSE(error.isNull());
    // The error still holds the refusal from the call above, so the code checked next also shows
    // that a later failure replaces an earlier one.
    EXPECT_FALSE(ZRCSLDocument::documentWithContentsOfFile(QStringLiteral("/nonexistent/style.csl"), &error));
    EXPECT_EQ(error.code(), ZRCSLDocument::ErrorUnreadable);

    // Entities that grow without bound, each level ten of the one below.
    QString laughs = QStringLiteral("<!DOCTYPE style [<!ENTITY l0 \"lol\">");
    // Each level names the one below ten times, so l9 would expand to 10^9 copies of "lol", or
    // 3,000,000,000 characters, from a few hundred characters of declarations.
    for (int level = 1; level <= 9; ++level)
        laughs += QStringLiteral("<!ENTITY l%1 \"%2\">").arg(level).arg(QStringLiteral("&l%1;").arg(level - 1).repeated(10));
    laughs += QStringLiteral("]><style><text value=\"a\">&l9;</text></style>");
    struct Case {
        const char* what;
        QString text;
        qint64 code;
    };
    const std::vector<Case> cases = {
        {"an element left open", QStringLiteral("<style><text></style>"), ZRCSLDocument::ErrorNotWellFormed},
        {"a style cut short", QStringLiteral("<style class=\"in-text\"><citation><layout><text var"),
            ZRCSLDocument::ErrorNotWellFormed},
        {"two roots", QStringLiteral("<style/><style/>"), ZRCSLDocument::ErrorNotWellFormed},
        {"an undeclared entity", QStringLiteral("<style><text>&nbsp;</text></style>"), ZRCSLDocument::ErrorNotWellFormed},
        {"entities that multiply", laughs, ZRCSLDocument::ErrorNotWellFormed},
        // A document needs its root element to be XML at all.
        {"nothing", QString(), ZRCSLDocument::ErrorNotWellFormed},
        {"a comment alone", QStringLiteral("<!-- style -->"), ZRCSLDocument::ErrorNotWellFormed},
    };
    // Each case goes through both the string and the data entry point, which must agree on the
    // code. Each call gets a new error object, so nothing left from an earlier refusal can satisfy
    // the checks.
    for (const Case& c : cases) {
        ZRError refused;
        EXPECT_FALSE(ZRCSLDocument::documentWithString(c.text, &refused)) << c.what;
        EXPECT_EQ(refused.code(), c.code) << c.what;
        EXPECT_FALSE(refused.localizedDescription().isEmpty()) << c.what;
        ZRError refusedData;
        EXPECT_FALSE(ZRCSLDocument::documentWithData(c.text.toUtf8(), &refusedData)) << c.what;
        EXPECT_EQ(refusedData.code(), c.code) << c.what;
    }
}

// The styles differ only in the number of blanks before the closing tag, so size alone decides
// between acceptance and refusal.
TEST(ZRCSLDocument, RefusesDocumentsLargerThanTheLimitBeforeReadingThem)
{
    // Well-formed styles of the given size in bytes, padded with blanks.
    auto styleOfSize = [](qint64 size) {
        const QByteArray open = "<style><citation><layout><text value=\"x\"/></layout></citation>";
        const QByteArray close = "</style>";
        // The tags take 62 + 8 = 70 bytes, so size - 70 blanks bring the total to exactly the size
        // asked for. The size must be at least 70.
        return open + QByteArray(size - open.size() - close.size(), ' ') + close;
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Holds the folder by reference, so the folder has to outlive every call. Each call overwrites
    // the same file, and Truncate keeps the tail of a longer earlier style out of it.
    auto fromFile = [&folder](const QByteArray& data, ZRError* error) {
        const QString path = folder.filePath(QStringLiteral("style.csl"));
        QFile file(path);
        // A failed open or a short write returns null and leaves the error as it was, which is why
        // the callers look at the error as well as at the result.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
            return std::shared_ptr<const ZRCSLDocument>();
        // Closing writes out what is still buffered; without it the reader could find a shorter
        // file.
        file.close();
        return ZRCSLDocument::documentWithContentsOfFile(path, error);
    };
    // Gives the three entry points one signature, so that the same two sizes run through each of
    // them.
    const struct {
        const char* what;
        std::function<std::shared_ptr<const ZRCSLDocument>(const QByteArray&, ZRError*)> read;
    } readers[] = {
        {"data", [](const QByteArray& data, ZRError* error) { return ZRCSLDocument::documentWithData(data, error); }},
        {"text",
            [](const QByteArray& data, ZRError* error) {
                // The styles are plain ASCII, so Latin-1 gives one character for each byte and the
                // limit falls at the same place for text as for bytes.
                return ZRCSLDocument::documentWithString(QString::fromLatin1(data), error);
            }},
        {"file", fromFile},
    };
    for (const auto& reader : readers) {
        ZRError error;
        // The limit itself is still accepted. This call comes first because the check that the
        // error is null needs an error no refusal has filled in yet.
        EXPECT_TRUE(reader.read(styleOfSize(ZRCSLDocument::MaximumSize), &error)) << reader.what;
        EXPECT_TRUE(error.isNull()) << reader.what;
        EXPECT_FALSE(reader.read(styleOfSize(ZRCSLDocument::MaximumSize + 1), &error)) << reader.what;
        EXPECT_EQ(error.code(), ZRCSLDocument::ErrorTooLarge) << reader.what;
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("too large"))) << reader.what;
    }
}

TEST(ZRCSLDocument, KeepsTheTextBelowDeepElementsOnce)
{
    // A long text under many indented levels of elements: a node that kept
    // a copy of all the text below it would hold it once per level, some
    // 700 MB here against a style of 3 MB.
    constexpr int levels = 120;
    // 3 << 20 is 3,145,728 characters, enough to dwarf what the 120 elements themselves take.
    const QString text(3 << 20, u'x');
    QString xml = QStringLiteral("<style>");
    // The line feed before each opening tag becomes text of the enclosing element, while the
    // closing tags add none. The root's text therefore starts with exactly 120 line feeds.
    for (int i = 0; i < levels; ++i)
        xml += QStringLiteral("\n<group>");
    xml += QStringLiteral("<text>") + text + QStringLiteral("</text>");
    for (int i = 0; i < levels; ++i)
        xml += QStringLiteral("</group>");
    xml += QStringLiteral("</style>");

    // Measured once the XML has been built, so the input's own memory is not charged to the
    // reader. ru_maxrss is a peak that does not fall again, so memory used only for a moment while
    // reading counts too.
    rusage before {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    const auto document = ZRCSLDocument::documentWithString(xml);
    ASSERT_TRUE(document);
    rusage after {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // The peak grows by what reading takes, at most 20 times the style
    // (ru_maxrss counts kilobytes).
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) * 1024, 20 * qint64(xml.size()));
    // The text is still there for whoever asks.
    EXPECT_EQ(document->rootElement()->stringValue(), QString(levels, u'\n') + text);
}

TEST(ZRCSLDocument, HoldsAStyleOfManySmallElementsWithinTwentyTimesItsSize)
{
    // Close to the largest style read: tens of thousands of macros of a few
    // short elements each, the shape that costs most per byte, read from a
    // file and used for a citation.
    QString body;
    int macros = 0;
    // Stops 65,536 bytes short of the limit. The last macro may run slightly past that mark, and
    // the opening tag and the citation still have to fit into what is left.
    while (body.size() < ZRCSLDocument::MaximumSize - (64 << 10)) {
        body += QStringLiteral("<macro name=\"m%1\"><group delimiter=\" \"><text value=\"v\"/>"
                               "<text variable=\"title\"/></group></macro>")
                    .arg(macros++);
    }
    // The counter has moved one past the last macro written, so macros - 1 names that last one,
    // and the citation has to find a macro at the very end of the style.
    const QByteArray xml = (QStringLiteral("<style xmlns=\"http://purl.org/net/xbiblio/csl\" class=\"in-text\" "
                                           "version=\"1.0\">")
        + body + QStringLiteral("<citation><layout><text macro=\"m%1\"/></layout></citation></style>").arg(macros - 1))
                               .toUtf8();
    body.clear();
    body.squeeze();
    ASSERT_LE(xml.size(), ZRCSLDocument::MaximumSize);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("large.csl"));
    {
        // The inner block destroys the file object, which closes the file and writes out its
        // buffer before the style is read back.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(xml), xml.size());
    }
    const qint64 size = xml.size();

    rusage before {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    ZRError error;
    const auto style = ZRCSLDocument::documentWithContentsOfFile(path, &error);
    ASSERT_TRUE(style) << error.localizedDescription().toStdString();
    // Rendered before the second measurement, so the memory needed to use the style counts along
    // with that for reading it. The group's delimiter joins the fixed "v" and the title, giving "v
    // Walden".
    EXPECT_EQ(csltest::citationText(style, QStringLiteral(R"({"id": "a", "type": "book", "title": "Walden"})"))
                  .trimmed(),
        QStringLiteral("v Walden"));
    rusage after {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // ru_maxrss counts kilobytes.
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) * 1024, 20 * size)
        << (after.ru_maxrss - before.ru_maxrss) / 1024 << " MB for a style of " << size / 1024 << " kB";
}

// Builds chains of elements at the limit, one past it and far beyond it. At the limit the tree is
// walked to its end, to show that no level was dropped.
TEST(ZRCSLDocument, RefusesElementsNestedTooDeep)
{
    // A style whose root holds nested groups around a text, `levels` deep in
    // all.
    struct Case {
        int levels;
        bool reads;
    };
    const std::vector<Case> cases = {
        {ZRCSLDocument::MaximumDepth, true},
        {ZRCSLDocument::MaximumDepth + 1, false},
        {20000, false},
    };
    for (const Case& c : cases) {
        // The style and the text are two of the levels, so the groups make up the rest: a depth of
        // 200 takes 198 groups.
        const QString xml = QStringLiteral("<style>") + QStringLiteral("<group>").repeated(c.levels - 2)
            + QStringLiteral("<text value=\"deep\"/>") + QStringLiteral("</group>").repeated(c.levels - 2)
            + QStringLiteral("</style>");
        ZRError error;
        const auto parsed = ZRCSLDocument::documentWithString(xml, &error);
        EXPECT_EQ(bool(parsed), c.reads) << c.levels;
        if (c.reads) {
            // Counts the root as level 1 and follows first children down to the text, which has
            // none. The count therefore uses the same measure as the limit.
            int depth = 1;
            const ZRCSLNode* node = parsed->rootElement();
            for (; node->hasChildren(); node = node->children().first())
                ++depth;
            EXPECT_EQ(depth, c.levels);
            EXPECT_EQ(node->attribute(QStringLiteral("value")), QStringLiteral("deep"));
            continue;
        }
        // However deep, a clear error and no crash; the XML layer may refuse
        // the deepest documents before they reach the style reader.
        EXPECT_FALSE(error.isNull()) << c.levels;
        EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.levels;
        // Only one level past the limit must give this code and message; for 20000 levels the
        // checks above ask just for some error with a description.
        if (c.levels == ZRCSLDocument::MaximumDepth + 1) {
            EXPECT_EQ(error.code(), ZRCSLDocument::ErrorTooDeep);
            EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("deeper than 200")))
                << error.localizedDescription().toStdString();
        }
    }
}

TEST(ZRCSLDocument, NeverReadsExternalEntities)
{
    // A real file with known content, so that an entity that did get read would show up in the
    // text of the style.
    const QString secret = QDir::temp().filePath(QStringLiteral("csl-entity-secret.txt"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SECRET");
    file.close();
    const auto parsed = ZRCSLDocument::documentWithString(
        QStringLiteral("<!DOCTYPE style [<!ENTITY x SYSTEM \"file://%1\">]><style><text value=\"a\">&x;</text></style>")
            .arg(secret));
    // Refusing the document and reading it without the entity's content are both accepted; the
    // test fails only if the file's content turns up in the tree.
    if (parsed) {
        EXPECT_FALSE(parsed->rootElement()->stringValue().contains(QStringLiteral("SECRET")));
    }
    QFile::remove(secret);
}

// Follows two markers through edits that shift them. The suffix marker starts on the d at index 3,
// and the period marker on the a at index 0.
TEST(ZRCSLStyledText, KeepsStylesAndMarkersPerCharacter)
{
    ZRCSLStyledText text(QStringLiteral("ab"), {ZRItalicStyleName});
    text.append(QStringLiteral("cd"), {ZRBoldStyleName, QStringLiteral("unknown")});
    text.markSuffix(3, 1);
    text.markPeriodNotEndOfSentence(0, 1);
    // The style called "unknown" is stored without complaint but yields no tag in the HTML.
    EXPECT_EQ(text.htmlString(), QStringLiteral("<i>ab</i><b>cd</b>"));
    EXPECT_TRUE(text.hasSuffixMarkerAtIndex(3));
    EXPECT_TRUE(text.hasPeriodNotEndOfSentenceMarkerAtIndex(0));
    // Index 4 is one past the last character of abcd, and asking there answers false.
    EXPECT_FALSE(text.hasSuffixMarkerAtIndex(4));

    text.insert(2, QStringLiteral("-"), {});
    // The replacement takes the attributes of the character it replaces, so both new letters are
    // italic and carry the period marker.
    text.replace(0, 1, QStringLiteral("AA"));
    EXPECT_EQ(text.string(), QStringLiteral("AAb-cd"));
    EXPECT_EQ(text.stylesAtIndex(1), QSet<QString>{ZRItalicStyleName});
    EXPECT_TRUE(text.hasPeriodNotEndOfSentenceMarkerAtIndex(1));
    // The arguments are the styles, the start and the length, so this touches only the hyphen at
    // index 3. The styles added next go to the whole text and join what is there instead of
    // replacing it.
    text.setStyles({ZRUnderlineStyleName}, 3, 1);
    text.addStyles({ZRSuperscriptStyleName});
    EXPECT_EQ(text.stylesAtIndex(3), (QSet<QString>{ZRUnderlineStyleName, ZRSuperscriptStyleName}));
    text.removeMarkers();
    // The insertion and the longer replacement have moved the suffix marker from 3 to 4 and then
    // to 5, so false at index 5 means it was removed and not merely shifted.
    EXPECT_FALSE(text.hasSuffixMarkerAtIndex(5));
    text.remove(0, 3);
    EXPECT_EQ(text.string(), QStringLiteral("-cd"));
    // Markers do not split the finished runs.
    ZRCSLStyledText marked(QStringLiteral("xy"));
    marked.markSuffix(1, 1);
    EXPECT_EQ(marked.styledString().runs().size(), 1);
    EXPECT_EQ(ZRCSLStyledText::fromHTML(QStringLiteral("<i>a</i>b")).htmlString(), QStringLiteral("<i>a</i>b"));
}

// Edits anywhere in the text leave every character the styles and markers a
// plain list of them, one entry a character, would give it, and texts with
// the same characters and attributes are equal however they were made.
TEST(ZRCSLStyledText, EditsKeepEachCharactersAttributesAsAListOfThemWould)
{
    // One entry of the model: a character with its own styles and markers, stored without any
    // sharing between neighbours, so each edit is a simple loop.
    struct Character {
        QChar c;
        QSet<QString> styles;
        bool suffix = false;
        bool period = false;
    };
    using Model = QList<Character>;
    const QList<QSet<QString>> styleChoices
        = {{}, {ZRItalicStyleName}, {ZRBoldStyleName}, {ZRItalicStyleName, ZRBoldStyleName}, {ZRNocaseStyleName}};
    // A constant seed makes each run take the same steps, so the step number in a failure message
    // leads back to the same edit.
    std::mt19937 random(7);
    // The bound is included: pick(3) gives 0 to 3, and pick(0) gives 0. Positions can thus fall at
    // the very end of the text, and words can be empty.
    const auto pick = [&random](qsizetype bound) { return qsizetype(random() % quint32(bound + 1)); };
    const auto randomWord = [&] {
        QString text;
        for (qsizetype n = pick(3); n > 0; --n)
            text += QChar(u'a' + int(random() % 26));
        return text;
    };
    // Compares text, styles and both markers at each index, then builds the text again from single
    // characters and asks for equality. An assertion that fails here leaves only this lambda, so
    // the caller has to look for the failure itself.
    const auto check = [](const ZRCSLStyledText& text, const Model& model, int step) {
        QString expected;
        for (const Character& character : model)
            expected += character.c;
        ASSERT_EQ(text.string(), expected) << step;
        for (qsizetype i = 0; i < model.size(); ++i) {
            ASSERT_EQ(text.stylesAtIndex(i), model[i].styles) << step << " at " << i;
            ASSERT_EQ(text.hasSuffixMarkerAtIndex(i), model[i].suffix) << step << " at " << i;
            ASSERT_EQ(text.hasPeriodNotEndOfSentenceMarkerAtIndex(i), model[i].period) << step << " at " << i;
        }
        // The same text made a character at a time is equal to it.
        ZRCSLStyledText rebuilt;
        for (qsizetype i = 0; i < model.size(); ++i) {
            rebuilt.append(QString(model[i].c), model[i].styles);
            if (model[i].suffix)
                rebuilt.markSuffix(i, 1);
            if (model[i].period)
                rebuilt.markPeriodNotEndOfSentence(i, 1);
        }
        ASSERT_TRUE(rebuilt == text) << step;
    };

    ZRCSLStyledText text;
    Model model;
    for (int step = 0; step < 3000; ++step) {
        const qsizetype size = model.size();
        const qsizetype position = pick(size);
        // Cut to what is left after the position, so a range never passes the end. At position ==
        // size the length is 0, and the edits get an empty range.
        const qsizetype length = pick(std::min<qsizetype>(4, size - position));
        const QSet<QString> styles = styleChoices.at(pick(styleChoices.size() - 1));
        switch (random() % 9) {
        case 0: {
            const QString inserted = randomWord();
            text.insert(position, inserted, styles);
            for (qsizetype i = 0; i < inserted.size(); ++i)
                model.insert(position + i, Character{inserted[i], styles});
            break;
        }
        case 1: {
            ZRCSLStyledText other(randomWord(), styles);
            // Marks the last character only in words of two or more letters: "ab" marks the b, "a"
            // marks nothing. The condition i > 0 in the model below says the same.
            if (other.length() > 1)
                other.markSuffix(other.length() - 1, 1);
            text.insert(position, other);
            for (qsizetype i = 0; i < other.length(); ++i)
                model.insert(position + i, Character{other.string()[i], styles, i == other.length() - 1 && i > 0});
            break;
        }
        case 2:
            text.remove(position, length);
            model.remove(std::min(position, size), std::min(length, size - position));
            break;
        case 3: {
            const QString replacement = randomWord();
            // Replaced text takes the attributes of the first character it replaces, or of the
            // character before it when the range is empty, or none at the start. At position 5,
            // length 2 copies from index 5 and length 0 from index 4. They must be copied before
            // the model drops the range.
            Character like;
            if (length > 0)
                like = model[position];
            else if (position > 0)
                like = model[position - 1];
            text.replace(position, length, replacement);
            model.remove(position, length);
            for (qsizetype i = 0; i < replacement.size(); ++i) {
                like.c = replacement[i];
                model.insert(position + i, like);
            }
            break;
        }
        case 4:
            // Setting replaces the styles in the range and leaves its markers alone, unlike the
            // next case, which adds to the styles of the whole text.
            text.setStyles(styles, position, length);
            for (qsizetype i = position; i < position + length; ++i)
                model[i].styles = styles;
            break;
        case 5:
            text.addStyles(styles);
            for (Character& character : model)
                character.styles.unite(styles);
            break;
        case 6:
            text.markSuffix(position, length);
            for (qsizetype i = position; i < position + length; ++i)
                model[i].suffix = true;
            break;
        case 7:
            text.markPeriodNotEndOfSentence(position, length);
            for (qsizetype i = position; i < position + length; ++i)
                model[i].period = true;
            break;
        default:
            // Clears the markers on just a fifth of the step numbers, so that they last long
            // enough to meet other edits. On the others one character changes in place and keeps
            // its attributes, if the position holds one.
            if (step % 5 == 0) {
                text.removeMarkers();
                for (Character& character : model)
                    character.suffix = character.period = false;
            } else if (position < size) {
                text.setCharacter(position, QChar(u'Z'));
                model[position].c = QChar(u'Z');
            }
            break;
        }
        check(text, model, step);
        // Once text and model have parted, each later step would fail as well, so the first
        // difference ends the test.
        if (::testing::Test::HasFatalFailure())
            return;
        // Keeps the text short enough for edits to meet earlier ones.
        if (model.size() > 40) {
            // A step adds at most three characters, so the text reaches 43 at most before this cut
            // takes it back to 23. The cut is compared together with the next step's edit.
            text.remove(0, 20);
            model.remove(0, 20);
        }
    }
}

// The source has a letter that grows in upper case, a span that must keep its case and an italic
// part, and each conversion starts from its own copy.
TEST(ZRCSLStyledText, ConvertsCaseAroundProtectedText)
{
    const ZRCSLStyledText source = ZRCSLStyledText::fromHTML(
        QStringLiteral("stra\u00dfe <span class=\"nocase\">eBay</span> <i>of the</i> world"));
    ZRCSLStyledText upper = source;
    upper.convertToUppercase();
    EXPECT_EQ(upper.string(), QStringLiteral("STRASSE eBay OF THE WORLD"));
    // The sharp s becomes SS, so the later text moves one place to the right. Index 25 - 7 = 18 is
    // the E of THE, which must still be italic after the move.
    EXPECT_EQ(upper.stylesAtIndex(upper.length() - 7), QSet<QString>{ZRItalicStyleName});
    ZRCSLStyledText title = source;
    title.convertToTitleCase();
    EXPECT_EQ(title.string(), QStringLiteral("Stra\u00dfe eBay of the World"));
    ZRCSLStyledText sentence = ZRCSLStyledText::fromHTML(QStringLiteral("<i>walden</i> pond"));
    sentence.convertToSentenceCase();
    // The capital goes to the first letter although it stands inside the italic part, and "pond"
    // keeps its small letter.
    EXPECT_EQ(sentence.htmlString(), QStringLiteral("<i>Walden</i> pond"));
}

// Small words get a capital at the start, at the end and after a colon, but not in between. Some
// depend on their neighbours: "according" stays small before "to" but not in "the according view".
TEST(CSLTextSupport, TitleCaseCapitalisesTheFirstAndLastWords)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"the soil of the ocean", "The Soil of the Ocean"},
        {"models for", "Models For"},
        {"soil for the.", "Soil for The."},
        {"health and the?", "Health and The?"},
        {"dynamics: the for", "Dynamics: The For"},
        {"of", "Of"},
        {"a map of the world in 1900", "A Map of the World in 1900"},
        {"the mechanism after 1945", "The Mechanism after 1945"},
        {"memory among adolescents", "Memory among Adolescents"},
        {"growth according to plan", "Growth according to Plan"},
        {"the according view", "The According View"},
        {"smith vs. jones", "Smith vs. Jones"},
        {"talks vis-\u00e0-vis the state", "Talks vis-\u00e0-vis the State"},
        {"war: after the peace", "War: After the Peace"},
        {"what it is up against", "What It Is up Against"},
        {"employee pro-environmental behavior", "Employee Pro-Environmental Behavior"},
        {"out-of-fashion ideas", "Out-of-Fashion Ideas"},
        // A lone letter after a hyphen is a label, a lone Greek letter a
        // symbol; a lone letter before a hyphen starts a word.
        {"07-x", "07-x"},
        {"cells of type-a", "Cells of Type-a"},
        {"saline solution of \u03b2-carotene", "Saline Solution of \u03b2-Carotene"},
        {"\u03b1 and \u03b2 waves", "\u03b1 and \u03b2 Waves"},
        {"an x-ray of the hand", "An X-Ray of the Hand"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zr::csl::titleCase(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

// Digits are weighed as numbers in plain keys, and letters count before case. The result is -1, 0
// or 1, and a text that is the beginning of another comes first.
TEST(CSLTextSupport, SortsTextsAsTheSortKeysAsk)
{
    using zr::csl::compareSortTexts;
    EXPECT_EQ(compareSortTexts(QStringLiteral("9"), QStringLiteral("10")), -1);
    EXPECT_EQ(compareSortTexts(QStringLiteral("page 9"), QStringLiteral("page 10")), -1);
    EXPECT_EQ(compareSortTexts(QStringLiteral("90"), QStringLiteral("10")), 1);
    // Date sort codes: February 1979 before 1984, which is before 1984-01-05.
    EXPECT_EQ(compareSortTexts(QStringLiteral("900197902"), QStringLiteral("9001984")), -1);
    // The date codes do not sort by value: 900197902 is a larger number than 9001984 but comes
    // first, because the sixth digit is 7 against 8. Here the shorter code is the beginning of the
    // longer one and so precedes it.
    EXPECT_EQ(compareSortTexts(QStringLiteral("9001984"), QStringLiteral("90019840105")), -1);
    EXPECT_EQ(compareSortTexts(QStringLiteral("abc"), QStringLiteral("ABD")), -1);
    // With the same letters, case breaks the tie and the capitals come first. In the line above,
    // the difference between c and D had already decided.
    EXPECT_EQ(compareSortTexts(QStringLiteral("abc"), QStringLiteral("ABC")), 1);
    EXPECT_EQ(compareSortTexts(QStringLiteral("abc"), QStringLiteral("abc")), 0);
    EXPECT_EQ(compareSortTexts(QStringLiteral("ab"), QStringLiteral("abc")), -1);
    // Names are filed by their letters: accents, case, white space and
    // punctuation come second.
    const struct {
        const char16_t* text;
        const char16_t* other;
        int order;
    } filed[] = {
        {u"Chen, \u00C9mile", u"Chen, Jennifer", -1},
        {u"Harris, \u00C9.", u"Harris, H.", -1},
        {u"\u00D8deg\u00E5rd", u"Olsen", -1},
        {u"Stra\u00DFe", u"Strasse", 1},
        {u"Strasse", u"Strat", -1},
        {u"\u00C6lfric", u"Afonso", -1},
        {u"Dubois, J., Hall, M.", u"Dubois, J. R., Mitchell, Y.", -1},
        {u"de la Cruz", u"Dela Rosa", -1},
        {u"Smith, J. 9", u"Smith, J. 10", -1},
        {u"Muller", u"M\u00FCller", -1},
        {u"Dale, Zippy", u"Dalebout, Arnie", -1},
    };
    // Tries each pair both ways round, since a sort needs the swapped comparison to give the
    // opposite sign. Muller and Müller have the same letters when folded, so the order of such
    // pairs comes from the second look at the accents.
    for (const auto& entry : filed) {
        const QString text = QString::fromUtf16(entry.text);
        const QString other = QString::fromUtf16(entry.other);
        EXPECT_EQ(compareSortTexts(text, other), entry.order) << text.toStdString() << " / " << other.toStdString();
        EXPECT_EQ(compareSortTexts(other, text), -entry.order) << other.toStdString() << " / " << text.toStdString();
    }
    // Folding drops accents, case and punctuation but keeps the blanks. The hyphen goes without
    // leaving a gap, so the two halves of the surname run together.
    EXPECT_EQ(zr::csl::sortFoldedText(QString::fromUtf16(u"\u00C9mile \u00D8deg\u00E5rd-Ash, Jr.")),
        QStringLiteral("emile odegardash jr"));
    EXPECT_EQ(zr::csl::romanString(1994), QStringLiteral("mcmxciv"));
    // There is no sign above m, so thousands simply repeat: 5999 is mmmmm, cm, xc and ix.
    EXPECT_EQ(zr::csl::romanString(5999), QStringLiteral("mmmmmcmxcix"));
}

TEST(CSLTextSupport, ReadsTruthValues)
{
    struct Case {
        const char* what;
        QVariant value;
        bool expected;
    };
    // 2^40 has only zeros in its lower 32 bits and 0.25 has no whole part, so a conversion to a
    // 32-bit integer would make either one false. Text counts as true by its first telling
    // character, after blanks, or after a sign and zeros.
    const std::vector<Case> cases = {
        {"missing", QVariant(), false},
        {"boolean true", QVariant(true), true},
        {"boolean false", QVariant(false), false},
        {"zero", QVariant(0), false},
        {"a large integer", QVariant(qint64(1) << 40), true},
        {"an unsigned integer", QVariant(quint64(3)), true},
        {"a fraction", QVariant(0.25), true},
        {"floating zero", QVariant(0.0), false},
        {"yes", QVariant(QStringLiteral("Yes")), true},
        {"true after blanks", QVariant(QStringLiteral("  true")), true},
        {"a digit after a sign and zeros", QVariant(QStringLiteral("-007")), true},
        {"only zeros", QVariant(QStringLiteral("000")), false},
        {"no", QVariant(QStringLiteral("no")), false},
        {"empty text", QVariant(QStringLiteral("")), false},
        {"a list", QVariant(QVariantList{1}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::csl::truthValue(c.value), c.expected) << c.what;
    // The type of the value decides, not its content: the text "12" and a boolean are no numbers
    // here.
    EXPECT_TRUE(zr::csl::isNumberValue(QVariant(2.5)));
    EXPECT_FALSE(zr::csl::isNumberValue(QVariant(QStringLiteral("12"))));
    EXPECT_FALSE(zr::csl::isNumberValue(QVariant(true)));
}

TEST(ZRCSLStyledText, GivesEachRunItsStylesWhenStylesRecur)
{
    // Styles that come back after others: each run still carries its own.
    const std::vector<std::pair<QString, QSet<QString>>> pieces = {{"a", {ZRItalicStyleName}}, {"bb", {}},
        {"c", {ZRItalicStyleName}}, {"dd", {ZRItalicStyleName, ZRBoldStyleName}}, {"e", {}},
        {"f", {ZRBoldStyleName, ZRItalicStyleName}}, {"gg", {ZRItalicStyleName}}};
    ZRCSLStyledText text;
    for (const auto& [piece, styles] : pieces)
        text.append(piece, styles);
    // Each run is start, length and styles; the starts add up the lengths before them: 0, 1, 3, 4,
    // 6, 7, 8. The f was given bold before italic and is expected the other way round, because the
    // order of the styles does not matter.
    const QList<ZRMutableStyledString::Run> expected = {{0, 1, {ZRItalicStyleName}}, {1, 2, {}},
        {3, 1, {ZRItalicStyleName}}, {4, 2, {ZRItalicStyleName, ZRBoldStyleName}}, {6, 1, {}},
        {7, 1, {ZRItalicStyleName, ZRBoldStyleName}}, {8, 2, {ZRItalicStyleName}}};
    const ZRMutableStyledString styled = text.styledString();
    EXPECT_EQ(styled.string(), QStringLiteral("abbcddefgg"));
    // Asserted before the loop, which reads both lists by the same index and must not run past the
    // shorter one.
    ASSERT_EQ(styled.runs().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(styled.runs().at(i), expected.at(i)) << i;
}

// The set answers as a hash set would, before and after it outgrows its list.
TEST(CSLTextSupport, ATextSetCountsEachTextOnceAtAnySize)
{
    for (const int count : {1, 16, 17, 40}) {
        SCOPED_TRACE(count);
        zr::csl::TextSet set;
        QSet<QString> expected;
        // The second round inserts the same texts again, so each of its insertions must report
        // that the text is already there.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < count; ++i) {
                // Texts repeat after 23, so a count of 40 already meets duplicates in the first
                // round and ends with 23 entries; the smaller counts end with 1, 16 and 17.
                const QString text = QStringLiteral("text %1").arg(i % 23);
                // The insertion returns true only for a new text. The expected set is asked before
                // it receives the text itself, or each text would look like a duplicate.
                EXPECT_EQ(set.insert(text), !expected.contains(text)) << i;
                expected.insert(text);
            }
        }
        EXPECT_EQ(set.size(), expected.size());
    }
}
