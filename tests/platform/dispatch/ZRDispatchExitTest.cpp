#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <ostream>
#include <string>

namespace {

struct ExitCase {
    const char* mode;
    int runs;
};

void PrintTo(const ExitCase& value, std::ostream* out)
{
    *out << value.mode;
}

// The helper ends its process in the way each case names; it checks from inside
// that no block ran while its statics were being destroyed and that exit did
// not wait for the block that called it. A hang shows as a helper that never
// ends.
class DispatchExit : public ::testing::TestWithParam<ExitCase> { };

TEST_P(DispatchExit, EndsTheProcessCleanly)
{
    for (int run = 0; run < GetParam().runs; ++run) {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(QStringLiteral(ZR_DISPATCH_EXIT_HELPER), {QString::fromLatin1(GetParam().mode)});
        ASSERT_TRUE(helper.waitForFinished(20000)) << "run " << run << " did not end";
        ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit) << "run " << run;
        ASSERT_EQ(helper.exitCode(), 0) << "run " << run << ": " << helper.readAll().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, DispatchExit,
    ::testing::Values(
        // A block due after main() returned never starts.
        ExitCase{"late-block", 3},
        // A block running when main() returns ends before any static goes, even
        // one made after the global queues.
        ExitCase{"running-block", 3},
        // A block that never ends holds up the exit only for a while.
        ExitCase{"stuck-block", 1},
        // A block that calls exit() itself is not waited for.
        ExitCase{"exit-in-block", 3}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.mode; *c; ++c) {
            if (*c != '-')
                name += *c;
        }
        return name;
    });

} // namespace
