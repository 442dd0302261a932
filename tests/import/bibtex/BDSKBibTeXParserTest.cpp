/*
 * Feeds BibTeX text to BDSKBibTeXParser and checks the item maps it returns, the error it sets and
 * the problems it reports. The helpers read and readData gather these three results of one call in
 * a Reading, while the tests on file input, a stale error and threads call the parser directly.
 * Parsing runs in a separate program whose path the environment variable TOMELY_BTPARSE_HELPER can
 * replace; one test points it at broken scripts and has to unset it again, as the variable holds
 * for the whole process.
 */
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using zr::test::u;

// Items and error do not exclude each other: when one entry is faulty, the good ones are in items
// and error is set as well.
struct Reading {
    QList<QVariantMap> items;
    ZRError error;
    QList<ZRBibTeXProblem> problems;
};

// The default path is a name for reports and no file to open: it comes back as "Paste/Drag" in the
// file of each problem.
Reading readData(const QByteArray& data, const QString& path = ZRBibTeXPasteDragPath,
                 const QString& encoding = QStringLiteral("UTF-8"))
{
    Reading reading;
    ZRBibTeXProblemCollector problems;
    reading.items = BDSKBibTeXParser::itemsFromData(data, path, encoding, &reading.error, &problems);
    reading.problems = problems.problems();
    return reading;
}

// The text ends at its first NUL here, since QByteArray measures a plain C string; input that
// holds a NUL has to go to readData with its length.
Reading read(const char* text)
{
    return readData(QByteArray(text));
}

// Builds a whole expected item. Comparing complete maps also catches a field too many, which
// lookups of single fields would miss.
QVariantMap entry(std::initializer_list<std::pair<const char*, const char*>> fields)
{
    QVariantMap map;
    for (const auto& [name, value] : fields)
        map.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return map;
}

TEST(BDSKBibTeXParser, ReadsEntriesWithDecodedFields)
{
    // Names of fields and entry types come back in lower case, while the citekey keeps its case.
    // TeX markup is decoded: \emph becomes an <i> element, $\alpha$ the Greek letter and the tie
    // in "J.~Comp." a no-break space. The URL is the exception and keeps its backslash in "a\_b",
    // and the double hyphen of the pages stays too.
    const Reading reading = read(R"(@Article{Knuth:1984,
  Author = {Donald E. Knuth and M{\"u}ller, J{\"o}rg and {\'E}mile Borel},
  Title = {The \emph{Drosophila} Genome in $\alpha$-Space},
  Journal = {J.~Comp.},
  Pages = {97--111},
  URL = {http://example.org/a\_b},
  Note = {50\% of {DNA} \& more}
})");
    EXPECT_TRUE(reading.error.isNull()) << reading.error.debugDescription().toStdString();
    ASSERT_EQ(reading.items.size(), 1);
    EXPECT_EQ(reading.items[0], entry({{"entrytype", "article"}, {"citekey", "Knuth:1984"},
        {"author", "Donald E. Knuth and M\u00fcller, J\u00f6rg and \u00c9mile Borel"},
        {"title", "The <i>Drosophila</i> Genome in \u03b1-Space"}, {"journal", "J.\u00a0Comp."}, {"pages", "97--111"},
        {"url", "http://example.org/a\\_b"}, {"note", "50% of DNA & more"}}));
}

TEST(BDSKBibTeXParser, LineEndsOfEveryKindReadAlike)
{
    // One line break lies inside the title, so the test covers breaks within a value as well as
    // between fields and entries. Break and indent together read as one blank: "One\n Two" gives
    // "One Two".
    const QByteArray text("@book{b1,\n title = {One\n Two},\n year = 1999\n}\n@misc{m, note = {x}}\n");
    const Reading lf = readData(text);
    ASSERT_EQ(lf.items.size(), 2);
    EXPECT_EQ(lf.items[0].value(QStringLiteral("title")), QStringLiteral("One Two"));
    QByteArray crlf = text;
    crlf.replace("\n", "\r\n");
    QByteArray cr = text;
    cr.replace("\n", "\r");
    // The LF reading is the yardstick: its size and title were checked above, so equal lists here
    // cannot just be two empty ones.
    EXPECT_EQ(readData(crlf).items, lf.items);
    EXPECT_EQ(readData(cr).items, lf.items);
}

TEST(BDSKBibTeXParser, MonthMacrosStringsAndConcatenation)
{
    // The publisher joins a macro, a quoted string and a braced one. Each run of blanks shrinks to
    // one, so "Addison", three blanks and "Wesley,   Reading" give "Addison Wesley, Reading".
    const Reading reading = read(R"(@string{aw = "Addison"}
@preamble{"\newcommand{\noop}[1]{}"}
@book{a, month = jan, publisher = aw # "   " # {Wesley,   Reading}, year = 1984}
@book{b, month = {January}, month2 = dec})");
    EXPECT_TRUE(reading.error.isNull());
    EXPECT_TRUE(reading.problems.isEmpty());
    ASSERT_EQ(reading.items.size(), 3);
    // A preamble makes an item of its own with a single key and its TeX left undecoded; the
    // @string makes none. Four blocks of input thus give three items, with the books at 1 and 2.
    EXPECT_EQ(reading.items[0], (QVariantMap{{QStringLiteral("preamble"), QStringLiteral("\\newcommand{\\noop}[1]{}")}}));
    // Only the bare macro turns into a number: jan gives "1", but the braced {January} stays text.
    // The field name plays no part, as month2 = dec gives "12".
    EXPECT_EQ(reading.items[1].value(QStringLiteral("month")), QStringLiteral("1"));
    EXPECT_EQ(reading.items[1].value(QStringLiteral("publisher")), QStringLiteral("Addison Wesley, Reading"));
    EXPECT_EQ(reading.items[2].value(QStringLiteral("month")), QStringLiteral("January"));
    EXPECT_EQ(reading.items[2].value(QStringLiteral("month2")), QStringLiteral("12"));
}

TEST(BDSKBibTeXParser, EmptyValuesAndEmptyTitlesAreLeftOutQuietly)
{
    // The title and subtitle are not empty in the source, only once braces and \emph are taken
    // away. They are left out like the plainly empty note and abstract, so a caller finds no key
    // rather than an empty value.
    const Reading reading = read("@article{a, title = {{}}, subtitle = {\\emph{}}, note = {}, abstract = \"\", year = 2001}");
    EXPECT_TRUE(reading.error.isNull());
    ASSERT_EQ(reading.items.size(), 1);
    EXPECT_EQ(reading.items[0], entry({{"entrytype", "article"}, {"citekey", "a"}, {"year", "2001"}}));
}

TEST(BDSKBibTeXParser, PdfDirectoryComment)
{
    // Only the comment with pdfDirectory makes an item; "just words" leaves no trace. The value
    // loses its closing semicolon and its blanks, those inside the path included, hence "MyPapers"
    // below.
    const Reading reading = read("@comment{pdfDirectory: /Users/ann/My Papers/ ;}\n@comment{just words}\n@misc{m, note={n}}");
    EXPECT_TRUE(reading.error.isNull());
    ASSERT_EQ(reading.items.size(), 2);
    EXPECT_EQ(reading.items[0], entry({{"pdfdir", "/Users/ann/MyPapers/"}}));
    EXPECT_EQ(reading.items[1].value(QStringLiteral("citekey")), QStringLiteral("m"));
}

TEST(BDSKBibTeXParser, FaultyEntriesAreSkippedAndTheRestComesWithTheError)
{
    const Reading reading = read("@misc{first, note = {1}}\n@article{, title = {No key}}\n"
                                 "@article{broken, title = {x} junk junk}\n@misc{last, note = {2}}\n");
    ASSERT_FALSE(reading.error.isNull());
    EXPECT_EQ(reading.error.domain(), QStringLiteral("BDSKBibTeXParser"));
    EXPECT_EQ(reading.error.code(), 1);
    EXPECT_EQ(reading.error.localizedDescription(), QStringLiteral("Unable to parse string as BibTeX"));
    ASSERT_EQ(reading.items.size(), 2);
    EXPECT_EQ(reading.items[0].value(QStringLiteral("citekey")), QStringLiteral("first"));
    EXPECT_EQ(reading.items[1].value(QStringLiteral("citekey")), QStringLiteral("last"));
    // btparse reads an entry without key as a syntax error, and says where.
    ASSERT_GE(reading.problems.size(), 2);
    // The lines are those of the whole input, not counted from the start of the faulty entry.
    EXPECT_EQ(reading.problems[0].line, 2);
    EXPECT_TRUE(reading.problems[0].message.startsWith(u("syntax error: found \",\""))) << reading.problems[0].message.toStdString();
    EXPECT_EQ(reading.problems[0].file, u("Paste/Drag"));
    EXPECT_EQ(reading.problems[1].line, 3);
}

TEST(BDSKBibTeXParser, EmptyInputIsNoError)
{
    // The error goes in already set, to show that a call without fault clears it and does not just
    // leave it alone.
    ZRError error = ZRError(QStringLiteral("stale"), 9);
    EXPECT_TRUE(BDSKBibTeXParser::itemsFromData({}, ZRBibTeXPasteDragPath, QStringLiteral("UTF-8"), &error).isEmpty());
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(BDSKBibTeXParser::itemsFromString(QString(), &error).isEmpty());
}

TEST(BDSKBibTeXParser, ReadsLegacyEncodingsAndRefusesBytesThatDoNotFit)
{
    // These three bytes mean the same letters in Latin-1 and windows-1252, so one array serves
    // both readings.
    const QByteArray latin1("@misc{m, author = {J\xF6rg M\xFCller}, note = {caf\xE9}}");
    const Reading windows = readData(latin1, ZRBibTeXPasteDragPath, QStringLiteral("windows-1252"));
    EXPECT_TRUE(windows.error.isNull());
    ASSERT_EQ(windows.items.size(), 1);
    EXPECT_EQ(windows.items[0].value(QStringLiteral("author")), u("J\u00f6rg M\u00fcller"));

    // The same bytes are no UTF-8: the fields go, the entry stays, the error comes.
    const Reading utf8 = readData(latin1);
    EXPECT_FALSE(utf8.error.isNull());
    ASSERT_EQ(utf8.items.size(), 1);
    EXPECT_EQ(utf8.items[0], entry({{"entrytype", "misc"}, {"citekey", "m"}}));

    // The byte 8E is an e with acute accent in Mac Roman but another letter in windows-1252, so
    // this passes only if the encoding's name is honoured.
    const Reading mac = readData(QByteArray("@misc{m, note = {\x8E}}"), ZRBibTeXPasteDragPath, QStringLiteral("macintosh"));
    ASSERT_EQ(mac.items.size(), 1);
    EXPECT_EQ(mac.items[0].value(QStringLiteral("note")), u("\u00e9"));
}

TEST(BDSKBibTeXParser, ANulByteIsReportedAndReadAsABlank)
{
    // An array keeps its full size past the embedded NUL; the 1 taken off is the terminator that
    // the compiler adds.
    static const char text[] = "@misc{a, note = {x\0y}}\n@misc{b, note = {z}}";
    const Reading reading = readData(QByteArray(text, sizeof text - 1));
    EXPECT_FALSE(reading.error.isNull());
    ASSERT_EQ(reading.items.size(), 2);
    // The entry comes whole although the error is set: the NUL between x and y has become a blank.
    EXPECT_EQ(reading.items[0].value(QStringLiteral("note")), QStringLiteral("x y"));
    ASSERT_EQ(reading.problems.size(), 1);
    EXPECT_EQ(reading.problems[0].line, 1);
}

// btparse ends its process on an entry of a hundred and more fields (its
// stacks overflow): such an entry is read in parts, and the entries after it
// are read all the same, with the macros defined before it.
TEST(BDSKBibTeXParser, EntriesOfManyFieldsAreReadWholeAndTheirNeighboursToo)
{
    // The open and close strings vary the delimiters, as BibTeX allows parentheses in place of
    // braces around an entry.
    struct Case {
        const char* name;
        int fields;
        const char* open;
        const char* close;
    };
    const Case cases[] = {
        {"150 fields", 150, "{", "}"},
        {"500 fields", 500, "{", "}"},
        {"in parentheses, a comma at the end", 300, "(", ",\n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text("@string{pub = {Gnu Press}}\n");
        for (int i = 1; i <= 3; ++i)
            text += "@misc{before" + QByteArray::number(i) + ", publisher = pub}\n";
        text += QByteArray("@book") + c.open + "wide";
        // Each field brings its own leading comma, and every tenth starts a new line. With 150
        // fields the entry holds 15 line breaks, which makes a wrong line count after it show up.
        for (int i = 0; i < c.fields; ++i)
            text += (i % 10 == 0 ? ",\n  f" : ", f") + QByteArray::number(i) + " = {v" + QByteArray::number(i) + "}";
        text += QByteArray(c.close) + "\n@string{late = {Late}}\n";
        for (int i = 1; i <= 3; ++i)
            text += "@misc{after" + QByteArray::number(i) + ",\n publisher = pub # { } # late}\n";
        const int badLine = int(text.count('\n')) + 1;
        text += "@misc{bad";
        const Reading reading = readData(text);
        ASSERT_EQ(reading.items.size(), 7);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(reading.items[i].value(QStringLiteral("citekey")), QStringLiteral("before%1").arg(i + 1));
            EXPECT_EQ(reading.items[i].value(QStringLiteral("publisher")), QStringLiteral("Gnu Press"));
            // The wide entry is item 3, so the later ones start at 4. Their publisher joins a
            // macro defined before the wide entry with one defined after it; both have to be known
            // for "Gnu Press Late".
            EXPECT_EQ(reading.items[i + 4].value(QStringLiteral("citekey")), QStringLiteral("after%1").arg(i + 1));
            EXPECT_EQ(reading.items[i + 4].value(QStringLiteral("publisher")), QStringLiteral("Gnu Press Late"));
        }
        const QVariantMap& wide = reading.items[3];
        EXPECT_EQ(wide.value(QStringLiteral("citekey")), QStringLiteral("wide"));
        EXPECT_EQ(wide.value(QStringLiteral("entrytype")), QStringLiteral("book"));
        // The two extra keys are entrytype and citekey: 150 fields give 152.
        EXPECT_EQ(wide.size(), c.fields + 2);
        for (int i = 0; i < c.fields; ++i)
            ASSERT_EQ(wide.value(QStringLiteral("f%1").arg(i)), QStringLiteral("v%1").arg(i)) << i;
        // Only the unfinished entry at the end is reported, at its own line.
        ASSERT_FALSE(reading.problems.isEmpty());
        for (const ZRBibTeXProblem& problem : reading.problems)
            EXPECT_EQ(problem.line, badLine) << problem.message.toStdString();
    }
    // And the next reading starts afresh.
    EXPECT_EQ(read("@misc{again, note = {y}}").items.size(), 1);
}

TEST(BDSKBibTeXParser, StringDefinitionsOfManyMacrosAreAllDefined)
{
    // The last entry uses the first and the last of the 200 macros, so a definition cut short at
    // either end would show.
    QByteArray text("@misc{first, note = {1}}\n@string{");
    for (int i = 0; i < 200; ++i)
        text += (i ? ",\n m" : "m") + QByteArray::number(i) + " = {text " + QByteArray::number(i) + "}";
    text += "}\n@misc{last, note = m0 # { } # m199}\n";
    const Reading reading = readData(text);
    EXPECT_TRUE(reading.error.isNull()) << reading.error.debugDescription().toStdString();
    EXPECT_TRUE(reading.problems.isEmpty());
    ASSERT_EQ(reading.items.size(), 2);
    EXPECT_EQ(reading.items[1].value(QStringLiteral("note")), QStringLiteral("text 0 text 199"));
}

// An entry of more fields than the reader splits is not read; it is named,
// and the entries after it are read.
TEST(BDSKBibTeXParser, AnEntryBtparseGivesUpOnIsNamedAndTheRestIsRead)
{
    QByteArray text;
    for (int i = 1; i <= 3; ++i)
        text += "@misc{before" + QByteArray::number(i) + ", note = {b}}\n";
    text += "@misc{huge";
    for (int i = 0; i < 10'001; ++i)
        text += ", f" + QByteArray::number(i) + " = {v}";
    text += "}\n";
    for (int i = 1; i <= 3; ++i)
        text += "\n@misc{after" + QByteArray::number(i) + ", note = {a}}";
    const Reading reading = readData(text);
    ASSERT_FALSE(reading.error.isNull());
    EXPECT_EQ(reading.error.code(), 1);
    QStringList keys;
    for (const QVariantMap& item : reading.items)
        keys.append(item.value(QStringLiteral("citekey")).toString());
    EXPECT_EQ(keys, (QStringList{u("before1"), u("before2"), u("before3"), u("after1"), u("after2"), u("after3")}));
    ASSERT_EQ(reading.problems.size(), 1);
    EXPECT_EQ(reading.problems[0].message, u("Unable to read the entry huge (skipped entry)"));
    EXPECT_EQ(reading.problems[0].line, 4);
}

// The reading program stands in for btparse: when it is missing, hangs,
// writes what is no record or dies, the reading answers the error at once,
// never waits for it without end.
TEST(BDSKBibTeXParser, ABrokenReadingProgramEndsTheReadingWithAnError)
{
    struct Case {
        const char* name;
        const char* script; // null: no program at that path
        const char* message;
    };
    const Case cases[] = {
        {"missing", nullptr, "Unable to start the BibTeX reader"},
        {"hangs", "exec sleep 100", "Unable to read the BibTeX input to its end"},
        {"writes no records", "echo not records", "Unable to read the BibTeX input to its end"},
        {"dies", "kill -SEGV $$", "Unable to read the BibTeX input to its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blanks in the case name become hyphens, as in "reader-writes-no-records". For the
        // missing program nothing is written, so the path leads nowhere.
        const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("reader-%1").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
        if (c.script) {
            QFile program(path);
            ASSERT_TRUE(program.open(QIODevice::WriteOnly));
            // With exec in the script, sleep takes the place of the shell; ending the started
            // process then ends the sleep too, with no child left to hold the output open.
            program.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
            program.close();
            program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("TOMELY_BTPARSE_HELPER", QFile::encodeName(path));
        const auto started = std::chrono::steady_clock::now();
        const Reading reading = read("@misc{a, note = {1}}");
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // Unset before the first check: a failing ASSERT leaves the test at once, and later tests
        // would still start the broken program.
        qunsetenv("TOMELY_BTPARSE_HELPER");
        EXPECT_TRUE(reading.items.isEmpty());
        EXPECT_FALSE(reading.error.isNull());
        ASSERT_FALSE(reading.problems.isEmpty());
        EXPECT_EQ(reading.problems.constLast().message, QString::fromLatin1(c.message));
        // The hanging script sleeps for 100 seconds, so a reading that waited for its end would
        // miss this limit.
        EXPECT_LT(elapsed, std::chrono::seconds(60));
    }
    EXPECT_EQ(read("@misc{again, note = {y}}").items.size(), 1);
}

TEST(BDSKBibTeXParser, FilesNameThemselvesInReports)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("library.bib"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("@misc{a, note = {1}}\r\n\r\n@misc{\r\n, note = {2}}\r\n");
    file.close();
    ZRError error;
    ZRBibTeXProblemCollector problems;
    const QList<QVariantMap> items = BDSKBibTeXParser::itemsFromFilePath(path, QStringLiteral("UTF-8"), &error, &problems);
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(error.isNull());
    ASSERT_EQ(problems.problems().size(), 1);
    EXPECT_EQ(problems.problems()[0].file, path);
    EXPECT_EQ(problems.problems()[0].line, 4);
    // The error still holds the fault of the reading before, so this also shows that a missing
    // file gives no items and clears it.
    EXPECT_TRUE(BDSKBibTeXParser::itemsFromFilePath(path + QStringLiteral(".missing"), QStringLiteral("UTF-8"), &error).isEmpty());
    EXPECT_TRUE(error.isNull());
}

TEST(BDSKBibTeXParser, ReadingsFromManyThreadsEachGetTheirOwnEntries)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    // All threads define the same macro s, each with its own value. A definition that leaked from
    // one reading into another would put a foreign value in note.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 5; ++i) {
                const QString key = QStringLiteral("k%1x%2").arg(t).arg(i);
                ZRError error;
                const auto items = BDSKBibTeXParser::itemsFromString(
                    QStringLiteral("@string{s = {v%1}}\n@misc{%2, note = s}").arg(t).arg(key), &error);
                // The size is tested first, so that items[0] is not touched in an empty list.
                // Misses are only counted here and checked once all threads are joined.
                if (items.size() != 1 || items[0].value(QStringLiteral("citekey")) != key
                    || items[0].value(QStringLiteral("note")) != QStringLiteral("v%1").arg(t))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
