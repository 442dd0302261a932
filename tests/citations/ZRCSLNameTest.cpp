/*
 * Checks how personal names are split, compared, copied and cut to initials, first on the name
 * object and then on the JSON-backed source that answers for its parts. The two helpers turn a
 * JSON object into a source and the source into a name; the tests of the source construct it
 * directly. Two relations between names are held apart: a lenient one, where an initial may stand
 * for a word, and a strict one for disambiguation. The other checks run mostly over tables of
 * input and expected text, with non-ASCII literals kept in UTF-8 and converted on use.
 */
#include "ZRFoundation/citations/ZRCSLName.h"
#include "tests/citations/CSLTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace csltest;

namespace {

std::shared_ptr<const ZRCSLNameSource> source(const QJsonObject& parts, const QString& identifier = {})
{
    return std::make_shared<ZRCSLJSONName>(parts, 1, identifier);
}

// Each call makes a source of its own, so two names built from equal parts share no source and are
// judged by what they hold.
std::shared_ptr<ZRCSLName> name(const QJsonObject& parts, const QString& identifier = {})
{
    return ZRCSLName::nameWithNameSource(source(parts, identifier), nullptr);
}

} // namespace

TEST(ZRCSLName, InitialisesGivenNames)
{
    // initializeFirst asks for whole given names to be cut to initials, and hyphen for a hyphen
    // between the initials of a hyphenated name. With both off, letters already written as
    // initials still take the suffix: John M.E. becomes John M. E. with John left whole.
    struct Case {
        const char* given;
        const char* suffix;
        bool hyphen;
        bool initializeFirst;
        const char* expected;
    };
    // The expected texts keep the space that ends the suffix, also after the last initial. Before
    // a joining hyphen that space is dropped: J.-P. with a period and a space as suffix gives J.,
    // the hyphen, then P. and one closing space. ME has no period to mark it as initials and stays
    // a word.
    const std::vector<Case> cases = {
        {"John Ronald Reuel", ". ", false, true, "J. R. R. "},
        // Not initialised, given names stay whole and only initials take the
        // style's form.
        {"John Ronald Reuel", ". ", false, false, "John Ronald Reuel "},
        {"Ana Mar\u00eda", ". ", false, false, "Ana Mar\u00eda "},
        {"John M.E.", ". ", false, false, "John M. E. "},
        {"Ph.M.E.", " ", false, false, "Ph M E "},
        {"ME", ". ", false, false, "ME "},
        {"J.-P.", ". ", true, false, "J.-P. "},
        {"Jean-Pierre", ".", true, true, "J.-P."},
        {"Jean-Pierre", ".", false, true, "J.P."},
        // Without the hyphen each initial takes the whole suffix.
        {"Jean-Pierre", " ", false, true, "J P "},
        {"Jean-Pierre", ". ", false, true, "J. P. "},
        {"J.-P.", ". ", false, false, "J. P. "},
        // The period before the hyphen goes first, so J.-P. splits like Jean-Pierre.
        {"J.-P.", ". ", true, true, "J.-P. "},
        {"Jean-Pierre Marc", "", false, true, "JPM"},
        // The space after an initial gives way to " de ".
        {"Jean de", ". ", false, true, "J. de "},
        // Dashes split like hyphens; the joining character is always "-".
        {"Anne\u2013Marie", ".", true, true, "A.-M."},
        {"anne marie", ".", false, true, "A.M."},
        {"Jean  Luc", ".", false, true, "J.L."},
        {"", ". ", false, true, ""},
        {"", ". ", false, false, ""},
        {"\u00c9mile", ".", false, true, "\u00c9."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZRCSLName::initialsWithGivenName(
                      QString::fromUtf8(c.given), QString::fromUtf8(c.suffix), c.hyphen, c.initializeFirst),
            QString::fromUtf8(c.expected))
            << c.given << " / '" << c.suffix << "' hyphen " << c.hyphen << " first " << c.initializeFirst;
    }
    EXPECT_EQ(ZRCSLName::initialsWithGivenName(QString(), QStringLiteral("."), false, false), QStringLiteral(""));
    EXPECT_EQ(
        ZRCSLName::initialsWithGivenName(QStringLiteral("Ann Lee"), QString(), false, true), QStringLiteral("AL"));
}

// The particles come before the family name with a comma between, and given names stay out of the
// key. A non-dropping particle brings a space before that comma, a dropping one alone does not: a
// and da before Rosa give "a da , Rosa", van before Beethoven gives "van, Beethoven".
TEST(ZRCSLName, BuildsTheSurnameKeyFromParticlesAndFamilyName)
{
    struct Case {
        QJsonObject parts;
        QString surname;
    };
    const std::vector<Case> cases = {
        {{{"family", "Beethoven"}, {"dropping-particle", "van"}}, "van, Beethoven"},
        {{{"family", "Gaulle"}, {"non-dropping-particle", "de"}}, "de , Gaulle"},
        {{{"family", "Rosa"}, {"dropping-particle", "a"}, {"non-dropping-particle", "da"}}, "a da , Rosa"},
        {{{"family", "Smith"}, {"given", "John"}}, "Smith"},
        {{{"given", "John"}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name(c.parts)->surname(), c.surname);
}

TEST(ZRCSLName, KeepsGivenNamesInMatchingForm)
{
    // Matching form splits at spaces, periods and hyphens, lowers the case and strips accents, so
    // J.-P. Émile gives the three entries j, p and emile.
    EXPECT_EQ(name({{"family", "X"}, {"given", "J.-P. \u00c9mile"}})->prenames(), (QStringList{"j", "p", "emile"}));
    EXPECT_TRUE(name({{"family", "X"}})->prenames().isEmpty());
}

// Sameness here is lenient. A shared identifier settles it; otherwise the surnames must be equal
// to the letter, and the given names are compared place by place as far as the shorter list goes,
// where an initial agrees with a word it begins. John and John Paul agree because only the first
// place is compared. The relation does not chain: Smith has no given name to conflict with John or
// Jane, yet John Smith and Jane Smith conflict.
TEST(ZRCSLName, TellsWhetherTwoNamesAreTheSamePerson)
{
    struct Case {
        const char* what;
        std::shared_ptr<ZRCSLName> name;
        std::shared_ptr<ZRCSLName> other;
        bool same;
    };
    const std::vector<Case> cases = {
        {"initial matches word", name({{"family", "Smith"}, {"given", "J."}}),
            name({{"family", "Smith"}, {"given", "John"}}), true},
        {"conflicting given names", name({{"family", "Smith"}, {"given", "John"}}),
            name({{"family", "Smith"}, {"given", "Jane"}}), false},
        {"conflicting initials", name({{"family", "Smith"}, {"given", "K."}}),
            name({{"family", "Smith"}, {"given", "John"}}), false},
        {"one without given name", name({{"family", "Smith"}}), name({{"family", "Smith"}, {"given", "John"}}), true},
        {"shorter list agrees", name({{"family", "Smith"}, {"given", "John"}}),
            name({{"family", "Smith"}, {"given", "John Paul"}}), true},
        {"other surname", name({{"family", "Smith"}, {"given", "John"}}),
            name({{"family", "Smyth"}, {"given", "John"}}), false},
        {"case counts in the surname", name({{"family", "smith"}}), name({{"family", "Smith"}}), false},
        {"same identifier wins over given names", name({{"family", "Smith"}, {"given", "John"}}, "p1"),
            name({{"family", "Smith"}, {"given", "Jane"}}, "p1"), true},
        {"different identifiers fall back to the names", name({{"family", "Smith"}, {"given", "John"}}, "p1"),
            name({{"family", "Smith"}, {"given", "J"}}, "p2"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name->isEqualToCSLName(*c.other), c.same) << c.what;
        EXPECT_EQ(*c.name == *c.other, c.same) << c.what;
    }
    // Equal names have to hash alike or a hash container would miss them. As Smith equals John
    // Smith, the given name can have no part in the hash.
    EXPECT_EQ(name({{"family", "Smith"}, {"given", "John"}})->hash(), name({{"family", "Smith"}})->hash());
}

// This relation is strict: the given names must agree in number and in matching form, and so must
// the suffixes. J. and John, the same person in the test above, are two people here, while J.-P.
// and J. P. both split into j and p and stay one. A shared identifier still outranks a difference
// in given names.
TEST(ZRCSLName, CountsOnlyNamesAlikeInEveryPartAsOnePersonForDisambiguation)
{
    struct Case {
        const char* what;
        std::shared_ptr<ZRCSLName> name;
        std::shared_ptr<ZRCSLName> other;
        bool same;
    };
    const std::vector<Case> cases = {
        {"the same name", name({{"family", "Smith"}, {"given", "John"}}),
            name({{"family", "Smith"}, {"given", "John"}}), true},
        {"given names alike in matching form", name({{"family", "Smith"}, {"given", "J.-P."}}),
            name({{"family", "Smith"}, {"given", "J. P."}}), true},
        {"initials and a given name they begin", name({{"family", "Smith"}, {"given", "J. R."}}),
            name({{"family", "Smith"}, {"given", "Jane"}}), false},
        {"an initial and a given name", name({{"family", "Smith"}, {"given", "J."}}),
            name({{"family", "Smith"}, {"given", "John"}}), false},
        {"one without given name", name({{"family", "Smith"}}), name({{"family", "Smith"}, {"given", "John"}}),
            false},
        {"a shorter list of given names", name({{"family", "Smith"}, {"given", "John"}}),
            name({{"family", "Smith"}, {"given", "John Paul"}}), false},
        {"a suffix only one has", name({{"family", "Smith"}, {"given", "John"}, {"suffix", "Jr."}}),
            name({{"family", "Smith"}, {"given", "John"}}), false},
        {"suffixes alike in matching form", name({{"family", "Smith"}, {"given", "John"}, {"suffix", "Jr."}}),
            name({{"family", "Smith"}, {"given", "John"}, {"suffix", "jr"}}), true},
        {"other surname", name({{"family", "Smith"}, {"given", "John"}}),
            name({{"family", "Smyth"}, {"given", "John"}}), false},
        {"the same identifier", name({{"family", "Smith"}, {"given", "John"}}, "p1"),
            name({{"family", "Smith"}, {"given", "J."}}, "p1"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name->isSamePersonForDisambiguation(*c.other), c.same) << c.what;
        // Asked both ways round, since some cases are lopsided: a suffix or second given name that
        // only one side has must count whichever name is asked.
        EXPECT_EQ(c.other->isSamePersonForDisambiguation(*c.name), c.same) << c.what;
    }
}

TEST(ZRCSLName, CopiesWithoutFlagsOrOutput)
{
    const std::shared_ptr<ZRCSLName> original = name({{"family", "Smith"}, {"given", "John"}}, "p1");
    // All three pieces of state are moved away from their defaults first; otherwise the checks on
    // the copy would pass even if it had taken them over.
    original->setForceLongForm(true);
    original->setSkipInitializedForm(true);
    original->setCachedNameOutput(QStringLiteral("J. Smith"));
    const std::shared_ptr<ZRCSLName> copy = original->copy();
    EXPECT_TRUE(copy->isEqualToCSLName(*original));
    EXPECT_EQ(copy->nameSource(), original->nameSource());
    EXPECT_EQ(copy->nameIdentifier(), QStringLiteral("p1"));
    EXPECT_EQ(copy->surname(), original->surname());
    EXPECT_FALSE(copy->forceLongForm());
    EXPECT_FALSE(copy->skipInitializedForm());
    EXPECT_TRUE(copy->cachedNameOutput().isEmpty());
    EXPECT_TRUE(original->description().endsWith(QStringLiteral("'p1'")));
}

// Parts may be answered split although the JSON held them in one text. Leading lower-case words of
// the family name become the non-dropping particle, trailing ones of the given name the dropping
// particle: van der Berg with Ludwig van yields Berg, Ludwig, van and van der. Text after a comma
// in the given name becomes the suffix, and an exclamation mark in front of it sets the
// comma-suffix flag.
TEST(ZRCSLJSONName, AnswersEachPartAsItWasWrittenOrSplit)
{
    // What each name answers for every part: "-" for no value, otherwise the
    // value's type and text. The text parts are texts, the flags truth values,
    // the number in the list a number; anything else comes back as written.
    const QStringList keys = {CSLNameFamilyKey, CSLNameGivenKey, CSLNameDroppingParticleKey,
        CSLNameNonDroppingParticleKey, CSLNameSuffixKey, CSLNameCommaSuffixKey, CSLNameInstitutionalKey,
        CSLNameAuthorNumberKey, QStringLiteral("literal"), QStringLiteral("parse-names"),
        QStringLiteral("static-ordering")};
    auto answers = [&keys](const QJsonObject& parts, int number) {
        const ZRCSLJSONName name(parts, number);
        QStringList texts;
        for (const QString& key : keys) {
            const QVariant value = name.valueForCSLNameKey(key);
            // The type name is written beside the value because toString alone would make the
            // number 3 and the text 3 look alike. Both go through a single arg call, so a percent
            // marker inside a value is not filled in by mistake.
            texts.append(value.isValid()
                    ? QStringLiteral("%1 %2").arg(QString::fromLatin1(value.metaType().name()), value.toString())
                    : QStringLiteral("-"));
        }
        return texts.join(u'|');
    };
    struct Case {
        QJsonObject parts;
        int number;
        const char* expected;
    };
    // A literal is answered under the family key together with the institutional flag, while the
    // literal key itself answers nothing. In the last case numbers and flags keep their types, but
    // an array given as a particle counts as no value.
    const std::vector<Case> cases = {
        {{{"family", "Gogh"}, {"given", "Vincent"}, {"non-dropping-particle", "van"}}, 1,
            "QString Gogh|QString Vincent|-|QString van|-|-|-|int 1|-|-|-"},
        // Particles written into the names are split off.
        {{{"family", "van der Berg"}, {"given", "Ludwig  van"}}, 2,
            "QString Berg|QString Ludwig|QString van|QString van der|-|-|-|int 2|-|-|-"},
        // A family name in double quotes is one name: the quotes go, nothing
        // is split off. A particle may end in an apostrophe.
        {{{"family", "\"Van Dyke\""}, {"given", "Dick"}}, 2, "QString Van Dyke|QString Dick|-|-|-|-|-|int 2|-|-|-"},
        {{{"family", "\"van Happel\""}, {"given", "Eduard"}}, 2,
            "QString van Happel|QString Eduard|-|-|-|-|-|int 2|-|-|-"},
        {{{"family", "al-One"}, {"given", "Alan"}}, 2, "QString One|QString Alan|-|QString al-|-|-|-|int 2|-|-|-"},
        {{{"family", "d'Alembert"}, {"given", "Jean"}}, 2,
            "QString Alembert|QString Jean|-|QString d'|-|-|-|int 2|-|-|-"},
        // A hyphenated family name of capitals is one name.
        {{{"family", "Lloyd-Jones"}, {"given", "Hugh"}}, 2, "QString Lloyd-Jones|QString Hugh|-|-|-|-|-|int 2|-|-|-"},
        {{{"family", "Aubignac"}, {"given", "Fran\u00e7ois d'"}}, 2,
            "QString Aubignac|QString Fran\u00e7ois|QString d'|-|-|-|-|int 2|-|-|-"},
        {{{"family", "Doe"}, {"given", "John, !Jr."}}, 3,
            "QString Doe|QString John|-|-|QString Jr.|bool true|-|int 3|-|-|-"},
        {{{"family", "Doe"}, {"given", "John, Jr."}, {"comma-suffix", "yes"}}, 3,
            "QString Doe|QString John|-|-|QString Jr.|QString yes|-|int 3|-|-|-"},
        // An organisation's whole name.
        {{{"literal", "Acme Corp."}, {"given", "Ignored"}}, 4,
            "QString Acme Corp.|QString Ignored|-|-|-|-|bool true|int 4|-|-|-"},
        {{{"family", "van Berg"}, {"given", "Anna de"}, {"parse-names", false}}, 5,
            "QString van Berg|QString Anna de|-|-|-|-|-|int 5|-|bool false|-"},
        // Values that are not texts, an empty given name, and a number of the
        // item's own that the place in the list overrides.
        {{{"family", 1984}, {"given", ""}, {"suffix", 3}, {"institutional", 0}, {"static-ordering", true},
             {"author-number", 9}, {"dropping-particle", QJsonArray{"x"}}},
            6, "qlonglong 1984|QString |-|-|qlonglong 3|-|qlonglong 0|int 6|-|-|bool true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answers(c.parts, c.number), QString::fromUtf8(c.expected)) << c.expected;
}

// The plain text is built from the parts as written, not as split: Ludwig van stays together. The
// comma appears only when there is both a family and a given name to separate.
TEST(ZRCSLJSONName, ReadsAsFamilyThenGivenNameInAPlainList)
{
    EXPECT_EQ(ZRCSLJSONName({{"family", "van der Berg"}, {"given", "Ludwig van"}}, 1).plainText(),
        QStringLiteral("van der Berg, Ludwig van"));
    EXPECT_EQ(ZRCSLJSONName({{"literal", "Acme Corp."}}, 1).plainText(), QStringLiteral("Acme Corp."));
    EXPECT_EQ(ZRCSLJSONName({{"given", "Cher"}}, 1).plainText(), QStringLiteral("Cher"));
}

TEST(ZRCSLJSONName, KeepsItsIdentifierApartFromItsParts)
{
    // Each text part ("-" for none, "''" for an empty one), then the
    // identifier ("null" when the name has none).
    const QStringList keys = {CSLNameFamilyKey, CSLNameGivenKey, CSLNameDroppingParticleKey,
        CSLNameNonDroppingParticleKey, CSLNameSuffixKey};
    auto answers = [&keys](const ZRCSLJSONName& name) {
        QStringList texts;
        for (const QString& key : keys) {
            const QVariant value = name.valueForCSLNameKey(key);
            texts.append(!value.isValid()         ? QStringLiteral("-")
                    : value.toString().isEmpty() ? QStringLiteral("''")
                                                 : value.toString());
        }
        // isNull is asked, not isEmpty: a name without an identifier has to report a null string,
        // not merely one without characters.
        const QString identifier = name.nameIdentifier();
        texts.append(identifier.isNull() ? QStringLiteral("null") : identifier);
        return texts.join(u'|');
    };
    struct Case {
        QJsonObject parts;
        const char* identifier;
        const char* expected;
    };
    // The long escape in the last family name takes eight digits, so the b and c after it are
    // plain letters. Its character lies outside the basic plane and fills two UTF-16 units in a
    // QString, and the case shows that reading the parts leaves such a pair whole.
    const std::vector<Case> cases = {
        {{{"family", "Doe"}, {"given", "John, Jr."}}, "orcid:1", "Doe|John|-|-|Jr.|orcid:1"},
        {{{"family", "van der Berg"}, {"given", "Ludwig van"}}, "", "Berg|Ludwig|van|van der|-|null"},
        {{{"literal", "Acme Corp."}}, "acme", "Acme Corp.|-|-|-|-|acme"},
        {{{"family", ""}, {"given", "Anna"}}, "x", "''|Anna|-|-|-|x"},
        {{{"suffix", "III"}}, "", "-|-|-|-|III|null"},
        {{}, "only-id", "-|-|-|-|-|only-id"},
        {{{"family", "\U0001D4D0bc"}, {"given", "\u00c9mile"}}, "\u00e9", "\U0001D4D0bc|\u00c9mile|-|-|-|\u00e9"},
    };
    for (const Case& c : cases) {
        const ZRCSLJSONName name(c.parts, 1, QString::fromUtf8(c.identifier));
        EXPECT_EQ(answers(name), QString::fromUtf8(c.expected)) << c.expected;
    }
    EXPECT_EQ(ZRCSLJSONName({{"family", "Doe"}, {"given", "John"}}, 1, QStringLiteral("orcid:1")).plainText(),
        QStringLiteral("Doe, John"));
}
