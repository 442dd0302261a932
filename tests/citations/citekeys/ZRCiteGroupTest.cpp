/*
 * Checks cites and groups of cites as values: how they are built, described, written to partial
 * XML and read back, and how groups are rekeyed, moved, compared, intersected and merged. Two
 * small helpers supply parsed elements and sample groups, and the tests share no mutable state.
 * The partial XML carries decorations but neither keys, ranges nor format, so the reading tests
 * hand keys and ranges back in and expect format code 0. Where a rekeying, move or merge cannot be
 * done, the expected result is the input unchanged.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/citations/citekeys/CitekeyTestSupport.h"

#include <gtest/gtest.h>

using namespace citekeytest;

namespace {

// Location that marks an absent range. Descriptions print it as 9223372036854775807, and
// comparisons treat it as an ordinary large number, so it sorts after real positions.
constexpr quint64 NotFound = ZRCiteRange::NotFound;

// A parse failure is reported with EXPECT, so the caller carries on with a null element. The
// returned element is used after the local document object is gone and must stay valid without it.
ZRXMLElement parsedElement(const QString& xml)
{
    ZRError error;
    const ZRXMLDocument document = ZRXMLDocument::fromString(xml, {}, &error);
    EXPECT_FALSE(document.rootElement().isNull()) << xml.toStdString();
    return document.rootElement();
}

// The location and length describe the tag range, although the container comes first in the maker
// it calls. Without further arguments the group has one plain cite, no container and format code
// 0; passing {} for the cites gives a group with none.
ZRCiteGroup groupAt(quint64 location, quint64 length, QList<ZRCite> cites = {ZRCite::citeWithCitekey("k:1")},
    ZRCiteRange container = ZRCiteRange(), qint32 format = 0)
{
    return ZRCiteGroup::citeGroupWithCites(cites, container, ZRCiteRange{location, length}, format);
}

} // namespace

TEST(ZRCite, Makers)
{
    const ZRCite plain = ZRCite::citeWithCitekey("Smith:2010ab");
    EXPECT_EQ(plain.citekey(), "Smith:2010ab");
    EXPECT_EQ(plain.locatorType(), ZRCite::NoLocatorType);
    EXPECT_TRUE(plain.prefix().isNull());
    EXPECT_TRUE(plain.locator().isNull());

    // This maker takes no key, so the key stays null until citeByAddingCitekey() supplies one. The
    // page text sets both the locator and its type.
    const ZRCite decorated = ZRCite::citeWithPrefix("see", "for details", "23-25", true, false);
    EXPECT_TRUE(decorated.citekey().isNull());
    EXPECT_EQ(decorated.prefix(), "see");
    EXPECT_EQ(decorated.suffix(), "for details");
    EXPECT_EQ(decorated.locatorType(), ZRCite::PageLocatorType);
    EXPECT_EQ(decorated.locator(), "23-25");
    EXPECT_TRUE(decorated.suppressAuthor());
    EXPECT_FALSE(decorated.suppressYear());

    // An empty page text is no locator.
    const ZRCite withoutPage = ZRCite::citeWithCitekey("a:1", QString(), QString(), "", false, true);
    EXPECT_EQ(withoutPage.citekey(), "a:1");
    EXPECT_EQ(withoutPage.locatorType(), ZRCite::NoLocatorType);
    EXPECT_TRUE(withoutPage.locator().isNull());
    EXPECT_TRUE(withoutPage.suppressYear());

    // A new key keeps every decoration, including a locator of another type.
    ZRCite typed = decorated;
    typed.setLocatorType(5);
    const ZRCite keyed = typed.citeByAddingCitekey("Jones:2011cd");
    EXPECT_EQ(keyed.citekey(), "Jones:2011cd");
    // Taking the key away again must give back an equal cite, which shows in one comparison that
    // rekeying carried the other fields over.
    EXPECT_EQ(keyed.citeByAddingCitekey(QString()), typed);
    EXPECT_EQ(keyed.locatorType(), 5);
    EXPECT_TRUE(typed.citekey().isNull()) << "the cite it was made from is unchanged";
}

// The first ":" splits a key into author and the rest; the last two characters of the rest are the
// hash and what stands before them is the year. "Smith:2010ab" gives "2010" and "ab", and
// "Smith:abc" gives "a" and "bc". A rest of two characters, as in "Smith:ab", is too short to
// split, so both parts are null. Later colons stay in the rest: "2001:xy" gives the year "2001:".
TEST(ZRCite, KeyParts)
{
    struct Case {
        QString key;
        QString authorSurname, yearAndHash, year, doiOrAuthorHash; // null: absent
    };
    const std::vector<Case> cases = {
        {"Smith:2010ab", "Smith", "2010ab", "2010", "ab"},
        // Without ":" every part is taken from the whole key.
        {"smith", "smith", "smith", "smi", "th"},
        {"Smith:", "Smith", QString(), QString(), QString()},
        {"Smith:ab", "Smith", "ab", QString(), QString()},
        {"Smith:abc", "Smith", "abc", "a", "bc"},
        {"de Vries:2001:xy", "de Vries", "2001:xy", "2001:", "xy"},
        {":2010ab", "", "2010ab", "2010", "ab"},
    };
    for (const Case& c : cases) {
        const ZRCite cite = ZRCite::citeWithCitekey(c.key);
        // QString compares null and empty as equal, so nullness is checked separately. The table
        // needs the difference: ":2010ab" has an empty author, while "Smith:" has a null rest.
        const auto same = [](const QString& actual, const QString& expected) {
            return actual.isNull() == expected.isNull() && actual == expected;
        };
        EXPECT_TRUE(same(cite.authorSurname(), c.authorSurname)) << c.key.toStdString();
        EXPECT_TRUE(same(cite.yearAndHash(), c.yearAndHash)) << c.key.toStdString();
        EXPECT_TRUE(same(cite.year(), c.year)) << c.key.toStdString() << " " << cite.year().toStdString();
        EXPECT_TRUE(same(cite.doiOrAuthorHash(), c.doiOrAuthorHash)) << c.key.toStdString();
    }
}

TEST(ZRCite, Descriptions)
{
    EXPECT_EQ(ZRCite::citeWithCitekey("a:1").description(), "citekey:'a:1'");
    // Parts that are not set leave no trace in the text. The suppress flags are shown as the
    // letters A and Y, with two spaces before the word.
    EXPECT_EQ(ZRCite::citeWithCitekey("a:1", "see", "etc", "5", true, true).description(),
        "citekey:'a:1' prefix:'see' suffix:'etc' page(s):'5'  suppress:AY");
    EXPECT_EQ(ZRCite::citeWithCitekey("a:1", QString(), QString(), QString(), false, true).description(),
        "citekey:'a:1'  suppress:Y");

    // This maker takes no container, so the container is shown with the NotFound location and
    // length 0. The brackets give start and end, the end being location plus length: 4 + 10 = 14.
    const ZRCiteGroup group = ZRCiteGroup::citeGroupWithCites(
        {ZRCite::citeWithCitekey("a:1"), ZRCite::citeWithCitekey("b:2", "see", QString(), QString(), false, false)},
        ZRCiteRange{4, 10}, 200);
    EXPECT_EQ(group.description(),
        "tag       range:{4, 10} [4-14]\n"
        "container range:{9223372036854775807, 0} [9223372036854775807-9223372036854775807]\n"
        "format:BibTeX \\cite Command\n"
        "cites:\n"
        "citekey:'a:1';  citekey:'b:2' prefix:'see'");
    // An unknown code is named as the default format.
    EXPECT_TRUE(groupAt(0, 1, {}, ZRCiteRange(), 9999).description().contains("format:Tomely Citation\n"));
}

TEST(ZRCite, PartialXML)
{
    // Every decoration, with text that XML must escape.
    const ZRCite cite = ZRCite::citeWithCitekey("Smith:2010ab", "a < b & \"c\"", "it's > d", "3-5", true, true);
    const ZRXMLElement element = cite.partialXMLRepresentation();
    EXPECT_EQ(element.name(), "cite");
    EXPECT_TRUE(element.attributes().isEmpty());
    const QString xml = element.xmlString();
    // Just the escapes of "<" and "&" are checked as text; the quotes and ">" are covered by
    // reading the element back below.
    EXPECT_TRUE(xml.contains("a &lt; b &amp;")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("Smith")) << "the key is not part of it";
    // The key passed in differs from the one the cite was written with, so the comparison also
    // proves that the reader takes the key from its argument.
    const ZRCite back = ZRCite::citeWithPartialXMLRepresentation(parsedElement(xml), "Other:2000xx");
    EXPECT_EQ(back, cite.citeByAddingCitekey("Other:2000xx"));

    // A cite without decorations is an empty element.
    EXPECT_EQ(ZRCite::citeWithCitekey("a:1").partialXMLRepresentation().xmlString(), "<cite/>");
    // Empty decorations are left out like null ones. Writing them would matter on the way back,
    // because an empty page child is read as a page locator.
    EXPECT_EQ(ZRCite::citeWithCitekey("a:1", "", "", "", false, false).partialXMLRepresentation().childCount(), 0);

    // Fields not named in an initializer keep the defaults of ExpectedCite, so a row states just
    // what its XML is meant to set.
    struct Case {
        const char* xml;
        ExpectedCite expected;
    };
    // The letters of a suppress child count in either order, "YA" setting both flags. The rule
    // that the last child wins holds for empty ones too: "A" followed by an empty suppress leaves
    // both flags off.
    const std::vector<Case> cases = {
        {"<cite/>", {.key = "k"}},
        // The last child of a name counts.
        {"<cite><prefix>first</prefix><suffix>s</suffix><prefix>last</prefix></cite>",
            {.key = "k", .prefix = "last", .suffix = "s"}},
        // An empty page child still makes the locator a page.
        {"<cite><page/></cite>", {.key = "k", .locator = "", .locatorType = 0}},
        {"<cite><suppress>YA</suppress></cite>", {.key = "k", .suppressAuthor = true, .suppressYear = true}},
        {"<cite><suppress>Y</suppress></cite>", {.key = "k", .suppressYear = true}},
        {"<cite><suppress>A</suppress><suppress/></cite>", {.key = "k"}},
        {"<cite><suppress></suppress></cite>", {.key = "k"}},
        // Children of other names are ignored; text alone is a child node too.
        {"<cite><note>x</note>text</cite>", {.key = "k"}},
    };
    for (const Case& c : cases) {
        const QString mismatch
            = citeMismatch(ZRCite::citeWithPartialXMLRepresentation(parsedElement(c.xml), "k"), c.expected);
        EXPECT_TRUE(mismatch.isEmpty()) << c.xml << ": " << mismatch.toStdString();
    }

    // The locator of another type is written, and comes back as a page.
    ZRCite chapter = ZRCite::citeWithCitekey("a:1");
    chapter.setLocatorType(5);
    chapter.setLocator("3");
    const ZRCite chapterBack = ZRCite::citeWithPartialXMLRepresentation(
        parsedElement(chapter.partialXMLRepresentation().xmlString()), "a:1");
    EXPECT_EQ(chapterBack.locator(), "3");
    EXPECT_EQ(chapterBack.locatorType(), ZRCite::PageLocatorType);
}

// Reading pairs "cite" children with keys by position, and the counts decide what happens. Two
// children with two keys are paired, two children without keys give two cites without key, and two
// children with one key give one plain cite, the decorations being dropped. An empty "cites" with
// three keys is such a mismatch as well, 0 against 3, and gives three plain cites.
TEST(ZRCiteGroup, PartialXML)
{
    const ZRCiteRange tag{5, 12};
    // Container and tag have the same type, and the makers take the container first, so swapping
    // them would compile. The different numbers make a swap show up in the comparison.
    const ZRCiteRange container{100, 40};

    // Plain cites: an empty "cites", read back with as many plain cites as keys.
    const ZRCiteGroup plain
        = ZRCiteGroup::citeGroupWithCites({ZRCite::citeWithCitekey("a:1"), ZRCite::citeWithCitekey("b:2")}, tag, 200);
    const ZRXMLElement plainElement = plain.partialXMLRepresentation();
    EXPECT_EQ(plainElement.xmlString(), "<cites/>");
    const ZRCiteGroup plainBack = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(
        parsedElement(plainElement.xmlString()), {"x:1", "y:2", "z:3"}, container, tag);
    EXPECT_EQ(plainBack,
        ZRCiteGroup::citeGroupWithCites(
            {ZRCite::citeWithCitekey("x:1"), ZRCite::citeWithCitekey("y:2"), ZRCite::citeWithCitekey("z:3")}, container,
            tag, 0));

    // One decorated cite makes every cite write its element, so keys pair up.
    const ZRCiteGroup decorated = ZRCiteGroup::citeGroupWithCites(
        {ZRCite::citeWithCitekey("a:1"), ZRCite::citeWithCitekey("b:2", "see", QString(), "5", false, false)}, tag,
        400);
    const QString xml = decorated.partialXMLRepresentation().xmlString();
    // The empty element for "a:1" is needed. Without it one child would face two keys on reading,
    // the counts would differ, and "see" and page 5 would be lost.
    EXPECT_EQ(xml, "<cites><cite/><cite><prefix>see</prefix><page>5</page></cite></cites>");
    const ZRXMLElement element = parsedElement(xml);
    const ZRCiteGroup back = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(element, {"a:1", "b:2"}, tag);
    // The format is not part of the XML: the group comes back with code 0.
    EXPECT_EQ(back, ZRCiteGroup::citeGroupWithCites(decorated.cites(), tag, 0));
    EXPECT_FALSE(back.hasContainer());

    // Without keys each child gives a cite without key; with a key count that
    // does not match, plain cites of the keys.
    const ZRCiteGroup keyless = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(element, {}, tag);
    // ASSERT and not EXPECT, because the next lines index into the list and would run past its end
    // if it were shorter.
    ASSERT_EQ(keyless.cites().size(), 2);
    EXPECT_TRUE(keyless.cites()[1].citekey().isNull());
    EXPECT_EQ(keyless.cites()[1].prefix(), "see");
    const ZRCiteGroup mismatched = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(element, {"only:1"}, tag);
    ASSERT_EQ(mismatched.cites().size(), 1);
    EXPECT_EQ(mismatched.cites()[0], ZRCite::citeWithCitekey("only:1"));

    // Only direct "cite" children count.
    const ZRCiteGroup nested = ZRCiteGroup::citeGroupWithPartialXMLRepresentation(
        parsedElement("<cites><x><cite><prefix>p</prefix></cite></x><cite><suffix>s</suffix></cite></cites>"), {"k:1"},
        tag);
    // Had the nested "cite" been counted, two children would face one key and the result would be
    // a plain cite. The suffix is there just because the counts match, 1 and 1.
    ASSERT_EQ(nested.cites().size(), 1);
    EXPECT_EQ(nested.cites()[0].suffix(), "s");
    EXPECT_TRUE(nested.cites()[0].prefix().isNull());
}

TEST(ZRCiteGroup, Makers)
{
    const ZRCiteGroup bibliography = ZRCiteGroup::bibliographyCiteGroupWithTagRange({3, 22}, 1);
    EXPECT_TRUE(bibliography.isBibliography());
    EXPECT_TRUE(bibliography.cites().isEmpty());
    EXPECT_FALSE(bibliography.hasContainer());
    EXPECT_EQ(bibliography.containerRange(), (ZRCiteRange{NotFound, 0}));
    EXPECT_EQ(bibliography.citekeyFormat(), 1);
    // A container at location 0 is a real container; absence is expressed by the NotFound
    // location, not by zero.
    const ZRCiteGroup inContainer = ZRCiteGroup::bibliographyCiteGroupWithContainerRange({0, 50}, {3, 22}, 0);
    EXPECT_TRUE(inContainer.hasContainer());
    EXPECT_FALSE(groupAt(0, 3).isBibliography());
}

TEST(ZRCiteGroup, AddingKeys)
{
    const ZRCite decorated = ZRCite::citeWithPrefix("see", "etc", "5", true, false);
    const ZRCiteGroup group = ZRCiteGroup::citeGroupWithCites(
        {decorated, ZRCite::citeWithCitekey("old:1")}, ZRCiteRange{7, 30}, ZRCiteRange{2, 5}, 201);
    // Rekeying is all or nothing: three keys or none for two cites give back an equal group. With
    // matching counts the keys go in by position and replace a key already there, so "old:1"
    // becomes "b:2".
    EXPECT_EQ(group.citeGroupByAddingCitekeys({"a:1", "b:2", "c:3"}), group);
    EXPECT_EQ(group.citeGroupByAddingCitekeys({}), group);
    const ZRCiteGroup keyed = group.citeGroupByAddingCitekeys({"a:1", "b:2"});
    ASSERT_EQ(keyed.cites().size(), 2);
    EXPECT_EQ(keyed.cites()[0], decorated.citeByAddingCitekey("a:1"));
    EXPECT_EQ(keyed.cites()[1].citekey(), "b:2");
    EXPECT_EQ(keyed.tagRange(), group.tagRange());
    EXPECT_EQ(keyed.containerRange(), group.containerRange());
    EXPECT_EQ(keyed.citekeyFormat(), 201);
    EXPECT_EQ(group.cites()[1].citekey(), "old:1") << "the group it was made from is unchanged";
}

TEST(ZRCiteGroup, MovingTags)
{
    const ZRCiteRange container{50, 20};
    const ZRCiteGroup group = groupAt(3, 4, {ZRCite::citeWithCitekey("k:1")}, container, 300);
    // The tag starts at 3, so -5 would put it before 0 and is refused as a whole instead of being
    // cut off at 0. A move by -3 lands exactly on 0 and is allowed. The length stays 4 either way.
    EXPECT_EQ(group.citeGroupByOffsettingTagRange(-5), group);
    EXPECT_EQ(group.citeGroupByOffsettingTagRange(0), group);
    EXPECT_EQ(group.citeGroupByOffsettingTagRange(-3).tagRange(), (ZRCiteRange{0, 4}));
    const ZRCiteGroup moved = group.citeGroupByOffsettingTagRange(7);
    EXPECT_EQ(moved.tagRange(), (ZRCiteRange{10, 4}));
    EXPECT_EQ(moved.containerRange(), container) << "the container does not move";
    EXPECT_EQ(moved.cites(), group.cites());
    EXPECT_EQ(moved.citekeyFormat(), 300);
    // A move past the largest position is refused like one before the start.
    EXPECT_EQ(group.citeGroupByOffsettingTagRange(std::numeric_limits<qint64>::max()), group);

    const ZRCiteGroup bibliography = ZRCiteGroup::bibliographyCiteGroupWithContainerRange(container, {1, 2}, 0);
    // Unlike the offsetting call, this one takes an absolute range and replaces location and
    // length together. The container and the bibliography mark must survive.
    const ZRCiteGroup modified = bibliography.citeGroupByModifyingTagRange({8, 9});
    EXPECT_EQ(modified.tagRange(), (ZRCiteRange{8, 9}));
    EXPECT_TRUE(modified.isBibliography());
    EXPECT_EQ(modified.containerRange(), container);
}

TEST(ZRCiteGroup, Order)
{
    struct PositionCase {
        quint64 a, b;
        int expected;
    };
    // The result is a sign and not a difference, which would wrap for unsigned values: 1 - 2 is a
    // huge number. NotFound gets no special treatment, so 7 sorts before it and two of them are
    // equal.
    for (const PositionCase& c : std::vector<PositionCase>{
             {1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {NotFound, NotFound, 0}, {7, NotFound, -1}, {NotFound, 7, 1}, {0, 0, 0}})
        EXPECT_EQ(ZRCiteGroup::compareUnsignedInteger(c.a, c.b), c.expected) << c.a << " " << c.b;

    const ZRCiteRange containerA{100, 10};
    const ZRCiteRange containerB{200, 10};
    struct GroupCase {
        const char* name;
        ZRCiteGroup group, other;
        int order;
        bool intersects;
    };
    // Tags decide when the container ranges are equal: {5, 3} covers 5 to 7 and {7, 3} covers 7 to
    // 9, so they share 7, while {8, 3} just touches. Otherwise a group stands at its container, or
    // at its tag if it has none. Containers {100, 10} and {100, 50} thus compare as 0 and overlap,
    // although the tags 1 to 3 and 9 to 11 do not. Without a container, tag {10, 2} lies inside
    // container {5, 10}, and the other group's tag at 50 plays no part.
    const std::vector<GroupCase> cases = {
        {"same container, by tags", groupAt(5, 3, {}, containerA), groupAt(7, 3, {}, containerA), -1, true},
        {"same container, apart", groupAt(9, 3, {}, containerA), groupAt(5, 3, {}, containerA), 1, false},
        {"same container, touching", groupAt(5, 3, {}, containerA), groupAt(8, 3, {}, containerA), -1, false},
        {"different containers, by containers", groupAt(90, 3, {}, containerB), groupAt(5, 3, {}, containerA), 1,
            false},
        {"container locations equal, lengths differ", groupAt(1, 3, {}, containerA),
            groupAt(9, 3, {}, ZRCiteRange{100, 50}), 0, true},
        // Without a container a group stands at its tag location.
        {"no container after container", groupAt(10, 2), groupAt(50, 3, {}, ZRCiteRange{5, 10}), 1, true},
        {"no container before container", groupAt(1, 2), groupAt(50, 3, {}, ZRCiteRange{5, 10}), -1, false},
        {"neither has a container", groupAt(4, 2), groupAt(5, 2), -1, true},
        {"empty tag shares nothing", groupAt(4, 0), groupAt(4, 2), 0, false},
    };
    // Each pair is tried in both directions, so the table needs no mirrored rows: swapping the
    // groups must negate the order and leave the intersection as it is.
    for (const GroupCase& c : cases) {
        EXPECT_EQ(c.group.compareToCiteGroup(c.other), c.order) << c.name;
        EXPECT_EQ(c.other.compareToCiteGroup(c.group), -c.order) << c.name;
        EXPECT_EQ(c.group.intersectsCiteGroup(c.other), c.intersects) << c.name;
        EXPECT_EQ(c.other.intersectsCiteGroup(c.group), c.intersects) << c.name;
    }
}

TEST(ZRCiteGroup, MergingTouchingTags)
{
    const ZRCite a = ZRCite::citeWithCitekey("a:1");
    const ZRCite b = ZRCite::citeWithCitekey("b:2");
    const ZRCite c = ZRCite::citeWithCitekey("c:3");
    const ZRCiteRange container{10, 100};

    // The tags cover 0 to 4, 5 to 8 and 9 to 10 without a gap, so the merge runs through the whole
    // chain: location 0, length 5 + 4 + 2 = 11, cites in list order.
    const QList<ZRCiteGroup> touching
        = {groupAt(0, 5, {a}, container, 300), groupAt(5, 4, {b}, container, 300), groupAt(9, 2, {c}, container, 300)};
    EXPECT_EQ(ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(touching, 301),
        QList<ZRCiteGroup>{groupAt(0, 11, {a, b, c}, container, 301)});
    // 9999 keeps the first group's code.
    EXPECT_EQ(ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(touching, 9999).first().citekeyFormat(), 300);

    // The bibliography's tag covers 5 to 8 and touches both neighbours, yet it must neither be
    // merged nor let them merge across it.
    const ZRCiteGroup bibliography = ZRCiteGroup::bibliographyCiteGroupWithContainerRange(container, {5, 4}, 0);
    // Each neighbouring pair fails for one reason. {9, 2} ends at 11 and the next tag starts at
    // 12; the containers {10, 100} and {10, 99} differ in length alone; and the last tag touches
    // at 16 but has no container.
    const QList<ZRCiteGroup> kept = {groupAt(0, 5, {a}, container), bibliography, groupAt(9, 2, {c}, container),
        // A gap, then one group in another container and one without.
        groupAt(12, 2, {a}, container), groupAt(14, 2, {b}, ZRCiteRange{10, 99}), groupAt(16, 1, {c})};
    EXPECT_EQ(ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(kept, 0), kept);

    EXPECT_TRUE(ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups({}, 0).isEmpty());
    // A list of one has nothing to merge and comes back equal to the input, although the code
    // passed in is not the group's own.
    EXPECT_EQ(ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups({touching[1]}, 0), QList{touching[1]});
}

TEST(ZRCiteGroup, MergingUnorderedGroupsIsRefused)
{
    // The capture has to exist before the call, or the warning would be missed.
    LogCapture log;
    // The first two groups touch and could be merged, but the third starts at 3, before the
    // second. The whole list comes back untouched, not merged up to the fault.
    const QList<ZRCiteGroup> unordered = {groupAt(0, 5), groupAt(5, 2), groupAt(3, 4)};
    EXPECT_EQ(ZRCiteGroup::citeGroupsByMergingConsecutiveCiteGroups(unordered, 0), unordered);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        lines[0].contains("WARNING: method citeGroupsByMergingConsecutiveCiteGroups called with unordered cite groups"))
        << lines[0].toStdString();
}
