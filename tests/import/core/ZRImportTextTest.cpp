/*
 * Checks the text helpers an import begins with: picking an ISSN or ISBN out of a value, reading
 * partial numeric dates, decoding bytes of unknown encoding, normalizing line ends and reading a
 * file within a size bound. Most checks are tables of inputs and expected results, with the input
 * streamed into the failure message. Files are written below the test home directory and read
 * back. The two checks on memory run in a child process that caps its own address space and
 * answers by exit code, because a lowered limit would stay with the test program.
 */
#include "ZRFoundation/import/core/ZRImportText.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <optional>

namespace {

using namespace zr::import;

struct IdentifierCase {
    const char* text;
    const char* issn;
    const char* isbn;
};

TEST(ImportTextTest, FindsTheFirstISSNOrISBNOfAValue)
{
    // An ISBN loses its spaces and hyphens and a final x is raised, so 0 19 852663 x becomes
    // 019852663X. An ISSN keeps its hyphen, and of two the first in the text wins, whatever its
    // label says.
    const IdentifierCase cases[] = {
        {"0028-0836 (Print)", "0028-0836", ""},
        {"1476-4687 (Electronic) 0028-0836", "1476-4687", ""},
        {"ISSN 2049-366X", "2049-366X", ""},
        {"978-3-16-148410-0", "", "9783161484100"},
        {"ISBN 0-306-40615-2 (pbk.)", "", "0306406152"},
        {"0 19 852663 x", "", "019852663X"},
        {"Vol. 12, pp. 1-10", "", ""},
        {"", "", ""},
    };
    for (const IdentifierCase& entry : cases) {
        const QString text = QString::fromUtf8(entry.text);
        EXPECT_EQ(issnValue(text), QString::fromUtf8(entry.issn)) << entry.text;
        // The ISBN column counts only in rows without an ISSN; an empty isbn beside an ISSN claims
        // nothing.
        if (QString::fromUtf8(entry.issn).isEmpty()) {
            EXPECT_EQ(isbnValue(text), QString::fromUtf8(entry.isbn)) << entry.text;
        }
        // QString compares null and empty as equal, so the comparison above cannot tell them
        // apart. A value without an ISSN has to give a null string.
        EXPECT_EQ(issnValue(text).isNull(), QByteArray(entry.issn).isEmpty()) << entry.text;
    }
}

struct DateCase {
    const char* text;
    const char* format;
    qint64 year;
    qint64 month;
    qint64 day;
};

TEST(ImportTextTest, ReadsNumericDatesLenientlyPartByPart)
{
    constexpr qint64 unset = ZRComposedDate::undefinedComponent;
    // A part that cannot be read also drops the finer parts: in 2004/13/02 month 13 is out of
    // range, so the valid day 02 stays unset too. The year survives wherever the format puts it,
    // and a lone 2004 is a year even when the format starts with the month.
    const DateCase cases[] = {
        {"2004/05/17", "yyyy/MM/dd", 2004, 5, 17},
        {"2004/05", "yyyy/MM/dd", 2004, 5, unset},
        {"2004", "yyyy/MM/dd", 2004, unset, unset},
        {"2004/13/02", "yyyy/MM/dd", 2004, unset, unset},
        {"1999/12/31/Christmas", "yyyy/MM/dd", 1999, 12, 31},
        {"05/17/2004", "MM/dd/yyyy", 2004, 5, 17},
        {"2004", "MM/dd/yyyy", 2004, unset, unset},
        {"Spring/01/2004", "MM/dd/yyyy", 2004, unset, unset},
    };
    for (const DateCase& entry : cases) {
        const std::optional<ZRComposedDate> date
            = composedDateWithNumericFormat(QString::fromUtf8(entry.text), QString::fromUtf8(entry.format));
        ASSERT_TRUE(date.has_value()) << entry.text;
        EXPECT_EQ(date->year(), entry.year) << entry.text;
        EXPECT_EQ(date->month(), entry.month) << entry.text;
        EXPECT_EQ(date->day(), entry.day) << entry.text;
    }
    // Without a usable year there is no date at all, even if month and day could be read. Year
    // 0000 counts as unusable.
    for (const char* unreadable : {"", "In press", "/05/17", "0000/01/01"})
        EXPECT_FALSE(composedDateWithNumericFormat(QString::fromUtf8(unreadable), QStringLiteral("yyyy/MM/dd")))
            << unreadable;
}

TEST(ImportTextTest, DecodesDetectedCharsetsThenUTF8ThenASCII)
{
    const QString text = QStringLiteral("TY  - JOUR\nAU  - Müller, Jürgen\nTI  - Über die Größe von Straßen\nER  - \n");
    EXPECT_EQ(decodedText(text.toUtf8()), text);
    QByteArray withMark("\xEF\xBB\xBF");
    withMark.append(text.toUtf8());
    EXPECT_EQ(decodedText(withMark), text);
    // In Latin-1 the letter ü is the single byte 0xFC, which UTF-8 never uses, so this text has to
    // be recognized as something else.
    EXPECT_EQ(decodedText(text.toLatin1()), text);
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    EXPECT_EQ(decodedText(utf16.encode(text)), text);
    EXPECT_EQ(decodedText(QByteArray("TY  - GEN\n")), QStringLiteral("TY  - GEN\n"));
    // No bytes are a successful decoding to an empty text: an empty optional would not compare
    // equal here.
    EXPECT_EQ(decodedText(QByteArray()), QString());
}

TEST(ImportTextTest, ValidUTF8InAMostlyEnglishTextIsNotTakenForLatin1)
{
    // English words give the detector's Latin-1 statistics the upper hand
    // over a few valid UTF-8 letters, and a sample cut inside a character
    // made UTF-8 look broken.
    const QByteArray line("@article{smith2001, title = {On the theory of the distribution of the errors in "
                          "measurements}, author = {Smith, John and Jones, Mary}, journal = {Journal of the "
                          "Royal Statistical Society}, note = {Reprinted with corrections in the collected "
                          "papers of the author}}\n");
    // UTF-8 writes ü as the two bytes C3 BC. Read as Latin-1 they would become two characters and
    // the comparison of the texts below would fail.
    const QString accented = QStringLiteral("M\u00FCller, J\u00FCrgen\n");
    const QByteArray cutAtTheSample = line.repeated(400).left(64 * 1024 - 1);
    const QByteArray cases[] = {
        line.repeated(40) + accented.toUtf8(),
        cutAtTheSample + QStringLiteral("Fig.\u00A01 ").toUtf8() + accented.toUtf8(),
    };
    for (const QByteArray& bytes : cases) {
        QString encoding;
        const std::optional<QString> text = decodedText(bytes, &encoding);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, QString::fromUtf8(bytes));
        EXPECT_EQ(encoding, QStringLiteral("UTF-8"));
    }
}

TEST(ImportTextTest, AlmostASCIIBytesFallBackToWindows1252ThenLatin1)
{
    // One byte above ASCII in a long ASCII text leaves the detector unsure.
    const QByteArray ascii = QByteArray("@book{key, title = {Plain words}}\n").repeated(40);
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // The bytes 0x93, 0x94 and 0x80 are quotation marks and the euro sign in Windows-1252 but
    // control characters in Latin-1, so the second row fixes which fallback comes first. The
    // literal in the first row is split because a hex escape would swallow the e after DF as
    // another digit.
    const Case cases[] = {
        {ascii + "Stra\xDF" "e\n", QString::fromLatin1(ascii) + QStringLiteral("Stra\u00DFe\n")},
        {ascii + "\x93quoted\x94 \x80\n", QString::fromLatin1(ascii) + QStringLiteral("\u201Cquoted\u201D \u20AC\n")},
        // 0x81 is no Windows-1252 character: Latin-1 reads every byte.
        {ascii + "\x81\xE9\n", QString::fromLatin1(ascii) + QStringLiteral("\u0081\u00E9\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodedText(c.bytes), c.text) << c.bytes.right(12).toHex().toStdString();
}

TEST(ImportTextTest, NormalizesCRLFButKeepsLoneCarriageReturns)
{
    EXPECT_EQ(normalizedLineEnds(QStringLiteral("a\r\nb\r\n\r\nc")), QStringLiteral("a\nb\n\nc"));
    EXPECT_EQ(normalizedLineEnds(QStringLiteral("a\rb")), QStringLiteral("a\rb"));
    EXPECT_EQ(normalizedLineEnds(QStringLiteral("a\nb")), QStringLiteral("a\nb"));
}

TEST(ImportTextTest, ReadingAMissingFileIsAnError)
{
    ZRError error;
    EXPECT_FALSE(readTextFile(QDir(zr::test::testHomePath()).filePath(QStringLiteral("absent.ris")), &error));
    EXPECT_TRUE(bool(error));
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("absent.ris")));
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("present.ris"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TY  - JOUR\r\nER  - \r\n");
    file.close();
    // Reading leaves CRLF as it stands; normalizing line ends is a separate step.
    EXPECT_EQ(readTextFile(path, &error), QStringLiteral("TY  - JOUR\r\nER  - \r\n"));
}

// The process's address space in bytes, from its status file; 0 when it
// cannot be read.
qint64 addressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The label VmSize: is seven characters long; what follows is padding, a number in kB and
        // the unit, hence the trimming, the first field and the factor 1024.
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// Reads the file with far less address space left than the import's bound,
// far more than the file needs, and ends the process: 0 when it read the
// content.
[[noreturn]] void readWithLittleRoom(const QString& path, const QByteArray& content)
{
    const qint64 used = addressSpaceInUse();
    // The limit applies to the whole address space, so the 64 MiB of room (64 shifted by 20 bits,
    // 67108864 bytes) are added to what the process already uses.
    const rlim_t room = rlim_t(used + (64LL << 20));
    const rlimit limit{room, room};
    // Exit code 2 marks a failed setup, apart from 1 for a wrong result; the parent accepts
    // neither.
    if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
    ZRError error;
    const std::optional<QString> text = readTextFile(path, &error);
    std::_Exit(text && text->toUtf8() == content ? 0 : 1);
}

TEST(ImportTextTest, ReadingASmallFileTakesRoomForItsSizeNotForTheLargestImport)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("small.bib"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content = QByteArray("@book{key, title={A small file}}\n").repeated(64);
    file.write(content);
    file.close();
    // In this style the child starts the test program anew and runs this test again up to the
    // EXPECT_EXIT, so the file is also written there, before the limit is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readWithLittleRoom(path, content), ::testing::ExitedWithCode(0), "");
}

// Reads the file with far less address space left than the import's bound
// and ends the process: 0 when the reading was refused as too large.
[[noreturn]] void refuseWithLittleRoom(const QString& path)
{
    const qint64 used = addressSpaceInUse();
    const rlim_t room = rlim_t(used + (64LL << 20));
    const rlimit limit{room, room};
    if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
    ZRError error;
    const std::optional<QString> text = readTextFile(path, &error);
    // The code is compared as well, so that a failure for another reason, such as memory running
    // out, does not pass as the refusal.
    std::_Exit(!text && error.code() == 27 ? 0 : 1);
}

// A file above the import's bound of 256 MB is refused by its size, before
// anything of it is read: with far less room than the file, the refusal
// still comes, with its reason.
TEST(ImportTextTest, AFileAboveTheBoundIsRefusedUnread)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("huge.ris"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TY  - JOUR\n");
    // Sparse: the file takes no room on disk.
    ASSERT_TRUE(file.resize(maximumImportFileSize + 1));
    file.close();
    // One byte above the bound is the smallest size to be refused. The check makes sure that the
    // resize really took effect.
    ASSERT_EQ(QFileInfo(path).size(), maximumImportFileSize + 1);
    ZRError error;
    EXPECT_FALSE(readTextFile(path, &error));
    EXPECT_EQ(error.code(), 27);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("too large")))
        << error.debugDescription().toStdString();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(refuseWithLittleRoom(path), ::testing::ExitedWithCode(0), "");
}

} // namespace
