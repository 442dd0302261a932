#include "ZRFoundation/citations/ZRCSLName.h"
#include "tests/citations/CSLTestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace csltest;

namespace {

std::shared_ptr<const ZRCSLNameSource> source(const QJsonObject& parts, const QString& identifier = {})
{
    return std::make_shared<ZRCSLJSONName>(parts, 1, identifier);
}

std::shared_ptr<ZRCSLName> name(const QJsonObject& parts, const QString& identifier = {})
{
    return ZRCSLName::nameWithNameSource(source(parts, identifier), nullptr);
}

} // namespace

TEST(ZRCSLName, InitialisesGivenNames)
{
    struct Case {
        const char* given;
        const char* suffix;
        bool hyphen;
        bool initializeFirst;
        const char* expected;
    };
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
    EXPECT_EQ(name({{"family", "X"}, {"given", "J.-P. \u00c9mile"}})->prenames(), (QStringList{"j", "p", "emile"}));
    EXPECT_TRUE(name({{"family", "X"}})->prenames().isEmpty());
}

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
    EXPECT_EQ(name({{"family", "Smith"}, {"given", "John"}})->hash(), name({{"family", "Smith"}})->hash());
}

TEST(ZRCSLName, CopiesWithoutFlagsOrOutput)
{
    const std::shared_ptr<ZRCSLName> original = name({{"family", "Smith"}, {"given", "John"}}, "p1");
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
