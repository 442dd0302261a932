/*
 * Checks how citations are written as text: a numeric code selects a formatter, and the formatter
 * turns keys, pages or a cite group into a tag in its own syntax. The formatters are shared
 * objects handed out by reference, so the tests compare addresses as well as codes, also across
 * threads. Expected tags are spelled out in tables, one row per format or rule. EndNote stands
 * apart: its codes do not lead to its formatters, which are reached through their own accessors.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

ZRCite cite(const QString& key, const QString& prefix = {}, const QString& suffix = {}, const QString& page = {},
    bool suppressAuthor = false, bool suppressYear = false)
{
    return ZRCite::citeWithCitekey(key, prefix, suffix, page, suppressAuthor, suppressYear);
}

// Finds the formatter through the code, as a caller with a stored code would. EndNote output
// cannot be had this way, because codes 100 and 101 give the formatter of code 0. The tag range is
// a filler that does not show in the text.
QString written(qint32 format, const QList<ZRCite>& cites)
{
    return ZRCitekeyFormatter::formatterWithCitekeyFormat(format).formattedCitekeyWithCiteGroup(
        ZRCiteGroup::citeGroupWithCites(cites, ZRCiteRange{0, 1}, format));
}

} // namespace

TEST(ZRCitekeyFormatter, TheFormats)
{
    // The formatter is held by reference so that its address can be compared with the one found by
    // code; a copy would have another address.
    struct Row {
        const ZRCitekeyFormatter& formatter;
        qint32 code;
        const char* name;
        const char* xmlAttributeValue;
        const char* bibliographyTag;
        const char* twoKeys;
    };
    using F = ZRCitekeyFormatter;
    // Most formats wrap the whole list once and put a separator between keys, while the three MMD
    // formats wrap each key and use none. Codes 0 and 1 write the same tags and differ in name and
    // XML value; 100 and 101 differ in the XML value alone.
    const std::vector<Row> rows = {
        {F::tomelyCitekeyFormatter(), 0, "Tomely Citation", "tomely2", "{tomely2_bibliography}",
            "{Adams:2001xy, Brown:2002zw}"},
        {F::tomelyFieldCitekeyFormatter(), 1, "Tomely", "tomely2-field", "{tomely2_bibliography}",
            "{Adams:2001xy, Brown:2002zw}"},
        {F::endnoteCitekeyFormatter(), 100, "EndNote", "endnote", "{}", "{Adams:2001xy; Brown:2002zw}"},
        {F::endnoteFieldCitekeyFormatter(), 101, "EndNote", "endnote-field", "{}", "{Adams:2001xy; Brown:2002zw}"},
        {F::bibtexCitekeyFormatter(), 200, "BibTeX \\cite Command", "bibtex1", "\\bibliography{}",
            "\\cite{Adams:2001xy,Brown:2002zw}"},
        {F::bibtex2CitekeyFormatter(), 201, "BibTeX \\citep Command", "bibtex2", "\\bibliography{}",
            "\\citep{Adams:2001xy,Brown:2002zw}"},
        {F::mmd1CitekeyFormatter(), 300, "MMD Citation [#key]", "mmd1", "[#bibliography]",
            "[#Adams:2001xy][#Brown:2002zw]"},
        {F::mmd2CitekeyFormatter(), 301, "MMD Citation [][#key]", "mmd2", "[][#bibliography]",
            "[][#Adams:2001xy][][#Brown:2002zw]"},
        {F::mmd3CitekeyFormatter(), 302, "MMD Citation [#key][]", "mmd3", "[#bibliography][]",
            "[#Adams:2001xy][][#Brown:2002zw][]"},
        {F::pandocCitekeyFormatter(), 400, "Pandoc Citation", "pandoc", "[@bibliography]",
            "[@Adams:2001xy; @Brown:2002zw]"},
        {F::contextCitekeyFormatter(), 500, "ConTeXt \\cite Command", "context", "\\bibliography[]",
            "\\cite[Adams:2001xy,Brown:2002zw]"},
    };
    const QStringList keys = {"Adams:2001xy", "Brown:2002zw"};
    for (const Row& row : rows) {
        const ZRCitekeyFormatter& formatter = row.formatter;
        EXPECT_EQ(formatter.citekeyFormat(), row.code);
        EXPECT_EQ(formatter.humanReadableCitekeyFormat(), QString::fromUtf8(row.name)) << row.code;
        EXPECT_EQ(formatter.xmlAttributeValue(), QString::fromUtf8(row.xmlAttributeValue)) << row.code;
        EXPECT_EQ(formatter.formattedCitekeyForBibliography(), QString::fromUtf8(row.bibliographyTag)) << row.code;
        EXPECT_EQ(formatter.formattedCitekeyWithCitekeys(keys), QString::fromUtf8(row.twoKeys)) << row.code;
        // A group of two plain cites is written like the two keys.
        EXPECT_EQ(formatter.formattedCitekeyWithCiteGroup(
                      ZRCiteGroup::citeGroupWithCites({cite(keys[0]), cite(keys[1])}, ZRCiteRange{0, 1}, row.code)),
            QString::fromUtf8(row.twoKeys))
            << row.code;
        // The bibliography group is written as the bibliography tag.
        EXPECT_EQ(formatter.formattedCitekeyWithCiteGroup(
                      ZRCiteGroup::bibliographyCiteGroupWithTagRange(ZRCiteRange{0, 1}, row.code)),
            QString::fromUtf8(row.bibliographyTag))
            << row.code;
        // Each accessor answers one object.
        if (row.code != 100 && row.code != 101) {
            // Compares addresses, not contents. The EndNote codes are left out because the lookup
            // answers them with the formatter of code 0.
            EXPECT_EQ(&ZRCitekeyFormatter::formatterWithCitekeyFormat(row.code), &formatter) << row.code;
        }
    }
}

TEST(ZRCitekeyFormatter, FormatterForACode)
{
    struct Case {
        qint32 code;
        qint32 formatterCode;
    };
    // The lookup has an answer for unknown and negative codes too, namely the formatter of code 0.
    // Codes 21 to 23 share the formatter of code 1, and 20 and 24 pin down both ends of that
    // range.
    const std::vector<Case> cases = {{0, 0}, {1, 1}, {21, 1}, {22, 1}, {23, 1}, {100, 0}, {101, 0}, {9999, 0}, {7, 0},
        {11, 0}, {12, 0}, {13, 0}, {20, 0}, {24, 0}, {-1, 0}, {200, 200}, {201, 201}, {300, 300}, {301, 301},
        {302, 302}, {400, 400}, {500, 500}};
    for (const Case& c : cases)
        EXPECT_EQ(ZRCitekeyFormatter::formatterWithCitekeyFormat(c.code).citekeyFormat(), c.formatterCode) << c.code;
}

TEST(ZRCitekeyFormatter, SharedFormattersAreMadeOnceAcrossThreads)
{
    // Each test runs in a process of its own, so this is the first use.
    constexpr int threadCount = 8;
    // Sized in advance to 16 slots. Thread i writes slots 2i and 2i + 1 and no others, so the
    // threads need no lock, and the vector must not grow while they run.
    std::vector<const ZRCitekeyFormatter*> seen(threadCount * 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // vector is captured by reference and outlives them thanks to the joins below.
        threads.emplace_back([i, &seen] {
            seen[2 * i] = &ZRCitekeyFormatter::pandocCitekeyFormatter();
            seen[2 * i + 1] = &ZRCitekeyFormatter::formatterWithCitekeyFormat(22);
        });
    }
    // Joining first makes the threads' writes visible here, so the slots can be read without
    // further synchronisation.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(seen[2 * i], &ZRCitekeyFormatter::pandocCitekeyFormatter());
        EXPECT_EQ(seen[2 * i + 1], &ZRCitekeyFormatter::tomelyFieldCitekeyFormatter());
    }
    // Reads through a pointer fetched by the first thread, which has ended by now, so the object
    // must not depend on that thread.
    EXPECT_EQ(seen[1]->separator(), ", ");
}

TEST(ZRCitekeyFormatter, KeysAndPages)
{
    const ZRCitekeyFormatter& tomely = ZRCitekeyFormatter::tomelyCitekeyFormatter();
    const ZRCitekeyFormatter& bibtex = ZRCitekeyFormatter::bibtexCitekeyFormatter();
    // A page number is written as "p.12" without a space, unlike the "p. 5" that a cite's page
    // locator gets when a group is written.
    EXPECT_EQ(tomely.formattedCitekeyWithCitekey("Adams:2001xy", 12), "{Adams:2001xy p.12}");
    EXPECT_EQ(bibtex.formattedCitekeyWithCitekey("Adams:2001xy", 12), "\\cite{Adams:2001xy p.12}");
    // Page 0 means no page. The next check uses the largest unsigned value, which would come out
    // negative if it passed through a signed type.
    EXPECT_EQ(tomely.formattedCitekeyWithCitekey("Adams:2001xy", 0), "{Adams:2001xy}");
    EXPECT_EQ(tomely.formattedCitekeyWithCitekey("Adams:2001xy", std::numeric_limits<quint64>::max()),
        "{Adams:2001xy p.18446744073709551615}");
    // A null key gives empty text, without even the brackets, whereas an empty list of keys still
    // gives the empty tag.
    EXPECT_EQ(tomely.formattedCitekeyWithCitekey(QString(), 12), "");
    EXPECT_EQ(tomely.formattedCitekeyWithCitekeys({}), "{}");
    EXPECT_EQ(bibtex.formattedCitekeyWithCitekeys({}), "\\cite{}");
    // Keys are written as they are, unescaped and unquoted.
    EXPECT_EQ(tomely.formattedCitekeyWithCitekeys({"a,b", "smith"}), "{a,b, smith}");
}

TEST(ZRCitekeyFormatter, WritingGroups)
{
    struct Case {
        const char* name;
        qint32 format;
        QList<ZRCite> cites;
        const char* expected;
    };
    ZRCite chapter = cite("Smith:2010ab");
    chapter.setLocatorType(5);
    chapter.setLocator("3");
    // A cite is written as prefix, key, page and suffix. Codes 0 and 1 put the key in quotes if it
    // has no colon, or if the prefix or suffix has one. Code 0 doubles commas inside the
    // decorations, which sets them apart from the comma between cites: "5,7" becomes "5,,7". A
    // star before the key suppresses the author, one after it the year, and both stay inside the
    // quotes. A cite with a null or empty key is skipped along with its decorations and leaves no
    // stray separator.
    const std::vector<Case> cases = {
        {"prefix, page and a flagged key without colon", 0,
            {cite("Smith:2010ab", "see", {}, "5"), cite("jones2011", {}, {}, {}, true)},
            "{see Smith:2010ab p. 5, '*jones2011'}"},
        {"comma in the prefix", 0, {cite("Smith:2010ab", "cf. Brown, Green", {}, "5")},
            "{cf. Brown,, Green Smith:2010ab p. 5}"},
        {"colon in the prefix", 0, {cite("Smith:2010ab", "note:", {}, "5")}, "{note: 'Smith:2010ab' p. 5}"},
        {"colon in the suffix", 1, {cite("Smith:2010ab", {}, "cf. ch. 2: intro")}, "{'Smith:2010ab' cf. ch. 2: intro}"},
        {"key without colon", 0, {cite("smith2010")}, "{'smith2010'}"},
        {"year suppressed", 0, {cite("smith2010", {}, {}, {}, false, true)}, "{'smith2010*'}"},
        {"both suppressed", 1, {cite("Smith:2010ab", {}, {}, {}, true, true)}, "{*Smith:2010ab*}"},
        {"comma in the locator and suffix", 0, {cite("Smith:2010ab", {}, "a, b", "5,7")},
            "{Smith:2010ab p. 5,,7 a,, b}"},
        {"another locator type is not written", 0, {chapter}, "{Smith:2010ab}"},
        {"cites without key write nothing", 0,
            {cite(QString(), "see"), cite("Smith:2010ab"), cite("", "x"), cite("Jones:2011cd")},
            "{Smith:2010ab, Jones:2011cd}"},
        {"nothing written", 0, {cite(QString(), "see")}, "{}"},
        {"no cites", 200, {}, "\\cite{}"},
        {"flags in Pandoc", 400, {cite("Adams:2001xy", {}, {}, {}, true)}, "[@*Adams:2001xy]"},
        {"flags in BibTeX", 200, {cite("Adams:2001xy", {}, {}, {}, true)}, "\\cite{*Adams:2001xy}"},
        // Other formats neither escape nor quote.
        {"decorations in Pandoc", 400, {cite("smith", "see, also:", "and: more", "5,7"), cite("b:1")},
            "[@see, also: smith p. 5,7 and: more; @b:1]"},
        {"MultiMarkdown", 302, {cite("a"), cite("b", {}, {}, {}, false, true)}, "[#a][][#b*][]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.format, c.cites), QString::fromUtf8(c.expected)) << c.name;

    // EndNote writes its own syntax through its own formatter.
    EXPECT_EQ(ZRCitekeyFormatter::endnoteCitekeyFormatter().formattedCitekeyWithCiteGroup(
                  ZRCiteGroup::citeGroupWithCites({cite("a", "x, y"), cite("b")}, ZRCiteRange{0, 1}, 100)),
        "{x, y a; b}");
}
