/*
 * Works the library window's table as a user and as other programs would: header clicks, menus,
 * keys, drags, the clipboard and addresses opened from the desktop. The fixture fills a library
 * with twenty publications whose expected order can be worked out, and the tests compare what is
 * on screen with that library. The evidence comes from separate programs, such as sqlite3 on the
 * database, tesseract on screenshots and an accessibility reader on the cells. Those programs may
 * need answers from this process, so the helpers keep the main loop running while they wait. Most
 * steps send input, wait for a state, let the window draw and then take a picture.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"
#include "ZRFoundation/views/preview/ZRPreviewController.h"
#include "ZRFoundation/views/preview/ZRPreviewWindow.h"
#include "library_window/ZRLibraryWindowBus.h"
#include "tests/ui_e2e/LibraryWindowPicking.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zr::test::u;

namespace {

// Runs a program while the main loop goes on, so that this process can answer
// what the program asks of it (the clipboard, the accessibility bus, the
// session bus); its standard output, and its exit code (-1 when it crashed or
// did not end).
QByteArray tableRun(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
    std::chrono::milliseconds limit = 60s, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    // A local object, so the program cannot outlive the call: the paths below end it before they
    // return.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        // The exit code is optional, so each write to it is guarded. Not starting within 10 s
        // counts as -1 with no output.
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    // The result is not used, since the state asked for next tells the same: still running means
    // that the limit was reached.
    zr::test::runMainLoopUntil([&] { return process.state() == QProcess::NotRunning; }, limit);
    bool ended = true;
    // waitForFinished after the kill collects the process before its object goes. What it had
    // written until then is still returned, with -1 as the code.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        ended = false;
    }
    // QProcess's exit code means something only after a normal exit, so the status is asked first.
    // A program that refuses its input with 1 gives 1; one that crashed or was killed gives -1.
    if (exitCode)
        *exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// The table as a screen reader reads it: the column headers, then the cells
// of each row; kept in the artifact folder under the name, with what the
// reader said on its error output. A read the table's own change cut short
// (the reader met a cell that had gone) is tried again, three times at most.
QList<QStringList> accessibleTable(const QString& accessibleName, const QString& record)
{
    // Replaced on each attempt, while the error output below is added up, so the record tells why
    // earlier attempts failed.
    QString out;
    QString said;
    bool read = false;
    for (int attempt = 0; attempt < 3 && !read; ++attempt) {
        QProcess reader;
        reader.start(u("/usr/bin/python3"),
            {u(TOMELY_ATSPI_TABLE_READER), QString::number(QCoreApplication::applicationPid()), accessibleName});
        // A reader that cannot be started is not tried again; the result is then empty.
        if (!reader.waitForStarted(10000))
            break;
        // The cells are asked of this very process, so a blocking wait would leave the reader
        // without answers.
        zr::test::runMainLoopUntil([&] { return reader.state() == QProcess::NotRunning; }, 60s);
        if (reader.state() != QProcess::NotRunning) {
            reader.kill();
            reader.waitForFinished();
        }
        out = QString::fromUtf8(reader.readAllStandardOutput());
        said += QString::fromUtf8(reader.readAllStandardError());
        read = reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0;
        // Gives a table that was changing half a second to settle before the next attempt.
        if (!read)
            zr::test::runMainLoopFor(500ms);
    }
    // Written for failed reads too, which is when it is most needed.
    QFile kept(zr::e2e::artifactFolder() + u("/%1.txt").arg(record));
    if (kept.open(QIODevice::WriteOnly))
        kept.write((out + said).toUtf8());
    QList<QStringList> rows;
    // Empty lines are dropped but empty cells are kept: without its empty Authors cell, a row's
    // Year would move one column to the left.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char('\t'));
    // Lines from a read that failed may be incomplete, so they are not handed on. Callers take an
    // empty list to mean that the table could not be read.
    return read ? rows : QList<QStringList>{};
}

// The cells of one column over the publication rows, as read; a group row
// carries its title in every cell, so its title cell equals its year cell.
QStringList readColumn(const QList<QStringList>& table, const QString& header)
{
    if (table.isEmpty())
        return {};
    const qsizetype column = table.first().indexOf(header);
    const qsizetype title = table.first().indexOf(u("Title"));
    const qsizetype year = table.first().indexOf(u("Year"));
    // A missing header comes back as a one-item list holding a message, so a failed comparison
    // prints what was there instead of just an empty list.
    if (column < 0 || title < 0 || year < 0)
        return {u("no column %1 in: %2").arg(header, table.first().join(u(" | ")))};
    QStringList cells;
    for (const QStringList& row : table.mid(1)) {
        // Rows too short for the columns asked for are passed over as well. The rule for group
        // rows needs titles that differ from their years, as "Optics in practice" and "1990" do.
        if (row.size() <= std::max({column, title, year}) || row.at(title) == row.at(year))
            continue;
        cells << row.at(column);
    }
    return cells;
}

// The position counts from the viewport and so takes scrolling into account: a section at 220 that
// is 110 wide gives x 275. The identifier must be one of the table's columns.
QPoint headerSectionCentre(ZRTableView& table, const QString& identifier)
{
    QHeaderView* header = table.horizontalHeader();
    const int section = int(table.columnsModel()->columnIdentifiers().indexOf(identifier));
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    return header->viewport()->mapToGlobal(QPoint(x, header->height() / 2));
}

// Moves and clicks in one xdotool run, in screen coordinates. Button "1" is the left one; "3", the
// right one, opens the header's menu.
void clickAt(const QPoint& global, const QString& button = u("1"))
{
    zr::e2e::xdotool({u("mousemove"), QString::number(global.x()), QString::number(global.y()), u("click"), button});
}

// The titles of the header's sections that show whole in the picture of the
// window, and what tesseract reads from the header cut out of it, three
// times enlarged, one line of text.
struct HeaderReading {
    // What Qt says is showing, to be compared with what was read from the picture.
    QStringList shown;
    QString read;
};
HeaderReading readHeader(const QWidget& window, ZRTableView& table, const QString& shot)
{
    HeaderReading reading;
    QHeaderView* header = table.horizontalHeader();
    // A section counts only if both its ends lie in the viewport. At x 1000 with a width of 120 it
    // ends at 1120 and is left out of a header 1100 wide, since tesseract would see a cut word.
    for (int section = 0; section < header->count(); ++section) {
        const int x = header->sectionViewportPosition(section);
        const QString title = header->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        if (!header->isSectionHidden(section) && x >= 0 && x + header->sectionSize(section) <= header->viewport()->width()
            && !title.isEmpty())
            reading.shown << title;
    }
    // The picture is taken of the window, so the header's place in the window is also its place in
    // the picture.
    const QPoint at = header->mapTo(&window, QPoint(0, 0));
    // Named after the screenshot, so that the cuts of different steps do not overwrite each other.
    const QString cut = zr::e2e::artifactFolder() + u("/%1-header.png").arg(QFileInfo(shot).completeBaseName());
    int code = -1;
    // The crop is written as width, height and offset. "+repage" drops the offset that convert
    // would otherwise keep with the cut image.
    tableRun(u("convert"),
        {shot, u("-crop"), u("%1x%2+%3+%4").arg(header->width()).arg(header->height()).arg(at.x()).arg(at.y()),
            u("+repage"), u("-resize"), u("300%"), cut},
        &code);
    // If the cut could not be made the reading stays empty, and a caller that looks for a title in
    // it fails.
    if (code == 0)
        reading.read = QString::fromUtf8(tableRun(u("tesseract"), {cut, u("-"), u("--psm"), u("7")}, &code));
    return reading;
}

// Records what a table tells its host of a drag of its rows.
class DragRecordingHost : public ZRTableViewDelegate {
public:
    // Runs of moves are stored as one "moved", so the expected list does not depend on how many
    // there were; the count is in moves.
    QStringList events;
    Qt::DropAction finished = Qt::IgnoreAction;
    int moves = 0;
    void tableViewDidBeginDragOperation(ZRTableView*) override { events << u("began"); }
    void tableViewDidUpdateDragOperation(ZRTableView*) override
    {
        ++moves;
        // value() gives an empty string for index -1, so a move that came before any "began" would
        // still be recorded. Five moves between a start and an end give began, moved, finished and
        // a count of 5.
        if (events.value(events.size() - 1) != u("moved"))
            events << u("moved");
    }
    void tableViewDidFinishDragOperation(ZRTableView*, Qt::DropAction operation) override
    {
        finished = operation;
        events << u("finished");
    }
};

// Takes what is dropped on it as a copy; a window of its own.
class CopyingDropTarget : public QWidget {
public:
    int drops = 0;
    // Without this Qt sends the widget no drag events at all.
    CopyingDropTarget() { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Sets the action itself rather than taking the proposed one, so that an accepted drop is
        // a copy whatever the source prefers.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // Each move event is answered afresh, so the copy has to be chosen here again.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override
    {
        ++drops;
        // This is the action the source of the drag is told, which the test compares with what the
        // host recorded.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(230, 240, 250));
    }
};

// A library of publications whose titles, years and ratings each run in an
// order of their own, so that a sort on one column shows in the others.
class LibraryTableOnScreen : public zr::e2e::LibraryWindowPicking {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (!zr::e2e::skipReason().isEmpty())
            GTEST_SKIP() << zr::e2e::skipReason().toStdString();
        // Has to come first: the library and the controller that paper() and the tests use are
        // there only after it.
        LibraryWindowPicking::SetUp();
        // A fatal failure in the base returns from the base's function alone, so it is asked for
        // here before the library is filled.
        if (HasFatalFailure())
            return;
        static const char* const words[] = {"Optics", "Botany", "Zoology", "Algebra", "Geology", "Ethics", "Mycology",
            "Acoustics", "Topology", "Haematology", "Linguistics", "Cartography", "Number Theory", "Seismology",
            "Kinetics", "Demography", "Virology", "Ichthyology", "Phonetics", "Wave Mechanics"};
        for (int i = 0; i < int(std::size(words)); ++i) {
            // Optics gets 1990 and rating 0, Botany 1997 and 5, Zoology 2004 and 4, Algebra 1991
            // and 3.
            auto made = paper(u("%1 in practice").arg(QLatin1String(words[i])));
            // 7 and 20 share no divisor: twenty different years, out of the title's order.
            made->setYear(QString::number(1990 + (i * 7) % 20));
            // Runs 0, 5, 4, 3, 2, 1 and round again, so it stays within 0 to 5 and the first
            // publication made is rated 0.
            made->setRating((i * 5) % 6);
            // Saved because the tests compare the table with what sqlite3 finds in the database.
            ASSERT_TRUE(made->save());
            made_ << made;
        }
    }
    void TearDown() override
    {
        // gtest calls TearDown after a skipped SetUp too; the base's part is run only if there is
        // a controller to take down.
        if (publications)
            LibraryWindowPicking::TearDown();
    }

    // Both arguments go into the statement as SQL text, so an order such as "publication_date
    // DESC" works. Each line of output becomes one cell, which needs values without line breaks.
    QStringList sqliteColumn(const QString& column, const QString& order) const
    {
        return zr::e2e::sqlite3(database(), u("SELECT %1 FROM Publication ORDER BY %2").arg(column, order))
            .split(QLatin1Char('\n'));
    }

    // In the order of the words above, not of the table; tests pick by index, so at(3) is Algebra.
    QList<std::shared_ptr<ZRPublication>> made_;
};

} // namespace

TEST_F(LibraryTableOnScreen, HeaderClicksOrderTheRowsAsSqliteOrdersTheColumnAndTheTitlesReadBack)
{
    ZRLibraryWindow window;
    window.resize(1100, 640);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    ZRTableView& table = *window.table();
    // Narrower Title and Authors columns, so that every column shows whole.
    for (const auto& [identifier, width] : {std::pair{"title", 220}, std::pair{"authors", 110}})
        table.horizontalHeader()->resizeSection(
            int(table.columnsModel()->columnIdentifiers().indexOf(QLatin1String(identifier))), width);
    zr::test::runMainLoopFor(200ms);
    const QString opened = zr::e2e::screenshot(window, u("opened"));
    ASSERT_FALSE(opened.isEmpty());

    // tesseract reads the titles of the header as it shows.
    const HeaderReading header = readHeader(window, table, opened);
    EXPECT_EQ(header.shown, QStringList({u("Title"), u("Authors"), u("Year"), u("Source"), u("Rating")}));
    // Looks for each title inside the text, so anything else tesseract makes out in the header
    // does no harm.
    for (const QString& title : header.shown)
        EXPECT_TRUE(header.read.contains(title)) << title.toStdString() << " not in: " << header.read.toStdString();

    // Opened in the title's order.
    QList<QStringList> seen = accessibleTable(u("Publications"), u("by-title"));
    // Only the part that needs the reader is skipped; the header has been checked by now.
    if (seen.isEmpty())
        GTEST_SKIP() << "pyatspi does not read the table";
    EXPECT_EQ(readColumn(seen, u("Title")), sqliteColumn(u("title"), u("title")));

    struct Step {
        const char* column;
        const char* shot;
        bool ascending;
        const char* order; // what sqlite3 orders by
    };
    // Year twice (the second click turns the order round), then Title.
    const Step steps[] = {{"year", "by-year", true, "publication_date ASC"},
        {"year", "by-year-descending", false, "publication_date DESC"}, {"title", "by-title-again", true, "title ASC"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shot);
        const QString column = QLatin1String(step.column);
        clickAt(headerSectionCentre(table, column));
        // Key and direction are both waited for. At the second click on Year the key is right
        // already, so the key alone would let the test go on before the order has turned.
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] {
                return !table.sortDescriptors().isEmpty() && table.sortDescriptors().first().key == column
                    && table.sortDescriptors().first().ascending == step.ascending;
            },
            5s));
        zr::test::runMainLoopFor(300ms);
        EXPECT_FALSE(zr::e2e::screenshot(window, QLatin1String(step.shot)).isEmpty());
        seen = accessibleTable(u("Publications"), QLatin1String(step.shot));
        const QStringList titles = readColumn(seen, u("Title"));
        // All twenty rows must be read; a missing one is reported here as a number before the
        // orders are compared.
        EXPECT_EQ(titles.size(), made_.size());
        // No two years are alike, so there is just one right order: by year it begins with Optics
        // (1990), Algebra (1991) and Mycology (1992).
        EXPECT_EQ(titles, sqliteColumn(u("title"), QLatin1String(step.order)));
        if (column == QLatin1String("year")) {
            // The years as read run one way, without a gap in the group rows' order.
            const QStringList years = readColumn(seen, u("Year"));
            ASSERT_EQ(years.size(), made_.size());
            // The comparison has to equal the direction: 1991 after 1990 is greater, as ascending
            // wants, and 2008 after 2009 is not, as descending wants. Sizes were asserted above
            // because the loop reads neighbours by index.
            for (qsizetype i = 1; i < years.size(); ++i)
                EXPECT_EQ(years.at(i).toInt() > years.at(i - 1).toInt(), step.ascending) << years.join(u(" ")).toStdString();
        }
    }
}

TEST_F(LibraryTableOnScreen, AColumnHiddenFromTheHeaderMenuIsCopiedByKeyAsAPropertyListAndPastedIntoASecondTable)
{
    ZRLibraryWindow window;
    window.resize(1100, 640);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    ZRTableView& table = *window.table();
    // The column must show at first, or the wait for it to be hidden would end without the click
    // having done anything.
    ASSERT_FALSE(table.isColumnHiddenForIdentifier(u("source")));

    // The header's menu, and its Source item.
    clickAt(headerSectionCentre(table, u("title")), u("3"));
    QMenu* menu = nullptr;
    // The cast gives null for a popup that is not a menu, and the wait goes on.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) && menu->isVisible(); }, 5s));
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshotWithPopups(window, u("column-menu"));
    // Found by the identifier the action carries, not by its text. It is asserted before use,
    // since a menu without it leaves null.
    QAction* source = nullptr;
    for (QAction* action : menu->actions())
        if (action->data().toString() == QLatin1String("source"))
            source = action;
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->isChecked());
    // actionGeometry counts from the menu's corner, so the menu maps it to the screen.
    clickAt(menu->mapToGlobal(menu->actionGeometry(source).center()));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return table.isColumnHiddenForIdentifier(u("source")); }, 5s));
    zr::test::runMainLoopFor(300ms);
    const QString hiddenShot = zr::e2e::screenshot(window, u("source-hidden"));
    ASSERT_FALSE(hiddenShot.isEmpty());
    const HeaderReading header = readHeader(window, table, hiddenShot);
    EXPECT_FALSE(header.shown.contains(u("Source")));
    EXPECT_TRUE(header.shown.contains(u("Year")));
    // An empty reading would pass this check as well; the next one, which needs Year, rules that
    // out.
    EXPECT_FALSE(header.read.contains(u("Source"))) << header.read.toStdString();
    EXPECT_TRUE(header.read.contains(u("Year"))) << header.read.toStdString();

    // Ctrl+Alt+S with the table holding the keyboard, the menu closed.
    table.setFocus();
    zr::test::runMainLoopFor(200ms);
    zr::e2e::xdotool({u("key"), u("ctrl+alt+s")});
    // Copying happens when the main loop handles the key, so the clipboard is polled for the
    // table's own format before another program asks for it.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] {
            const QMimeData* data = QApplication::clipboard()->mimeData();
            return data && data->hasFormat(ZRTableView::pasteboardType);
        },
        5s));

    // What another program reads: gzip data holding an XML property list.
    const QString folder = zr::e2e::artifactFolder();
    int code = -1;
    // xclip gets the data from this process, which owns the clipboard; the main loop has to run in
    // the meantime, as it does in tableRun.
    const QByteArray copied
        = tableRun(u("xclip"), {u("-o"), u("-selection"), u("clipboard"), u("-t"), ZRTableView::pasteboardType}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_FALSE(copied.isEmpty());
    QFile zipped(folder + u("/columns.plist.gz"));
    ASSERT_TRUE(zipped.open(QIODevice::WriteOnly | QIODevice::Truncate));
    zipped.write(copied);
    // Closed so that all bytes are in the file before gunzip opens it.
    zipped.close();
    const QString plist = folder + u("/columns.plist");
    // A property list left by an earlier run must not stand in for the one unpacked now.
    QFile::remove(plist);
    tableRun(u("gunzip"), {u("-k"), u("-f"), zipped.fileName()}, &code);
    ASSERT_EQ(code, 0);
    // With "--noout" nothing is printed, and the exit code alone tells whether the file is
    // well-formed.
    tableRun(u("xmllint"), {u("--noout"), plist}, &code);
    EXPECT_EQ(code, 0) << "xmllint refuses the property list";
    // plistutil reads it and writes it in its binary form and back.
    const QString binary = folder + u("/columns.bplist");
    tableRun(u("plistutil"), {u("-i"), plist, u("-f"), u("bin"), u("-o"), binary}, &code);
    ASSERT_EQ(code, 0);
    const QString again = folder + u("/columns-again.plist");
    tableRun(u("plistutil"), {u("-i"), binary, u("-f"), u("xml"), u("-o"), again}, &code);
    ASSERT_EQ(code, 0);
    // Read through xmllint: each column's dictionary and its "hidden" value.
    const auto hiddenOf = [&](const QString& file, const char* identifier) {
        // A property list writes a boolean as an element, true or false, so the name of the
        // element after the "hidden" key is the value. A column that is not in the file gives an
        // empty text, which equals neither.
        return QString::fromUtf8(tableRun(u("xmllint"),
                                     {u("--xpath"),
                                         u("name(/plist/array/dict[key='identifier' and string='%1']/"
                                           "key[.='hidden']/following-sibling::*[1])")
                                             .arg(QLatin1String(identifier)),
                                         file}))
            .trimmed();
    };
    // The file as copied and the one that went through the binary form must say the same.
    for (const QString& file : {plist, again}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(hiddenOf(file, "source"), u("true"));
        EXPECT_EQ(hiddenOf(file, "title"), u("false"));
        EXPECT_EQ(hiddenOf(file, "year"), u("false"));
    }

    // A second table over the same publications, all columns showing, takes
    // the settings with Ctrl+Alt+V.
    QWidget second;
    second.setWindowTitle(u("Tomely second table"));
    auto* layout = new QVBoxLayout(&second);
    auto* other = new ZRTableView;
    other->setAccessibleName(u("Second Publications"));
    // Both tables share the window's model. The second window is declared later and so is
    // destroyed first, while the model still exists.
    other->setSourceModel(&window.publicationsModel());
    other->setColumnConfiguration(ZRLibraryPublicationsModel::defaultColumnConfiguration());
    layout->addWidget(other);
    second.resize(900, 300);
    ASSERT_FALSE(other->isColumnHiddenForIdentifier(u("source")));
    ASSERT_TRUE(zr::e2e::showAndActivate(second));
    other->setFocus();
    zr::test::runMainLoopFor(200ms);
    zr::e2e::xdotool({u("key"), u("ctrl+alt+v")});
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return other->isColumnHiddenForIdentifier(u("source")); }, 5s));
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshot(second, u("second-table-pasted"));
    // The paste must bring over the order of the columns as well as which of them are hidden.
    EXPECT_EQ(other->columnsModel()->columnIdentifiers(), table.columnsModel()->columnIdentifiers());
    for (const QString& identifier : table.columnsModel()->columnIdentifiers())
        EXPECT_EQ(other->isColumnHiddenForIdentifier(identifier), table.isColumnHiddenForIdentifier(identifier))
            << identifier.toStdString();
}

TEST_F(LibraryTableOnScreen, TheFirstClickOnAStarSelectsTheRowAndTheSecondStoresTheRating)
{
    ZRLibraryWindow window;
    window.resize(1100, 640);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    ZRStickyRowTableView& table = *window.table();
    // A publication rated 0 (the first made) in a row that is not selected.
    const auto target = made_.first();
    ASSERT_EQ(target->rating(), 0);
    const int row = window.publicationsModel().rowForUUID(target->uuid());
    ASSERT_GE(row, 0);
    // The first click has to meet a row that is not selected, as that is the case under test.
    table.clearSelection();
    zr::test::runMainLoopFor(200ms);
    // Reads the database rather than the object, so a rating changed in memory but not saved does
    // not count.
    const auto stored = [&] {
        return zr::e2e::sqlite3(database(), u("SELECT rating FROM Publication WHERE uuid = '%1'").arg(target->uuid()));
    };
    ASSERT_EQ(stored(), u("0"));

    ZRLevelIndicator stars;
    stars.awakeFromLayout();
    // The indicator is made only to measure a star: its image's width and one pixel of gap make
    // the distance from star to star.
    const int step = stars.image().width() + 1;
    const int column = int(table.columnsModel()->columnIdentifiers().indexOf(u("rating")));
    ASSERT_GE(column, 0);
    // The rating column is the last: scrolled into view first.
    table.scrollTo(table.model()->index(row, column));
    zr::test::runMainLoopFor(200ms);
    // Taken after the scrolling, which moves the cell.
    const QRect cell = table.visualRect(table.model()->index(row, column));
    // The star's place is counted from the cell's left edge, so a cell that is cut off would put
    // the click somewhere else.
    ASSERT_TRUE(table.viewport()->rect().contains(cell)) << "the rating cell shows whole";
    // An inset of 2, three whole stars and half of the fourth: with an image 13 wide the step is
    // 14 and x is 2 + 42 + 7 = 51.
    const QPoint fourth = table.viewport()->mapToGlobal(cell.topLeft() + QPoint(2 + 3 * step + step / 2, cell.height() / 2));

    clickAt(fourth);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return table.selectionModel()->isRowSelected(row, {}); }, 5s));
    // Also gives a rating stored by mistake the time to reach the database before it is checked.
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshot(window, u("first-click"));
    EXPECT_EQ(stored(), u("0")) << "the first click only selects";
    EXPECT_EQ(target->rating(), 0);

    clickAt(fourth);
    // Each poll runs sqlite3 again until the fourth star has become a 4 in the database.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return stored() == u("4"); }, 5s)) << stored().toStdString();
    zr::test::runMainLoopFor(300ms);
    zr::e2e::screenshot(window, u("second-click"));
    // A screen reader reads the new rating in the row.
    const QList<QStringList> seen = accessibleTable(u("Publications"), u("rated"));
    // The rating has been checked in the database already, so without a working reader only this
    // part is left out.
    if (!seen.isEmpty()) {
        const QStringList titles = readColumn(seen, u("Title"));
        const QStringList ratings = readColumn(seen, u("Rating"));
        // Both columns leave out the same rows, so an index found among the titles also fits the
        // ratings.
        const qsizetype at = titles.indexOf(target->title());
        ASSERT_GE(at, 0);
        EXPECT_EQ(ratings.value(at), u("4"));
    }
}

TEST_F(LibraryTableOnScreen, SpaceOpensThePreviewAndEscapeClosesIt)
{
    ZRLibraryWindow window;
    window.resize(1100, 640);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    ZRStickyRowTableView& table = *window.table();
    const int row = window.publicationsModel().rowForUUID(made_.at(3)->uuid());
    const int title = int(table.columnsModel()->columnIdentifiers().indexOf(u("title")));
    clickAt(table.viewport()->mapToGlobal(table.visualRect(table.model()->index(row, title)).center()));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return table.selectionModel()->isRowSelected(row, {}); }, 5s));
    ZRPreviewController& preview = ZRPreviewController::sharedQuickLookController();
    // The controller is shared, so a preview left open elsewhere would make the wait below pass
    // without the key.
    ASSERT_FALSE(preview.quickLookPanelVisible());

    zr::e2e::xdotool({u("key"), u("space")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return preview.quickLookPanelVisible(); }, 5s));
    // Long enough for the preview to become the active window, which is why its visibility is
    // asked again afterwards.
    zr::test::runMainLoopFor(800ms);
    zr::e2e::screenshotWithPopups(window, u("preview-open"));
    EXPECT_TRUE(preview.quickLookPanelVisible()) << "the preview stays open when it becomes the active window";
    // The window may not have been made, so the pointer is asserted before its title is read.
    ASSERT_TRUE(ZRPreviewController::sharedPreviewWindowIfMade());
    EXPECT_EQ(ZRPreviewController::sharedPreviewWindowIfMade()->shownTitle(), made_.at(3)->title())
        << "the selected publication is previewed";

    zr::e2e::xdotool({u("key"), u("Escape")});
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !preview.quickLookPanelVisible(); }, 5s));
    zr::test::runMainLoopFor(800ms);
    zr::e2e::screenshotWithPopups(window, u("preview-closed"));
    EXPECT_TRUE(table.selectionModel()->isRowSelected(row, {})) << "Escape leaves the selection";
}

TEST_F(LibraryTableOnScreen, XdgOpenOfAPublicationAddressSelectsItsRowInTheRunningWindow)
{
    ZRLibraryWindow window;
    window.resize(1100, 640);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the address cannot be handed over, so there is nothing to test.
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    // This window is the running copy: the program xdg-open starts hands the
    // address over to it.
    ASSERT_TRUE(bus.registerService(ZRLibraryWindowBusAdaptor::serviceName()));
    ZRLibraryWindowBusAdaptor::registerWindow(&window, bus);
    // Runs on an early return from a failed assertion too, and before the window is destroyed, so
    // the bus does not keep an object that has gone.
    const auto unregister = qScopeGuard([&] {
        bus.unregisterObject(ZRLibraryWindowBusAdaptor::objectPath());
        bus.unregisterService(ZRLibraryWindowBusAdaptor::serviceName());
    });

    // The desktop tools look for the user's entries in this folder; mkpath also succeeds when it
    // exists.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + u("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile entry(applications + u("/tomely-library-window.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // arg() fills in only the numbered %1. The %u stays in the text, where the desktop entry
    // format has it stand for the address.
    entry.write(u("[Desktop Entry]\nType=Application\nName=Tomely Library\nExec=%1 %u\n"
                  "MimeType=x-scheme-handler/tomely3;\nNoDisplay=true\n")
                    .arg(u(TOMELY_LIBRARY_WINDOW_PROGRAM))
                    .toUtf8());
    // xdg-mime and gio read the file, so it has to be complete on disk first.
    entry.close();
    int code = -1;
    tableRun(u("xdg-mime"), {u("default"), u("tomely-library-window.desktop"), u("x-scheme-handler/tomely3")}, &code);
    ASSERT_EQ(code, 0);

    // Debian's xdg-open takes "tomely3:" for a file name on a desktop it does
    // not know (its pattern of address schemes has no digits); on a desktop
    // with an opener of its own it hands the address on: as under GNOME,
    // through gio, which reads the same desktop entries and defaults.
    QProcessEnvironment opener = QProcessEnvironment::systemEnvironment();
    // Changes a copy that is passed to xdg-open alone; this process and the other programs keep
    // their environment.
    opener.insert(u("XDG_CURRENT_DESKTOP"), u("GNOME"));
    ZRStickyRowTableView& table = *window.table();
    struct Case {
        std::shared_ptr<ZRPublication> publication;
        const char* shot;
    };
    for (const Case& c : {Case{made_.at(5), "uuid-5"}, Case{made_.at(17), "uuid-17"}}) {
        SCOPED_TRACE(c.shot);
        const int row = window.publicationsModel().rowForUUID(c.publication->uuid());
        ASSERT_GE(row, 0);
        // Not selected beforehand, so the selection seen later comes from the address. In the
        // second round it also has to replace the first round's row, since exactly one may be
        // selected.
        EXPECT_FALSE(table.selectionModel()->isRowSelected(row, {}));
        tableRun(u("xdg-open"), {u("tomely3://publication/uuid/%1").arg(c.publication->uuid())}, &code, 30s, opener);
        EXPECT_EQ(code, 0);
        // The end of xdg-open does not show that the address has arrived, so the selection is
        // waited for separately.
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] {
                return table.selectionModel()->selectedRows().size() == 1
                    && table.selectionModel()->isRowSelected(
                        window.publicationsModel().rowForUUID(c.publication->uuid()), {});
            },
            20s));
        zr::test::runMainLoopFor(300ms);
        zr::e2e::screenshot(window, QLatin1String(c.shot));
    }
}

TEST_F(LibraryTableOnScreen, ADragOfRowsTellsTheHostWhenItBeginsMovesAndEndsWithTheDropsOperation)
{
    ZRLibraryWindow window;
    window.resize(900, 500);
    window.move(0, 0);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    CopyingDropTarget target;
    target.setWindowTitle(u("Drop here"));
    target.resize(240, 200);
    // The library window covers x 0 to 900, so a start at 940 keeps the two apart and the drop
    // cannot land on the wrong one.
    target.move(940, 100);
    target.show();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return target.isVisible() && target.windowHandle()->isExposed(); }, 5s));
    ZRStickyRowTableView& table = *window.table();
    DragRecordingHost host;
    ZRTableViewDelegate* const windowsOwn = table.tableDelegate();
    table.setTableDelegate(&host);
    // The host is a local object that goes before the window does. The guard, declared after it,
    // runs first on every way out, so the table is not left with a pointer to it.
    const auto restore = qScopeGuard([&] { table.setTableDelegate(windowsOwn); });

    const int row = window.publicationsModel().rowForUUID(made_.at(2)->uuid());
    const int title = int(table.columnsModel()->columnIdentifiers().indexOf(u("title")));
    table.scrollTo(table.model()->index(row, title));
    zr::test::runMainLoopFor(200ms);
    // Worked out once the row has been scrolled into view; both drags start from this point.
    const QPoint from = table.viewport()->mapToGlobal(table.visualRect(table.model()->index(row, title)).center());
    zr::e2e::screenshotWithPopups(window, u("drag-start"));
    clickAt(from);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return table.selectionModel()->isRowSelected(row, {}); }, 5s));
    // Also makes sure that the first drag starts from an empty record.
    ASSERT_TRUE(host.events.isEmpty()) << "a click is no drag";

    const auto dragTo = [&](const QPoint& drop) {
        // One xdotool run: the drag's own loop runs in this process while it moves.
        QStringList steps {u("mousemove"), QString::number(from.x()), QString::number(from.y()), u("mousedown"), u("1"),
            u("sleep"), u("0.1")};
        // Six equal stops: over 600 pixels the pointer rests at 100, 200 and so on up to 600, the
        // drop itself. The pauses keep the moves apart, so that they reach the table as several
        // and not as one jump.
        for (int step = 1; step <= 6; ++step) {
            const QPoint along = from + (drop - from) * step / 6;
            steps << u("mousemove") << QString::number(along.x()) << QString::number(along.y()) << u("sleep")
                  << u("0.15");
        }
        // Waits over the drop point, so the window there can answer the last move before the
        // button is let go.
        steps << u("sleep") << u("0.3") << u("mouseup") << u("1");
        QProcess drag;
        drag.start(u("xdotool"), steps);
        ASSERT_TRUE(drag.waitForStarted(10000));
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return host.events.contains(u("finished")); }, 20s));
        // xdotool may still be running when the drag has finished; its object is destroyed at the
        // end of this lambda.
        zr::test::runMainLoopUntil([&] { return drag.state() == QProcess::NotRunning; }, 10s);
    };

    // Onto the window that takes it: a copy.
    dragTo(target.mapToGlobal(QPoint(120, 100)));
    EXPECT_EQ(target.drops, 1);
    EXPECT_EQ(host.events, (QStringList {u("began"), u("moved"), u("finished")}));
    // Six moves are sent and only three asked for, since some go into starting the drag or may be
    // merged.
    EXPECT_GE(host.moves, 3) << "each move of the pointer is told";
    EXPECT_EQ(host.finished, Qt::CopyAction);
    zr::e2e::screenshotWithPopups(window, u("dragged-onto-target"));

    // Dropped back on the table, which takes no drops: nothing was done.
    host.events.clear();
    host.moves = 0;
    // Set to the opposite of what is expected, so that the IgnoreAction below must come from this
    // drag.
    host.finished = Qt::CopyAction;
    dragTo(table.viewport()->mapToGlobal(table.viewport()->rect().center() + QPoint(0, 60)));
    // Still the one drop from before: the other window got nothing this time.
    EXPECT_EQ(target.drops, 1);
    EXPECT_EQ(host.events, (QStringList {u("began"), u("moved"), u("finished")}));
    EXPECT_EQ(host.finished, Qt::IgnoreAction);
}
