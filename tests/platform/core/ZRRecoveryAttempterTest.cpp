/*
 * Checks that recovery options attached to an error survive copying that error, and that picking
 * one by index or by title runs its handler and returns the handler's answer.
 */
#include "platform/core/ZRRecoveryAttempter.h"

#include <gtest/gtest.h>

TEST(RecoveryAttempter, AnErrorCarriesItsOptionsAndRunsThePickedOne)
{
    int retries = 0;
    auto attempter = std::make_shared<ZRRecoveryAttempter>();
    attempter->addOption(QStringLiteral("Retry"), [&] {
        ++retries;
        return true;
    });
    attempter->addOption(QStringLiteral("Cancel"), [] { return false; });
    attempter->addOKOption();
    // The blank title adds no fourth entry: the list compared below ends at the single "OK".
    attempter->addOKOptionWithTitle(QStringLiteral("  "));

    ZRError error(QStringLiteral("domain"), 1);
    EXPECT_EQ(ZRRecoveryAttempter::ofError(error), nullptr);
    ZRRecoveryAttempter::attach(error, attempter);
    const ZRError copy = error;
    const auto carried = ZRRecoveryAttempter::ofError(copy);
    ASSERT_EQ(carried, attempter);
    const QStringList titles{QStringLiteral("Retry"), QStringLiteral("Cancel"), QStringLiteral("OK")};
    EXPECT_EQ(copy.userInfo().value(ZRRecoveryAttempter::optionTitlesErrorKey).toStringList(), titles);
    EXPECT_EQ(carried->titles(), titles);

    EXPECT_TRUE(carried->attemptRecovery(0));
    EXPECT_TRUE(carried->attemptRecoveryWithTitle(QStringLiteral("Retry")));
    EXPECT_FALSE(carried->attemptRecoveryWithTitle(QStringLiteral("Cancel")));
    EXPECT_FALSE(carried->attemptRecovery(2)) << "OK recovers nothing";
    // With three options, 3 is one past the end and -1 lies before the start; both answer false.
    EXPECT_FALSE(carried->attemptRecovery(3));
    EXPECT_FALSE(carried->attemptRecovery(-1));
    EXPECT_FALSE(carried->attemptRecoveryWithTitle(QStringLiteral("Sign In")));
    // Index 0 and the title "Retry" each ran the handler once: 0 + 1 + 1 = 2.
    EXPECT_EQ(retries, 2) << "one run per pick";
}
