/*
 * Covers the small text helpers: content and number checks, letter codes, substrings, version
 * comparison, UTF-8, case folding, quotes and UUIDs. Several tests turn on the difference between
 * a null and an empty QString, which compare equal with == and so need isNull. The UUID tests look
 * at form, uniqueness, time order and behaviour across fork. Two tests touch state of the whole
 * process, the default locale and a child process, and each has to tidy up after itself.
 */
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/UUID.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(HasContent, AnswersByLengthOrCount)
{
    EXPECT_FALSE(zr::hasContent(QString()));
    // Empty but not null, unlike the line before; both lack content.
    EXPECT_FALSE(zr::hasContent(QString(QLatin1String(""))));
    // Length alone counts, so a single blank is content. In the same way a container with one null
    // or empty element has content.
    EXPECT_TRUE(zr::hasContent(QStringLiteral(" ")));
    EXPECT_FALSE(zr::hasContent(QByteArray()));
    EXPECT_TRUE(zr::hasContent(QByteArray("x")));
    EXPECT_FALSE(zr::hasContent(QVariantList()));
    EXPECT_TRUE(zr::hasContent(QVariantList{QVariant()}));
    EXPECT_FALSE(zr::hasContent(QVariantMap()));
    EXPECT_TRUE(zr::hasContent(QVariantMap{{QStringLiteral("k"), 1}}));
    EXPECT_FALSE(zr::hasContent(QSet<QString>()));
    EXPECT_TRUE(zr::hasContent(QSet<int>{1}));
    EXPECT_TRUE(zr::hasContent(QStringList{QString()}));
}

struct ContentCase {
    const char* what;
    QVariant value;
    bool content;
};

void PrintTo(const ContentCase& c, std::ostream* os)
{
    zr::test::printLabel(c.what, os);
}

class HasContentOfValue : public testing::TestWithParam<ContentCase> { };

TEST_P(HasContentOfValue, LooksInsideTheVariant)
{
    // A variant is judged by the text, data or container it holds. Zero and false are values that
    // are present, so they count as content; a missing value and the null marker do not.
    EXPECT_EQ(zr::hasContent(GetParam().value), GetParam().content) << GetParam().what;
    // Run over the same rows, so the two functions cannot drift apart for one kind of value.
    EXPECT_EQ(zr::isBlank(GetParam().value), !GetParam().content) << GetParam().what;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, HasContentOfValue, testing::Values(
    ContentCase {"missing", QVariant(), false},
    ContentCase {"null marker", QVariant::fromValue(nullptr), false},
    ContentCase {"empty text", QVariant(QString()), false},
    ContentCase {"text", QVariant(QStringLiteral("a")), true},
    ContentCase {"empty data", QVariant(QByteArray()), false},
    ContentCase {"empty list", QVariant(QVariantList()), false},
    ContentCase {"list", QVariant(QVariantList {1}), true},
    ContentCase {"empty text list", QVariant(QStringList()), false},
    ContentCase {"empty map", QVariant(QVariantMap()), false},
    ContentCase {"map", QVariant(QVariantMap {{QStringLiteral("a"), 1}}), true},
    ContentCase {"empty hash", QVariant(QVariantHash()), false},
    ContentCase {"empty list of numbers", QVariant::fromValue(QList<int>()), false},
    ContentCase {"list of numbers", QVariant::fromValue(QList<int> {1, 2}), true},
    ContentCase {"zero", QVariant(0), true},
    ContentCase {"false", QVariant(false), true},
    ContentCase {"date", QVariant(QDateTime::currentDateTimeUtc()), true}));
// clang-format on

TEST(IsBlank, IsTheNegationForTexts)
{
    EXPECT_TRUE(zr::isBlank(QString()));
    EXPECT_FALSE(zr::isBlank(QStringLiteral(" ")));
}

TEST(IsNumber, AcceptsOnlyDigitsAroundWhiteSpace)
{
    EXPECT_TRUE(zr::isNumber(QStringLiteral("0123")));
    EXPECT_TRUE(zr::isNumber(QStringLiteral("  42\n")));
    EXPECT_TRUE(zr::isNumber(QStringLiteral("\u0661\u0662"))); // Arabic-Indic digits are decimal digits too
    // An empty text, or one of white space only, passes since it has no character that is not a
    // digit. A null text does not, so callers that need at least one digit have to check for that
    // first.
    EXPECT_TRUE(zr::isNumber(QLatin1String("")));
    EXPECT_TRUE(zr::isNumber(QStringLiteral("   ")));
    EXPECT_FALSE(zr::isNumber(QString()));
    // White space is ignored only at the ends, not between digits.
    EXPECT_FALSE(zr::isNumber(QStringLiteral("4 2")));
    EXPECT_FALSE(zr::isNumber(QStringLiteral("-1")));
    EXPECT_FALSE(zr::isNumber(QStringLiteral("1.5")));
    EXPECT_FALSE(zr::isNumber(QStringLiteral("12a")));
}

TEST(LowercaseCodeWithInteger, IsBijectiveBase26)
{
    // There is no digit for zero; letters count from 1 to 26. So 52 = 1*26 + 26 is "az", 53 = 2*26
    // + 1 is "ba", and 703 = 26*26 + 26 + 1 is the first code with three letters. Zero and
    // negative numbers give an empty code.
    const std::vector<std::pair<qint64, const char*>> cases{{0, ""}, {-3, ""}, {1, "a"}, {2, "b"}, {26, "z"},
        {27, "aa"}, {28, "ab"}, {52, "az"}, {53, "ba"}, {702, "zz"}, {703, "aaa"}, {18278, "zzz"}, {18279, "aaaa"}};
    for (const auto& [number, code] : cases)
        EXPECT_EQ(zr::lowercaseCodeWithInteger(number), QString::fromLatin1(code)) << number;
}

TEST(SubstringFromString, AnswersTheRestAfterTheFirstOccurrence)
{
    const QString text = QStringLiteral("doi:10.1000/182:x");
    EXPECT_EQ(zr::substringFromString(text, QStringLiteral(":")), QStringLiteral("10.1000/182:x"));
    EXPECT_EQ(zr::substringFromString(text, QStringLiteral("doi:")), QStringLiteral("10.1000/182:x"));
    // Without a match the whole text comes back, not null.
    EXPECT_EQ(zr::substringFromString(text, QStringLiteral("pmid")), text);
    // Null has two sources: a match that ends the text, so that nothing is left, and an empty
    // search text.
    EXPECT_TRUE(zr::substringFromString(text, QStringLiteral(":x")).isNull());
    EXPECT_TRUE(zr::substringFromString(text, QString()).isNull());
}

TEST(IsNewerVersionThan, ComparesNumbersByValue)
{
    // Runs of digits compare as numbers, so 1.10 is newer than 1.9 and 3.01.0 equals 3.1.0. The
    // last row is too large for 64 bits, so the comparison cannot rest on converting to an integer
    // type. Equal versions are not newer.
    const std::vector<std::tuple<const char*, const char*, bool>> cases{{"1.10", "1.9", true}, {"1.9", "1.10", false},
        {"2.0.1", "2.0", true}, {"2.0", "2.0.1", false}, {"2.0", "2.0", false}, {"3.1.0", "3.01.0", false},
        {"1.0b10", "1.0b2", true}, {"10", "9", true}, {"1.2.3", "1.2.3a", false},
        {"100000000000000000000", "99999999999999999999", true}};
    for (const auto& [version, other, newer] : cases)
        EXPECT_EQ(zr::isNewerVersionThan(QString::fromLatin1(version), QString::fromLatin1(other)), newer)
            << version << " vs " << other;
}

TEST(UTF8, EncodesAndRejectsInvalidBytes)
{
    const QString text = QStringLiteral("Zoë \U0001F600");
    // The emoji lies outside the basic plane: two UTF-16 units in the QString, four bytes in
    // UTF-8.
    EXPECT_EQ(zr::UTF8EncodedData(text), QByteArray("Zo\xC3\xAB \xF0\x9F\x98\x80"));
    EXPECT_EQ(zr::stringWithUTF8EncodedData(zr::UTF8EncodedData(text)), text);
    // A Latin-1 byte and a four-byte sequence cut short both give null instead of replacement
    // characters.
    EXPECT_TRUE(zr::stringWithUTF8EncodedData(QByteArray("Zo\xEB")).isNull());
    EXPECT_TRUE(zr::stringWithUTF8EncodedData(QByteArray("\xF0\x9F\x98")).isNull());
    const QString empty = zr::stringWithUTF8EncodedData(QByteArray());
    // Empty input is valid, so its result must be told apart from the null that reports bad bytes.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
}

TEST(CaseInsensitiveContains, FoldsCaseByTheLocale)
{
    const QLocale english(QLocale::English);
    EXPECT_TRUE(
        zr::zr_caseInsensitiveContainsString(QStringLiteral("Journal of BIOLOGY"), QStringLiteral("biology"), english));
    // Folding may change the length: "ß" matches "SS". Accents are kept, so "resume" does not find
    // "résumé".
    EXPECT_TRUE(zr::zr_caseInsensitiveContainsString(QStringLiteral("STRASSE"), QStringLiteral("straße"), english));
    EXPECT_FALSE(zr::zr_caseInsensitiveContainsString(QStringLiteral("resume"), QStringLiteral("résumé"), english));
    // An empty search text is found nowhere, unlike with QString::contains.
    EXPECT_FALSE(zr::zr_caseInsensitiveContainsString(QStringLiteral("abc"), QString(), english));
    EXPECT_FALSE(zr::zr_caseInsensitiveContainsString(QString(), QStringLiteral("a"), english));
    // In Turkish, I pairs with dotless ı, and İ with i.
    const QLocale turkish(QLocale::Turkish);
    EXPECT_TRUE(zr::zr_caseInsensitiveContainsString(QStringLiteral("ISPARTA"), QStringLiteral("ısparta"), turkish));
    EXPECT_FALSE(zr::zr_caseInsensitiveContainsString(QStringLiteral("ISPARTA"), QStringLiteral("isparta"), turkish));
    EXPECT_TRUE(zr::zr_caseInsensitiveContainsString(QStringLiteral("İZMİR"), QStringLiteral("izmir"), turkish));
    EXPECT_TRUE(zr::zr_caseInsensitiveContainsString(QStringLiteral("ISPARTA"), QStringLiteral("isparta"), english));
}

TEST(CaseInsensitiveContains, CurrentLocaleVariantUsesTheDefaultLocale)
{
    // A default-constructed QLocale is a copy of the current default, kept to be put back.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Turkish));
    const bool turkishResult
        = zr::zr_localizedCaseInsensitiveContainsString(QStringLiteral("ISPARTA"), QStringLiteral("isparta"));
    QLocale::setDefault(QLocale(QLocale::English));
    const bool englishResult
        = zr::zr_localizedCaseInsensitiveContainsString(QStringLiteral("ISPARTA"), QStringLiteral("isparta"));
    // Restored before the results are checked, so later tests do not run under a changed locale.
    QLocale::setDefault(saved);
    EXPECT_FALSE(turkishResult);
    EXPECT_TRUE(englishResult);
}

TEST(UUID, IsUpperCaseAndFresh)
{
    // The fixed 4 is the version for random UUIDs, and 8, 9, A or B carries the variant bits.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    // Enough to run through several of a thread's blocks of random bytes.
    constexpr int count = 2000;
    QSet<QString> seen;
    for (int i = 0; i < count; ++i) {
        const QString id = zr::uuid();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        EXPECT_TRUE(zr::isUUID(id));
        seen.insert(id);
    }
    // A set drops duplicates, so it reaches the full count only if no UUID came twice.
    EXPECT_EQ(seen.size(), count);
}

TEST(UUID, TimeOrderedUUIDsSortAsTheyWereMadeAndCarryTheirMillisecond)
{
    // Same form as for random UUIDs, but with version 7, whose leading digits hold the time.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-7[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    // Taken before the first UUID and, as "after", behind the last, to bound the times they carry.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // More than the 4,096 a millisecond's counter holds, so some run into
    // the next millisecond's, and over several milliseconds.
    constexpr int count = 20000;
    QStringList made;
    made.reserve(count);
    for (int i = 0; i < count; ++i)
        made.append(zr::timeOrderedUUID());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    for (qsizetype i = 0; i < made.size(); ++i) {
        ASSERT_TRUE(form.match(made.at(i)).hasMatch()) << made.at(i).toStdString();
        // Plain text order works because the digits have one case and a fixed width, with dashes
        // in the same places. Strictly less also rules out duplicates.
        if (i > 0)
            ASSERT_LT(made.at(i - 1), made.at(i)) << i;
    }
    // The first 48 bits are the millisecond it was made in (borrowed ones
    // reach at most a few past the last).
    const auto millisecondOf = [](const QString& id) { return QString(id).remove(u'-').left(12).toLongLong(nullptr, 16); };
    EXPECT_GE(millisecondOf(made.first()), before);
    EXPECT_LE(millisecondOf(made.first()), after);
    // 20000 / 4096 is 4 in whole numbers, so the last UUID may carry a time up to 5 ms past the
    // end.
    EXPECT_LE(millisecondOf(made.last()), after + count / 4096 + 1);
    // Two made in one millisecond differ in their random part too.
    EXPECT_NE(made.at(0).right(12), made.at(1).right(12));
}

TEST(UUID, AForkedChildMakesOtherUUIDsThanItsParent)
{
    // The parent has random bytes waiting when it forks.
    (void)zr::uuid();
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child would repeat the parent's next UUID if it went on using the random bytes it
        // inherited.
        const QByteArray id = zr::uuid().toLatin1();
        const bool written = write(channel[1], id.constData(), size_t(id.size())) == id.size();
        // Leaves at once, so the child does not run the rest of the test or the parent's exit
        // handlers and buffered output. The exit code tells the parent whether the write was
        // complete.
        _exit(written ? 0 : 1);
    }
    // With the parent's writing end open, read would wait forever if the child ended without
    // writing.
    close(channel[1]);
    const QString parents = zr::uuid();
    char buffer[64] = {};
    const ssize_t got = read(channel[0], buffer, sizeof buffer);
    close(channel[0]);
    int status = 0;
    // Collects the child so that it does not stay behind as a zombie.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // 32 hexadecimal digits and 4 dashes.
    ASSERT_EQ(got, 36);
    const QString childs = QString::fromLatin1(buffer, 36);
    EXPECT_TRUE(zr::isUUID(childs));
    EXPECT_NE(childs, parents);
}

TEST(UUID, IsUUIDChecksTheForm)
{
    // Only the form counts: either case is accepted, and version and variant digits are not
    // checked.
    EXPECT_TRUE(zr::isUUID(QStringLiteral("12345678-9abc-def0-1234-56789ABCDEF0")));
    EXPECT_FALSE(zr::isUUID(QStringLiteral("12345678-9abc-def0-1234-56789ABCDEF")));
    EXPECT_FALSE(zr::isUUID(QStringLiteral("12345678-9abc-def0-1234-56789ABCDEFG")));
    // Still 36 characters, but with the first dash one place too late; the next row but one has
    // the length right with braces at the ends. Length alone is therefore not enough.
    EXPECT_FALSE(zr::isUUID(QStringLiteral("123456789-abc-def0-1234-56789ABCDEF0")));
    EXPECT_FALSE(zr::isUUID(QStringLiteral("{2345678-9abc-def0-1234-56789ABCDEF}")));
    EXPECT_FALSE(zr::isUUID(QString()));
}

} // namespace

TEST(UnquotedString, TakesOffOnePairOfEnclosingQuotes)
{
    // Only one pair goes, so doubled quotes keep the inner pair. A lone quote stays, as one
    // character cannot both open and close, while two quotes leave an empty text.
    const std::pair<const char*, const char*> cases[] = {{"\"a b\"", "a b"}, {"\"\"x\"\"", "\"x\""}, {"\"a", "\"a"},
        {"a\"", "a\""}, {"\"", "\""}, {"\"\"", ""}, {"plain", "plain"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(zr::unquotedString(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}
