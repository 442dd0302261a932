/*
 * Checks how ZRCSLLocale finds its locale files, links locales into fallback chains and answers
 * for terms, ordinals, dates and options along those chains. Some tests build small locales and
 * styles from XML with helpers such as locale() and style(), so their results rest on the text
 * shown; others read the installed locale files and rest on the contents of those. The folder path
 * and the locales found by identifier are shared by all tests in the process, so a test that
 * changes the folder has to put it back.
 */
#include "tests/citations/CSLTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace csltest;

namespace {

// Takes the pointer by value and uses it as the cursor, so the caller's pointer stays put while
// the walk runs from the most specific locale to the last fallback. A null locale gives an empty
// list. The walk ends only at a null fallback, so it relies on the chain having no cycle.
QStringList chainIdentifiers(std::shared_ptr<ZRCSLLocale> locale)
{
    QStringList identifiers;
    for (; locale; locale = locale->fallbackLocale())
        identifiers.append(locale->localeIdentifier());
    return identifiers;
}

// A locale in the old layout with all four ordinal terms, and long ordinals
// up to ten but without the sixth.
QString ordinalTerms()
{
    QString terms = QStringLiteral("<terms>"
                                   "<term name=\"ordinal-01\">st</term><term name=\"ordinal-02\">nd</term>"
                                   "<term name=\"ordinal-03\">rd</term><term name=\"ordinal-04\">th</term>");
    // The name is padded to two digits but the text is not: i = 3 gives "long-ordinal-03" holding
    // "word3", and i = 10 gives "long-ordinal-10" holding "word10". The gap at 6 lets a test ask
    // for a long ordinal that is within range but undefined.
    for (int i = 1; i <= 10; ++i) {
        if (i != 6)
            terms += QStringLiteral("<term name=\"long-ordinal-%1\">word%2</term>")
                         .arg(i, 2, 10, QLatin1Char('0'))
                         .arg(i);
    }
    return terms + QStringLiteral("</terms>");
}

} // namespace

TEST(ZRCSLLocale, FindsTheInstalledLocaleFolder)
{
    const QString folder = ZRCSLLocale::pathToCSLLocaleFilesDirectory();
    // Stops here on an empty folder, because QDir would then stand for the current directory and
    // the next check would look in the wrong place.
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("locales-en-US.xml"))));
}

TEST(ZRCSLLocale, AHostMaySetTheFolder)
{
    // The path is static state, so the folder found first is kept and set again at the end.
    // Without that, later tests would look for their files under the made-up path. The check in
    // between is an EXPECT, so a failure there still reaches the restoring call.
    const QString found = ZRCSLLocale::pathToCSLLocaleFilesDirectory();
    ZRCSLLocale::setPathToCSLLocaleFilesDirectory(QStringLiteral("/elsewhere/Locales"));
    EXPECT_EQ(ZRCSLLocale::pathToCSLLocaleFilesDirectory(), QStringLiteral("/elsewhere/Locales"));
    ZRCSLLocale::setPathToCSLLocaleFilesDirectory(found);
}

TEST(ZRCSLLocale, NormalisesAndSplitsIdentifiers)
{
    struct Case {
        QString identifier;
        QString language;
        QString region;
    };
    // Both separators are accepted. A middle part is passed over, so "zh-Hant-TW" gives the region
    // "TW", and a region may be digits, as in "es-419". When the language part is not made of
    // letters, as in "12-AB", the region is dropped along with it.
    const std::vector<Case> cases = {
        {"de-AT", "de", "AT"},
        {"de_AT", "de", "AT"},
        {"fr", "fr", ""},
        {"zh-Hant-TW", "zh", "TW"},
        {"es-419", "es", "419"},
        {"12-AB", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const auto [language, region] = ZRCSLLocale::languageAndRegion(ZRCSLLocale::normalizedIdentifier(c.identifier));
        EXPECT_EQ(language, c.language) << c.identifier.toStdString();
        EXPECT_EQ(region, c.region) << c.identifier.toStdString();
    }
}

TEST(ZRCSLLocale, ChainsARegionalLocaleThroughItsLanguageToUnitedStatesEnglish)
{
    const std::shared_ptr<ZRCSLLocale> hyphen = ZRCSLLocale::localeWithIdentifier(QStringLiteral("de-AT"));
    const std::shared_ptr<ZRCSLLocale> underscore = ZRCSLLocale::localeWithIdentifier(QStringLiteral("de_AT"));
    ASSERT_TRUE(hyphen);
    // Compares addresses: both spellings must lead to one shared object, not to two equal ones.
    EXPECT_EQ(hyphen, underscore);
    // The region falls back to the language's standard region, de_DE, not to a bare "de", and only
    // then to English.
    EXPECT_EQ(chainIdentifiers(hyphen), (QStringList{"de_AT", "de_DE", "en_US"}));
    EXPECT_EQ(hyphen->termWithName(QStringLiteral("and")), QStringLiteral("und"));
    // The fallback link is the same object that a direct lookup returns, so a chain shares its
    // locales with everyone else who asks for them.
    EXPECT_EQ(hyphen->fallbackLocale(), ZRCSLLocale::localeWithIdentifier(QStringLiteral("de-DE")));
}

TEST(ZRCSLLocale, EndsEveryChainWithUnitedStatesEnglish)
{
    // British English has no step in between, since the standard locale for "en" is already the
    // end of the chain.
    EXPECT_EQ(
        chainIdentifiers(ZRCSLLocale::localeWithIdentifier(QStringLiteral("en-GB"))), (QStringList{"en_GB", "en_US"}));
    // The last locale must not fall back to itself, or every walk along a chain would run for
    // ever.
    EXPECT_EQ(chainIdentifiers(ZRCSLLocale::localeWithIdentifier(QStringLiteral("en_US"))), QStringList{"en_US"});
    // An empty identifier yields null, unlike an unknown language, which yields English. Callers
    // have to handle the two differently.
    EXPECT_EQ(ZRCSLLocale::localeWithIdentifier(QString()), nullptr);
}

TEST(ZRCSLLocale, ReadsTheStandardFileForALanguageAlone)
{
    const std::shared_ptr<ZRCSLLocale> french = ZRCSLLocale::localeWithIdentifier(QStringLiteral("fr"));
    ASSERT_TRUE(french && french->localeElement());
    // The element comes from the fr-FR file although the locale keeps the identifier "fr", as the
    // chain below shows.
    EXPECT_EQ(french->localeElement()->attribute(QStringLiteral("xml:lang")), QStringLiteral("fr-FR"));
    EXPECT_EQ(chainIdentifiers(french), (QStringList{"fr", "en_US"}));
    // The bare language and the regional identifier stay two objects, so pointer equality does not
    // mean "same language".
    EXPECT_NE(french, ZRCSLLocale::localeWithIdentifier(QStringLiteral("fr-FR")));
    EXPECT_EQ(french->termWithName(QStringLiteral("and")), QStringLiteral("et"));
}

TEST(ZRCSLLocale, UnknownLanguagesEndInUnitedStatesEnglish)
{
    // Without region: the English locale itself.
    EXPECT_EQ(ZRCSLLocale::localeWithIdentifier(QStringLiteral("xx")), english());
    // With a region: the (missing) file of that name, empty, then English.
    const std::shared_ptr<ZRCSLLocale> missing = ZRCSLLocale::localeWithIdentifier(QStringLiteral("xx-YY"));
    ASSERT_TRUE(missing);
    // The locale exists but has no element, so code that walks a chain must check localeElement()
    // before using it.
    EXPECT_EQ(missing->localeElement(), nullptr);
    EXPECT_EQ(chainIdentifiers(missing), (QStringList{"xx_YY", "en_US"}));
    // The lookup has to pass through the locale without an element and take the term from English.
    EXPECT_EQ(missing->termWithName(QStringLiteral("and")), QStringLiteral("and"));
}

TEST(ZRCSLLocale, BuildsTheChainOfAStyleFromItsLocaleElements)
{
    const auto child = style({}, QStringLiteral(""));
    const auto parent = document(
        QStringLiteral("<style xmlns=\"http://purl.org/net/xbiblio/csl\" version=\"1.0\" default-locale=\"de-DE\">"
                       "<locale xml:lang=\"de\"><terms><term name=\"x\">language</term></terms></locale>"
                       "<locale xml:lang=\"de-DE\"><terms><term name=\"x\">exact</term></terms></locale>"
                       "<locale><terms><term name=\"x\">generic</term><term name=\"y\">generic</term></terms></locale>"
                       "<locale xml:lang=\"fr-FR\"><terms><term name=\"y\">french</term></terms></locale>"
                       "</style>"));
    // The chain goes by how closely an element's language matches de-DE, not by document order:
    // exact match, language alone, no language, then the installed file. The French element
    // matches nothing and is left out.
    const std::shared_ptr<ZRCSLLocale> head = ZRCSLLocale::localeWithCSLStyle(child, parent);
    ASSERT_TRUE(head);
    // The list is in document order, so the chain is expected to visit indexes 1, 0 and 2. Nodes
    // are compared by address, which means the locales point into the parent's own tree.
    const QList<const ZRCSLNode*> elements = parent->rootElement()->elementsForName(QStringLiteral("locale"));
    std::shared_ptr<ZRCSLLocale> locale = head;
    EXPECT_EQ(locale->localeElement(), elements.at(1));
    locale = locale->fallbackLocale();
    EXPECT_EQ(locale->localeElement(), elements.at(0));
    locale = locale->fallbackLocale();
    EXPECT_EQ(locale->localeElement(), elements.at(2));
    locale = locale->fallbackLocale();
    EXPECT_EQ(locale, ZRCSLLocale::localeWithIdentifier(QStringLiteral("de_DE")));

    EXPECT_EQ(head->termWithName(QStringLiteral("x")), QStringLiteral("exact"));
    // Neither German element defines "y", so the generic one answers. "french" here would mean
    // that the unrelated element had joined the chain.
    EXPECT_EQ(head->termWithName(QStringLiteral("y")), QStringLiteral("generic"));
    EXPECT_EQ(head->termWithName(QStringLiteral("and")), QStringLiteral("und"));
}

TEST(ZRCSLLocale, TakesTheIdentifierGivenThenTheStyleThenTheParent)
{
    const auto child = style({}, QStringLiteral("default-locale=\"fr-FR\""));
    const auto parent = style({}, QStringLiteral("default-locale=\"de-DE\""));
    const auto bare = style({});
    // These styles bring no locale elements of their own, so the head of the chain is the file
    // locale and its identifier shows which source won. A null head becomes an empty string, which
    // fails the comparison without a crash.
    auto fileLocale
        = [](const std::shared_ptr<ZRCSLLocale>& head) { return head ? head->localeIdentifier() : QString(); };
    EXPECT_EQ(fileLocale(ZRCSLLocale::localeWithCSLStyle(child, parent, QStringLiteral("it-IT"))), "it_IT");
    EXPECT_EQ(fileLocale(ZRCSLLocale::localeWithCSLStyle(child, parent)), "fr_FR");
    EXPECT_EQ(fileLocale(ZRCSLLocale::localeWithCSLStyle(bare, parent)), "de_DE");
    // With no identifier given and no default-locale in either style, United States English is
    // used.
    EXPECT_EQ(fileLocale(ZRCSLLocale::localeWithCSLStyle(bare, bare)), "en_US");
}

TEST(ZRCSLLocale, LooksUpTermsByFormAndNumber)
{
    const auto fallback = locale(QStringLiteral("<terms>"
                                                "<term name=\"editor\" form=\"short\">ed.</term>"
                                                "<term name=\"empty\">from the fallback</term>"
                                                "</terms>"));
    // The "amp" text is escaped twice. Parsing removes one layer and the expected "A & B" needs
    // the other removed too, so the lookup unescapes once more. The bracketed name would also
    // select the "and" term if it were pasted into a path expression, which is why it has a text
    // of its own to find.
    const auto own
        = locale(QStringLiteral("<terms>"
                                "<term name=\"and\">and</term>"
                                "<term name=\"and\" form=\"symbol\">&amp;</term>"
                                "<term name=\"page\"><single>page</single><multiple>pages</multiple></term>"
                                "<term name=\"page\" form=\"short\"><single>p.</single><multiple>pp.</multiple></term>"
                                "<term name=\"editor\" form=\"long\">editor</term>"
                                "<term name=\"empty\"></term>"
                                "<term name=\"amp\">A &amp;amp; B</term>"
                                "<term name=\"it's\">apostrophe</term>"
                                "<term name=\"x']|//term[@name='and\">bracket</term>"
                                "</terms>"),
            fallback);
    struct Case {
        QString name;
        QString form;
        bool plural;
        QString expected;
    };
    // An empty form and "long" mean the same: "page" has no form attribute yet answers to "long",
    // and "editor" is marked long yet answers to the empty form.
    const std::vector<Case> cases = {
        {"and", "", false, "and"},
        {"and", "long", false, "and"},
        {"and", "symbol", false, "&"},
        {"page", "", false, "page"},
        {"page", "", true, "pages"},
        {"page", "long", true, "pages"},
        {"page", "short", true, "pp."},
        // A missing form does not become another form of the same locale...
        {"and", "short", false, ""},
        {"page", "verb", false, ""},
        // ...but the fallback is asked for it.
        {"editor", "short", false, "ed."},
        {"editor", "", false, "editor"},
        // A term that is there but empty does not consult the fallback.
        {"empty", "", false, ""},
        {"amp", "", false, "A & B"},
        {"", "", false, ""},
        {"nothing", "", false, ""},
        // Names are compared as text: quotes and brackets find their term.
        {"it's", "", false, "apostrophe"},
        {"x']|//term[@name='and", "", false, "bracket"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(own->termWithName(c.name, c.form, c.plural), c.expected)
            << c.name.toStdString() << " " << c.form.toStdString() << " " << c.plural;
        // Again, from the cache.
        EXPECT_EQ(own->termWithName(c.name, c.form, c.plural), c.expected) << c.name.toStdString();
    }
}

TEST(ZRCSLLocale, ChoosesOrdinalTermsByTheLastDigits)
{
    const auto own = locale(ordinalTerms());
    // The teens are tested before the last digit: 111 leaves 11 after division by 100 and takes
    // "th", while 21 ends in 1 and takes "st". In this layout "ordinal-04" serves every number
    // that the first three terms do not, including 0 and 10.
    const std::vector<std::pair<quint64, QString>> cases
        = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {10, "10th"}, {0, "0th"}, {11, "11th"}, {12, "12th"},
            {13, "13th"}, {111, "111th"}, {112, "112th"}, {21, "21st"}, {22, "22nd"}, {103, "103rd"}};
    for (const auto& [number, expected] : cases)
        EXPECT_EQ(own->ordinalWithInteger(number), expected) << number;
}

TEST(ZRCSLLocale, SaysLongOrdinalsUpToTen)
{
    const auto own = locale(ordinalTerms());
    EXPECT_EQ(own->longOrdinalWithInteger(1), QStringLiteral("word1"));
    EXPECT_EQ(own->longOrdinalWithInteger(10), QStringLiteral("word10"));
    // Outside one to ten the result is the number with its short suffix, so 0 and 11 both take
    // "th".
    EXPECT_EQ(own->longOrdinalWithInteger(11), QStringLiteral("11th"));
    EXPECT_EQ(own->longOrdinalWithInteger(0), QStringLiteral("0th"));
    // A missing long ordinal is empty, not the short ordinal.
    EXPECT_EQ(own->longOrdinalWithInteger(6), QStringLiteral(""));
}

TEST(ZRCSLLocale, UsesTheGeneralOrdinalOfNewerLocaleFiles)
{
    // The installed files name the general suffix "ordinal" and have no
    // "ordinal-04"; German has only the general one.
    const std::shared_ptr<ZRCSLLocale> en = english();
    EXPECT_EQ(en->ordinalWithInteger(1), QStringLiteral("1st"));
    EXPECT_EQ(en->ordinalWithInteger(4), QStringLiteral("4th"));
    EXPECT_EQ(en->ordinalWithInteger(11), QStringLiteral("11th"));
    EXPECT_EQ(en->ordinalWithInteger(23), QStringLiteral("23rd"));
    const std::shared_ptr<ZRCSLLocale> de = ZRCSLLocale::localeWithIdentifier(QStringLiteral("de-DE"));
    // The general term alone must serve here, even for 1, where English has a term of its own.
    EXPECT_EQ(de->ordinalWithInteger(1), QStringLiteral("1."));
    EXPECT_EQ(de->ordinalWithInteger(4), QStringLiteral("4."));
}

TEST(ZRCSLLocale, ChoosesOrdinalsByWholeNumberLastTwoDigitsOrLastDigitAndGender)
{
    // The match attribute decides how much of the number has to agree. "ordinal-02" wants the
    // whole number, so 22 misses it; "ordinal-05" wants the last two digits, so 105 fits and 15
    // does not. Without the attribute, "ordinal-07" goes by the last digit and fits 27, while
    // "ordinal-17" goes by the last two.
    const auto own = locale(QStringLiteral("<terms><term name=\"ordinal\">o</term>"
                                           "<term name=\"ordinal-02\" match=\"whole-number\">w</term>"
                                           "<term name=\"ordinal-05\" match=\"last-two-digits\">t</term>"
                                           "<term name=\"ordinal-07\">d</term><term name=\"ordinal-17\">e</term>"
                                           "<term name=\"ordinal-01\" gender-form=\"feminine\">f</term>"
                                           "<term name=\"ordinal-01\" gender-form=\"masculine\">m</term>"
                                           "</terms>"),
        english());
    struct Case {
        quint64 number;
        QString gender;
        QString expected;
    };
    const std::vector<Case> cases = {
        {2, {}, "2w"},
        {22, {}, "22o"},
        {5, {}, "5t"},
        {105, {}, "105t"},
        {15, {}, "15o"},
        {7, {}, "7d"},
        {27, {}, "27d"},
        // The last two digits win over the last one.
        {17, {}, "17e"},
        {117, {}, "117e"},
        {1, "feminine", "1f"},
        {21, "masculine", "21m"},
        // No variant without gender: the general term.
        {1, {}, "1o"},
        // The locale's own ordinals replace English's as a whole.
        {3, {}, "3o"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(own->ordinalWithInteger(c.number, c.gender), c.expected) << c.number << " " << c.gender.toStdString();

    const std::shared_ptr<ZRCSLLocale> en = english();
    for (const auto& [number, expected] : std::vector<std::pair<quint64, QString>>{
             {1, "1st"}, {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"}, {101, "101st"}, {111, "111th"}})
        EXPECT_EQ(en->ordinalWithInteger(number), expected) << number;

    // French writes the first as "1er" or "1re" by gender and every other
    // number with the general suffix.
    const auto fr = ZRCSLLocale::localeWithIdentifier(QStringLiteral("fr-FR"));
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->genderOfTerm(QStringLiteral("edition")), QStringLiteral("feminine"));
    EXPECT_EQ(fr->genderOfTerm(QStringLiteral("month-10")), QStringLiteral("masculine"));
    // QString treats null and empty as equal, so this accepts either for an unknown term.
    EXPECT_EQ(fr->genderOfTerm(QStringLiteral("no such term")), QString());
    // The escapes are the raised letters r and e, so the feminine reads "re" and the masculine
    // "er".
    EXPECT_EQ(fr->ordinalWithInteger(1, QStringLiteral("feminine")), QStringLiteral("1\u02B3\u1D49"));
    EXPECT_EQ(fr->ordinalWithInteger(1, QStringLiteral("masculine")), QStringLiteral("1\u1D49\u02B3"));
    // 21 ends in 1 but takes the general suffix, unlike "21m" above, so the French term for the
    // first must apply to the whole number only.
    EXPECT_EQ(fr->ordinalWithInteger(21, QStringLiteral("masculine")), QStringLiteral("21\u1D49"));
}

TEST(ZRCSLLocale, SaysLongOrdinalsOfTheGender)
{
    const auto own = locale(QStringLiteral("<terms><term name=\"long-ordinal-01\">first</term>"
                                           "<term name=\"long-ordinal-01\" gender-form=\"feminine\">firsta</term>"
                                           "</terms>"),
        english());
    EXPECT_EQ(own->longOrdinalWithInteger(1, QStringLiteral("feminine")), QStringLiteral("firsta"));
    // With no masculine variant, the term without gender answers. It does not work the other way
    // round for short ordinals, where a number without gender passed over the gendered variants.
    EXPECT_EQ(own->longOrdinalWithInteger(1, QStringLiteral("masculine")), QStringLiteral("first"));
    EXPECT_EQ(own->longOrdinalWithInteger(1), QStringLiteral("first"));
}

TEST(ZRCSLLocale, FindsDateFormatsAlongTheChain)
{
    const auto own = locale(QStringLiteral("<date form=\"text\" delimiter=\" \"><date-part name=\"year\"/></date>"),
        locale(QStringLiteral("<date form=\"numeric\" delimiter=\"/\"/>")));
    // A null result means that no locale in the chain has the form, so each pointer is asserted
    // before its attribute is read.
    ASSERT_TRUE(own->dateElementWithForm(QStringLiteral("text")));
    EXPECT_EQ(own->dateElementWithForm(QStringLiteral("text"))->attribute(QStringLiteral("delimiter")), " ");
    ASSERT_TRUE(own->dateElementWithForm(QStringLiteral("numeric")));
    EXPECT_EQ(own->dateElementWithForm(QStringLiteral("numeric"))->attribute(QStringLiteral("delimiter")), "/");
    EXPECT_EQ(own->dateElementWithForm(QStringLiteral("other")), nullptr);
}

TEST(ZRCSLLocale, MergesStyleOptionsWithTheMostSpecificWinning)
{
    const auto saysTrue = locale(QStringLiteral("<style-options punctuation-in-quote=\"true\" other=\"a\"/>"));
    const auto silent = locale(QStringLiteral("<terms/>"), saysTrue);
    const auto saysFalse = locale(QStringLiteral("<style-options punctuation-in-quote=\"false\"/>"), saysTrue);
    EXPECT_TRUE(silent->punctuationInQuote());
    EXPECT_FALSE(saysFalse->punctuationInQuote());
    // Options merge one by one: the nearer "false" replaces the inherited value while "other"
    // still comes through. Ordinals differ, since there a locale's own set hides the whole set of
    // its fallback.
    EXPECT_EQ(saysFalse->styleOptions(), (QMap<QString, QString>{{"punctuation-in-quote", "false"}, {"other", "a"}}));
    EXPECT_TRUE(english()->punctuationInQuote());
    // The chain of en-GB ends in en_US, which says true, so a false here shows that the nearer
    // locale wins with installed files as well.
    EXPECT_FALSE(ZRCSLLocale::localeWithIdentifier(QStringLiteral("en-GB"))->punctuationInQuote());
}

TEST(ZRCSLLocale, ServesManyThreadsAtOnce)
{
    // Locales and their term caches are shared by formatter runs on any
    // thread; every thread must see one locale per identifier and the same
    // terms.
    const QStringList identifiers = {"nl-NL", "pl-PL", "sv-SE", "it-IT", "pt-BR", "ru-RU"};
    const QStringList terms = {"and", "et-al", "editor", "page", "no date", "open-quote", "ordinal-01"};
    // Sized before any thread starts, so the outer vector never moves and each thread appends only
    // to its own element. That is why the results need no lock.
    std::vector<std::vector<std::pair<const ZRCSLLocale*, QString>>> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds only because the threads are joined before those
        // variables go out of scope.
        threads.emplace_back([&, t] {
            // The first round makes the threads compete to load the locales, and later ones repeat
            // the lookups. Odd rounds ask for the plural, so both variants of a term are
            // requested. Each thread records 20 × 6 × 7 = 840 pairs.
            for (int round = 0; round < 20; ++round) {
                for (const QString& identifier : identifiers) {
                    const std::shared_ptr<ZRCSLLocale> found = ZRCSLLocale::localeWithIdentifier(identifier);
                    for (const QString& term : terms)
                        results[t].emplace_back(found.get(), found->termWithName(term, {}, round % 2 == 1));
                }
            }
        });
    }
    // Every thread has to finish before the results are read, and destroying a std::thread that is
    // still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    // Thread 0 is the reference. The pairs hold addresses as well as texts, so a second object for
    // the same identifier fails even if its terms agree.
    for (size_t t = 1; t < results.size(); ++t)
        EXPECT_EQ(results[t], results[0]) << "thread " << t;
    EXPECT_EQ(results[0].front().first, ZRCSLLocale::localeWithIdentifier(QStringLiteral("nl-NL")).get());
    // Equal results could also be equally empty, so one term, "and" in Dutch, must have a text.
    EXPECT_FALSE(results[0].front().second.isEmpty());
}
