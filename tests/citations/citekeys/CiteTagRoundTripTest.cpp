/*
 * Random cites are written out by the library and read back, and what returns must equal what went
 * in. A seeded generator builds lists of cites from word pools picked so that the tag syntax can
 * express them. One test sends the lists through formatted tags set in a sentence, the other
 * through a group's partial XML. Both seeds are constants, so a failing case comes up again on the
 * next run of the same build.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/citations/citekeys/CitekeyTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Words a writer may put around a key. Prefix words are never wholly quoted:
// a quoted word before the key would be taken for a quoted key.
const QStringList prefixWords = {"see", "cf.", "Brown,", "e.g.,", "note:", "ch.:", "it's", "\"so", "\u201cquote", "a,b",
    "x:y,z", "and", "(1999)", "\u00e9t\u00e9", "\U0001F4DA"};
// Suffix words do not start with "p" or "P", which could begin a locator.
const QStringList suffixWords = {"for", "details,", "emphasis", "added", "'quoted'", "\u2018curly\u2019", "\"both\"",
    "ch.:", "2:3", "a,,b", ",", "and", "1999", "\u00fcber"};
// Each is one word beginning with a digit. Marks inside, such as the ";" of "1;2", belong to the
// locator and have to survive the trip.
const QStringList locators = {"5", "23-25", "5,7", "3\u20135", "12/13", "1;2", "4+", "10-12,15"};
// "smith2010" and "x" hold no ":" and so can reach the special case in cite(). "van Dyke:1999zz"
// ends up as "vanDyke:1999zz", since cite() takes the blank out.
const QStringList keys = {"Smith:2010ab", "van Dyke:1999zz", "smith2010", "Ng:2001", "x", "O'Brien:2000aa",
    "Doe:2020-ab", "\u00c5str\u00f6m:2011cd", "a:b:c"};

// Every draw advances the one random engine, so adding, removing or reordering a draw changes the
// cites that follow it for a given seed.
class Generator {
public:
    explicit Generator(unsigned seed)
        : m_random(seed)
    { }

    // Gives 0 to bound - 1, so bound must be at least 1; a pool passed by its size must not be
    // empty.
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }
    bool chance(int percent) { return below(100) < percent; }

    // Draws one to three words independently, so a word may repeat and the result is never empty.
    QString words(const QStringList& pool)
    {
        QStringList chosen;
        const int count = 1 + below(3);
        for (int i = 0; i < count; ++i)
            chosen.append(pool[below(int(pool.size()))]);
        return chosen.join(u' ');
    }

    ZRCite cite()
    {
        // Keys of the round trip hold no blank: a blank would split the key word.
        const QString key = QString(keys[below(int(keys.size()))]).remove(u' ');
        // A null string, not an empty one, stands for an absent prefix, suffix or locator.
        const QString prefix = chance(50) ? words(prefixWords) : QString();
        QString suffix = chance(50) ? words(suffixWords) : QString();
        // The reader looks for a quoted key only when not exactly one word
        // holds ":", so a quoted key without ":" next to exactly one such word
        // is taken for that word: the syntax cannot say it.
        const QStringList around = (prefix + u' ' + suffix).split(u' ');
        // With key "smith2010", prefix "note:" and no suffix, one word holds ":", so the suffix
        // becomes "ch.:" and the count two. A suffix "details," would become "details, ch.:".
        // Counts other than one are left alone.
        if (!key.contains(u':') && std::count_if(around.begin(), around.end(), [](const QString& word) {
                return word.contains(u':');
            }) == 1)
            suffix = suffix.isEmpty() ? QStringLiteral("ch.:") : suffix + QStringLiteral(" ch.:");
        return ZRCite::citeWithCitekey(key, prefix, suffix,
            chance(50) ? locators[below(int(locators.size()))] : QString(), chance(30), chance(30));
    }

    QList<ZRCite> cites()
    {
        QList<ZRCite> cites;
        const int count = 1 + below(4);
        for (int i = 0; i < count; ++i)
            cites.append(cite());
        return cites;
    }

private:
    std::mt19937 m_random;
};

} // namespace

TEST(CiteTagRoundTrip, DefaultFormatsReadBackWhatTheyWrite)
{
    Generator generator(20240611);
    for (const qint32 format : {0, 1}) {
        const ZRCitekeyFormatter& formatter = ZRCitekeyFormatter::formatterWithCitekeyFormat(format);
        for (int i = 0; i < 1500; ++i) {
            // The range {0, 1} plays no part in the comparison: where the tag lies is known only
            // once it is written into the sentence.
            const ZRCiteGroup group = ZRCiteGroup::citeGroupWithCites(generator.cites(), ZRCiteRange{0, 1}, format);
            const QString tag = formatter.formattedCitekeyWithCiteGroup(group);
            const QString text = QStringLiteral("As shown in ") + tag + QStringLiteral(", the results hold.");
            const QList<ZRCiteGroup> read = formatter.citeGroupsForString(text);
            // Ends the test on a wrong count, because read[0] below needs an element.
            ASSERT_EQ(read.size(), 1) << tag.toStdString();
            // The tag starts at 12 because "As shown in " is 12 characters long; change the two
            // together.
            EXPECT_EQ(
                read[0], ZRCiteGroup::citeGroupWithCites(group.cites(), ZRCiteRange{12, quint64(tag.size())}, format))
                << tag.toStdString() << "\n"
                << read[0].description().toStdString();

            // The bare tag, without a sentence around it, must give the same cites; its ranges are
            // not compared.
            const std::optional<ZRCiteGroup> single = formatter.citeGroupWithTag(tag);
            ASSERT_TRUE(single.has_value()) << tag.toStdString();
            EXPECT_EQ(single->cites(), group.cites()) << tag.toStdString();
        }
    }
}

TEST(CiteTagRoundTrip, PartialXMLKeepsTheDecorations)
{
    Generator generator(7);
    // Texts with characters XML reserves for markup, and with a tab and a line break, which a
    // parser turns into blanks when they stand raw in an attribute.
    const QStringList hostile = {"a < b", "x & y", "\"q\" 'r'", "]]>", "<cite>", "tab\there", "line\nbreak"};
    for (int i = 0; i < 500; ++i) {
        QList<ZRCite> cites = generator.cites();
        QStringList citekeys;
        for (ZRCite& cite : cites) {
            // The reader gets the keys beside the XML, so they are gathered in the order of the
            // cites.
            citekeys.append(cite.citekey());
            if (generator.chance(20))
                cite.setPrefix(hostile[generator.below(int(hostile.size()))]);
            if (generator.chance(20))
                cite.setLocatorType(5);
            // Empty texts are not written, and read back as absent.
            if (generator.chance(10))
                cite.setSuffix("");
        }
        // The group is written with format 400 but expected back with 0, so the format is not
        // expected to survive. The ranges are handed to the reader again as arguments.
        const ZRCiteGroup group = ZRCiteGroup::citeGroupWithCites(cites, ZRCiteRange{3, 8}, ZRCiteRange{1, 2}, 400);
        const QString xml = group.partialXMLRepresentation().xmlString();
        const ZRXMLDocument document = ZRXMLDocument::fromString(xml);
        ASSERT_FALSE(document.rootElement().isNull()) << xml.toStdString();
        const ZRCiteGroup read = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(
            document.rootElement(), citekeys, ZRCiteRange{3, 8}, ZRCiteRange{1, 2});

        // The locator type 5 set above is not expected back: a cite with a locator returns with
        // the page type, one without a locator with no type.
        QList<ZRCite> expected;
        for (ZRCite cite : cites) {
            if (cite.suffix().isEmpty())
                cite.setSuffix(QString());
            cite.setLocatorType(cite.locator().isEmpty() ? ZRCite::NoLocatorType : ZRCite::PageLocatorType);
            expected.append(cite);
        }
        EXPECT_EQ(read, ZRCiteGroup::citeGroupWithCites(expected, ZRCiteRange{3, 8}, ZRCiteRange{1, 2}, 0))
            << xml.toStdString() << "\n"
            << read.description().toStdString();
    }
}
