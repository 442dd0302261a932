/*
 * Exercises two jobs of ZRPublicationsController: pairing ISSNs with journal titles, and choosing
 * which of several bundles a merge prefers. The table tests look entries up in both directions,
 * then walk the whole table and recompute its check characters. The bundle tests save journals
 * with fixed creation times, let a case change them and ask which one is preferred.
 */
#include "tests/publications/PublicationsTestSupport.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace zr::test::publications {
namespace {

// --- The journal table

struct LookupCase {
    const char* name;
    QString issn;
    QString title; // null: not found
};

class ISSNLookup : public ::testing::TestWithParam<LookupCase> { };

TEST_P(ISSNLookup, AnyWrittenFormFindsTheStandardTitle)
{
    EXPECT_EQ(ZRPublicationsController::standardBundleTitleForISSN(GetParam().issn), GetParam().title);
}

// The Unknown row has a correct check character (its weighted sum is 112, 112 % 11 is 2, 11 - 2 is
// 9), so a wrong digit can't be why it finds nothing. The lambda's result becomes part of the test
// name, so row names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Forms, ISSNLookup,
    ::testing::Values(LookupCase{"Hyphenated", QStringLiteral("0028-0836"), QStringLiteral("Nature")},
        LookupCase{"Plain", QStringLiteral("00280836"), QStringLiteral("Nature")},
        LookupCase{"LowerCaseCheckCharacter", QStringLiteral("0140-525x"), QStringLiteral("Behavioral and Brain Sciences")},
        LookupCase{"UpperCaseCheckCharacter", QStringLiteral("0140525X"), QStringLiteral("Behavioral and Brain Sciences")},
        LookupCase{"Unknown", QStringLiteral("1234-5679"), QString()},
        LookupCase{"Empty", QString(), QString()},
        LookupCase{"OnlyHyphens", QStringLiteral("--"), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalTable, TitlesFindTheirISSNByCanonicalForm)
{
    EXPECT_EQ(ZRPublicationsController::standardISSNForBundleTitle(QStringLiteral("NATURE")), QStringLiteral("00280836"));
    EXPECT_EQ(ZRPublicationsController::standardISSNForBundleTitle(QStringLiteral("behavioral and brain sciences")),
        QStringLiteral("0140525X"));
    EXPECT_EQ(ZRPublicationsController::standardISSNForBundleTitle(QStringLiteral("The Lancet")), QStringLiteral("01406736"));
    // isNull is stricter than comparing with QString(), which an empty string would also equal.
    EXPECT_TRUE(ZRPublicationsController::standardISSNForBundleTitle(QStringLiteral("Journal of Nothing")).isNull());
    EXPECT_TRUE(ZRPublicationsController::standardISSNForBundleTitle(QString()).isNull());
}

// Every entry is a normalised ISSN whose check character is right, and every
// title leads back to its ISSN.
TEST(JournalTable, EveryEntryIsAValidNormalisedISSN)
{
    const QHash<QString, QString>& table = ZRPublicationsController::bundleTitlesByISSN();
    // An empty table would otherwise pass the loop without a single check.
    ASSERT_GE(table.size(), 20);
    static const QRegularExpression shape(QStringLiteral("^[0-9]{7}[0-9X]$"));
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QString& issn = it.key();
        // Ends the test at a malformed key, because the sum below needs seven digits and a
        // character at index 7.
        ASSERT_TRUE(shape.match(issn).hasMatch()) << issn.toStdString();
        int sum = 0;
        for (int i = 0; i < 7; ++i)
            sum += issn.at(i).digitValue() * (8 - i);
        // Weights run from 8 down to 2. For 00280836 the sum is 82, 82 % 11 is 5, and 11 - 5 gives
        // the final 6. The outer % 11 turns 11 into 0 when the sum divides evenly. 0140525X sums
        // to 67, which leaves 1 and gives 10, written as X.
        const int check = (11 - sum % 11) % 11;
        EXPECT_EQ(issn.at(7), check == 10 ? QLatin1Char('X') : QChar(QLatin1Char('0' + check))) << issn.toStdString();
        // This also fails if two ISSNs share a title, since a title leads back to just one of
        // them.
        EXPECT_EQ(ZRPublicationsController::standardISSNForBundleTitle(it.value()), issn) << it.value().toStdString();
    }
}

// --- The preferred bundle

class PreferredBundle : public PublicationsLibrary {
protected:
    std::shared_ptr<ZRPublication> journal(const QString& title, const QDateTime& created)
    {
        auto made = container(-100, {{QStringLiteral("title"), title}});
        made->setCreated_at(created);
        // ASSERT can't be used in a function that returns a value, so a failed save is recorded
        // and the test goes on.
        EXPECT_TRUE(made->save());
        return made;
    }
    const QDateTime early = QDateTime(QDate(2020, 1, 1), QTime(9, 0), QTimeZone::utc());
    // Computed from early, which must stay declared above it: members are initialised in
    // declaration order.
    const QDateTime late = early.addDays(1);
};

// Which of two bundles is preferred, after each change the case makes.
struct PreferenceCase {
    const char* name;
    std::function<void(ZRPublication& first, ZRPublication& second)> change;
    int expected; // 0 first, 1 second
};

class Preference : public PreferredBundle, public ::testing::WithParamInterface<PreferenceCase> { };

TEST_P(Preference, FirstTestThatHoldsDecides)
{
    const auto first = journal(QStringLiteral("Acta One"), early);
    const auto second = journal(QStringLiteral("Acta Two"), late);
    // The change is made after both were saved and is not saved itself; the same objects then go
    // into the list.
    GetParam().change(*first, *second);
    const auto preferred = ZRPublicationsController::preferredBundleForMerge({first, second});
    ASSERT_TRUE(preferred);
    EXPECT_EQ(preferred->uuid(), (GetParam().expected == 0 ? first : second)->uuid());
}

// With no change the first, earlier bundle wins. The other rows expect the second, so the change
// itself has to overcome that default.
INSTANTIATE_TEST_SUITE_P(Bundles, Preference,
    ::testing::Values(PreferenceCase{"EqualOnesKeepTheEarlier", [](ZRPublication&, ZRPublication&) {}, 0},
        PreferenceCase{"PublisherWins",
            [](ZRPublication&, ZRPublication& second) { second.setPublisher(QStringLiteral("Elsevier")); }, 1},
        PreferenceCase{"AddressOutranksAnEarlierPublisher",
            [](ZRPublication& first, ZRPublication& second) {
                // Each bundle gets one advantage, so the result shows which of the two is tested
                // first: the address on the second beats the publisher on the first.
                first.setPublisher(QStringLiteral("Elsevier"));
                second.setUrl(QStringLiteral("https://acta.example.org"));
            },
            1},
        PreferenceCase{"HigherQuality", [](ZRPublication&, ZRPublication& second) { second.setQuality(20); }, 1},
        PreferenceCase{"Edited",
            [](ZRPublication&, ZRPublication& second) { second.setValue(1, QStringLiteral("marked_edited")); }, 1},
        PreferenceCase{"MorePublications",
            [](ZRPublication&, ZRPublication& second) { second.setPublication_count(4); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferredBundle, NoneOfAnEmptyList)
{
    EXPECT_FALSE(ZRPublicationsController::preferredBundleForMerge({}));
    const auto only = journal(QStringLiteral("Acta One"), early);
    // Compares pointers, so the very object passed in must come back, not an equal copy.
    EXPECT_EQ(ZRPublicationsController::preferredBundleForMerge({only}), only);
}

} // namespace
} // namespace zr::test::publications
