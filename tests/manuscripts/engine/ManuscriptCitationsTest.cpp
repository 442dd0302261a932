/*
 * Drives a handler over a test document and a library file, and checks that keys, citation XML,
 * fields, notes and cite tags in the document agree with the citation records in the library. A
 * typical test fills the document, inserts or reads, and then compares the document, the handler's
 * lists and the stored rows. Scans called directly go through onWorker(), which sets the querying
 * flag they depend on; insertCitationForPublications() and refreshManuscriptInfo() finish later
 * and are waited for with waitUntilFree(). The programs sqlite3, pandoc and xmllint give an
 * independent view of the library file, the order of cites and the XML. Delays run on a manual
 * clock, so a test decides when time passes.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/manuscripts/handlers/ZRTestAppHandler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>
#include <QProcess>

#include <future>
#include <thread>

#include <sys/resource.h>

namespace zr::test::manuscripts {
namespace {

using namespace std::chrono_literals;
namespace cx = zr::citationxml;

// Adds to ManuscriptLibrary the helpers that make records, read back what a scan has left, and
// bring pandoc's output and the scan's records into one text form so that the two can be compared.
class ManuscriptCitations : public ManuscriptLibrary {
protected:
    // The manuscript's style becomes a note style that cites by title.
    void useTitleNoteStyle()
    {
        // The citation is the title followed by a full stop, so a paper titled "Noted" must appear
        // in a note as "Noted."; the tests below rely on that form.
        useStyle(QStringLiteral("titles"), 1,
            "<citation><layout suffix=\".\"><text variable=\"title\"/></layout></citation>"
            "<bibliography><layout><text variable=\"title\"/></layout></bibliography>");
    }
    // A handler of plain documents in the library's cite-tag format, and a
    // paper of the library with the citation key "smith2010".
    std::shared_ptr<ZRPublication> plainDocumentCiting(const QString& title, const QString& format)
    {
        // Without metadata the handler has nothing but the text to work with: inserting pastes a
        // tag, and reading looks for tags.
        handler->keepsMetadata = false;
        const auto paper = article(title);
        paper->setCitekey(QStringLiteral("smith2010"));
        EXPECT_TRUE(paper->save());
        // An empty format leaves the library's own setting untouched.
        if (!format.isEmpty())
            library->setMetadataValue(format, ZRQuotivaAppCitekeyFormatKey);
        return paper;
    }
    std::shared_ptr<ZRPublication> permanentManuscript()
    {
        handler->setPermanentManuscriptFromURL();
        // EXPECT and not ASSERT, because the ASSERT macros of GoogleTest cannot be used in a
        // function that returns a value. After a failure the caller gets the null record.
        EXPECT_TRUE(handler->manuscript());
        return handler->manuscript();
    }
    // A saved citation of the manuscript and its XML as a field carries it.
    std::shared_ptr<ZRCitation> citationOf(
        const QList<std::shared_ptr<ZRPublication>>& cited, const std::shared_ptr<ZRPublication>& owner)
    {
        return citationRecords()->newCitationOfPublications({cited.cbegin(), cited.cend()}, owner, false);
    }
    QString xmlOf(const std::shared_ptr<ZRCitation>& citation)
    {
        return cx::compactText(cx::partialXMLRepresentation(*citation, publications().get()));
    }
    QStringList titlesOf(const std::shared_ptr<ZRCitation>& citation)
    {
        QStringList titles;
        for (const auto& publication : publications()->publicationsForCitation(citation))
            titles.append(publication->title());
        return titles;
    }
    QList<QStringList> citedTitles()
    {
        // One inner list per citation, in the order of the records, so a single comparison checks
        // both grouping and order: {{A, B}, {C}} is one citation of two publications followed by
        // one of a single publication.
        QList<QStringList> all;
        for (const auto& citation : citationRecords()->citationsForManuscript(handler->manuscript()))
            all.append(titlesOf(citation));
        return all;
    }
    // Runs the work on a thread of its own, as the engine's workers do.
    template <class Work> auto onWorker(Work work)
    {
        // The work must return a value, since its result is stored here; scans that are run just
        // for their effect are wrapped in a lambda that returns 0.
        decltype(work()) result;
        // The scans stop at once when no query runs.
        handler->setQueryingManuscript(true);
        // The join comes before the flag is cleared and the result is read, so the worker is done
        // with both. The calling thread is blocked meanwhile and runs no event loop, so the work
        // must not wait for something the main loop would deliver.
        std::thread([&] { result = work(); }).join();
        handler->setQueryingManuscript(false);
        return result;
    }
    // What the program writes for the arguments (standard input from the text).
    static QByteArray programOutput(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
        process.write(input);
        // Closing the channel tells the program that its input has ended; one that reads up to the
        // end, as pandoc does, would otherwise keep waiting until the timeout.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        // A failing program is reported here, but its output is still returned, so the comparison
        // in the caller may fail as well.
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }
    // The text of pandoc inlines, a no-break space as a blank.
    static QString pandocText(const QJsonValue& value)
    {
        // Strings, spaces and soft line breaks at the top level make up the text; other inlines
        // add nothing. The no-break space is replaced at the end because otherwise "p. 33" typed
        // with one would differ from the same words with a plain blank.
        QString text;
        for (const QJsonValue& item : value.toArray()) {
            const QJsonObject object = item.toObject();
            const QString type = object.value(QStringLiteral("t")).toString();
            if (type == QStringLiteral("Str"))
                text += object.value(QStringLiteral("c")).toString();
            else if (type == QStringLiteral("Space") || type == QStringLiteral("SoftBreak"))
                text += u' ';
        }
        return text.replace(QChar(0x00a0), u' ').trimmed();
    }
    // A cite as a line "key [prefix] [note]", the note without a leading ","
    // and page label: what pandoc and the scan's records both say.
    static QString citeLine(const QString& key, const QString& prefix, QString note)
    {
        // The label is removed just when a digit follows, which the lookahead tests without
        // consuming it. ", p. 33" loses its comma and then its label and becomes "33", while
        // "chap. 2" stays whole. With the key smith2010 and the prefix "see" the line reads
        // "smith2010 [see] [33]".
        static const QRegularExpression label(QStringLiteral("^,?\\s*(pages|page|pp\\.|p\\.|pp|p)\\s*(?=\\d)"));
        note = note.trimmed();
        if (note.startsWith(u','))
            note = note.mid(1).trimmed();
        // The three texts go in with one arg() call, so a "%1" inside a prefix or note is not
        // replaced in its turn.
        return QStringLiteral("%1 [%2] [%3]").arg(key, prefix.trimmed(), note.remove(label).trimmed());
    }
    // The cites of pandoc's document, in order.
    static QStringList pandocCitekeys(const QJsonValue& value)
    {
        QStringList keys;
        if (value.isArray()) {
            for (const QJsonValue& child : value.toArray())
                keys += pandocCitekeys(child);
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            if (object.value(QStringLiteral("t")).toString() == QStringLiteral("Cite")) {
                // The first part of a Cite holds its citations and the rest the text shown for
                // them. Returning right after the first part keeps the walk out of that text and
                // out of the prefixes and suffixes.
                for (const QJsonValue& cite : object.value(QStringLiteral("c")).toArray().first().toArray())
                    keys.append(citeLine(cite[QStringLiteral("citationId")].toString(), pandocText(cite[QStringLiteral("citationPrefix")]),
                                         pandocText(cite[QStringLiteral("citationSuffix")])));
                return keys;
            }
            // An object is walked in the order of its key names, an array in its own order. The
            // order of the cites in the text comes from the arrays.
            for (const QJsonValue& child : object)
                keys += pandocCitekeys(child);
        }
        return keys;
    }
};

// --- Resolution of cite keys and publication elements

TEST_F(ManuscriptCitations, CitekeysAreBoundReportedOrIgnoredByWhatTheyCanBe)
{
    // A key ends in one of three ways: bound to a publication, listed as unresolved, or ignored. A
    // bare number, also in parentheses, cannot be a cite key and is ignored; "12:34" and "élan"
    // could be keys and are reported.
    const auto record = permanentManuscript();
    const auto first = article(QStringLiteral("Tides"), QStringLiteral("10.1/tides"));
    // The same DOI as the first article gives the same universal key. The lookup has to settle on
    // one of the two, the one made first, and the manuscript records that choice.
    const auto copy = article(QStringLiteral("Tides again"), QStringLiteral("10.1/tides"));
    const QString duplicated = first->universalCitekey();
    ASSERT_EQ(duplicated, copy->universalCitekey());

    struct Case {
        QString key;
        bool found;
        bool unresolved;
        bool ignored;
    };
    const QList<Case> cases{
        {duplicated, true, false, false},
        {QStringLiteral("Nobody:1999"), false, true, false},
        {QStringLiteral("1234"), false, false, true},
        {QStringLiteral("12:34"), false, true, false},
        {QStringLiteral("(7)"), false, false, true},
        {QStringLiteral("élan"), false, true, false},
    };
    zr::test::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Asked twice: a key is reported once per reading.
        for (int round = 0; round < 2; ++round) {
            const auto found = handler->publicationWithUniversalCitekey(c.key);
            EXPECT_EQ(found != nullptr, c.found);
            if (c.found) {
                EXPECT_EQ(found->uuid(), first->uuid());
            }
        }
        EXPECT_EQ(handler->unresolvedCitekeys().count(c.key), c.unresolved ? 1 : 0);
        EXPECT_EQ(handler->ignoredCitekeys().contains(c.key), c.ignored);
    }
    EXPECT_EQ(cx::manuscriptCitekeys(*record).value(duplicated).toString(), first->uuid());
    // One message each for "Nobody:1999", "12:34" and "élan", although every key was asked for
    // twice. The bound key and the ignored numbers give none.
    EXPECT_EQ(log.count(QStringLiteral("cannot be properly resolved")), 3);

    // A binding holds even when the library would answer otherwise.
    handler->resolveCitekey(QStringLiteral("Nobody:1999"), copy);
    // The library has nothing under this key, so the publication can come from the binding alone.
    EXPECT_EQ(handler->publicationWithUniversalCitekey(QStringLiteral("Nobody:1999")), copy);
    // An ignored key that still finds nothing is not reported again.
    handler->setUnresolvedCitekeys({});
    // The list was emptied just before, so an entry found below could come from this key alone.
    handler->ignoreCitekey(QStringLiteral("Ghost:2001"));
    EXPECT_FALSE(handler->publicationWithUniversalCitekey(QStringLiteral("Ghost:2001")));
    EXPECT_TRUE(handler->unresolvedCitekeys().isEmpty());
}

TEST_F(ManuscriptCitations, HandledKeysAreTheUnresolvedOnesThatAreIgnoredOrBound)
{
    const auto record = permanentManuscript();
    const auto bound = article(QStringLiteral("Bound"));
    handler->setUnresolvedCitekeys({"a", "b", "a", "c"});
    handler->ignoreCitekey(QStringLiteral("b"));
    handler->resolveCitekey(QStringLiteral("c"), bound);
    // The result follows the order of the unresolved list: b is ignored, c is bound, and a is
    // still open and left out. The unresolved list itself keeps its four entries, the repeated a
    // included.
    EXPECT_EQ(handler->handledCitekeys(), (QStringList{"b", "c"}));
    EXPECT_EQ(handler->unresolvedCitekeys(), (QStringList{"a", "b", "a", "c"}));
    // Both decisions are kept in the record itself.
    record->setNewly_added(false);
    EXPECT_EQ(cx::manuscriptIgnoredCitekeys(*record), QStringList{"b"});

    // No position is stored for this key, so the document is searched with a range that says not
    // found. For c the stored range is passed on: position 4, length 1.
    handler->showCitekey(QStringLiteral("a"));
    handler->setUnresolvedCitekeyPositions({{QStringLiteral("c"), ZRCiteRange{4, 1}}});
    handler->showCitekey(QStringLiteral("c"));
    ASSERT_EQ(document->searched.size(), 2);
    EXPECT_TRUE(document->searched.at(0).second.isNotFound());
    EXPECT_EQ(document->searched.at(1).second, (ZRCiteRange{4, 1}));
}

TEST_F(ManuscriptCitations, APublicationTheLibraryLacksIsMissingOnceAndResolvingImportsIt)
{
    permanentManuscript();
    const auto held = article(QStringLiteral("Held"), QStringLiteral("10.1/held"));
    const ZRXMLElement heldElement = cx::partialXMLRepresentation(*held, publications().get());
    // The library already has this publication, so the element leads to the very object and
    // nothing is added to the list of missing ones.
    EXPECT_EQ(handler->publicationWithPartialXMLRepresentation(heldElement), held);
    EXPECT_TRUE(handler->missingPublications().isEmpty());

    // A publication of another library, known only from its element.
    ZRXMLElement foreign = ZRXMLElement::elementWithName(QStringLiteral("publication"));
    foreign.addChild(ZRXMLElement::elementWithName(QStringLiteral("title"), QStringLiteral("Abroad")));
    foreign.addChild(ZRXMLElement::elementWithName(QStringLiteral("doi"), QStringLiteral("10.9/abroad")));
    ZRXMLElement authors = ZRXMLElement::elementWithName(QStringLiteral("authors"));
    for (const auto& [last, first] : {std::pair{"Gauss", "Carl Friedrich"}, std::pair{"Noether", "Emmy"}}) {
        ZRXMLElement author = ZRXMLElement::elementWithName(QStringLiteral("author"));
        author.addChild(ZRXMLElement::elementWithName(ZRLastNameKey, QString::fromUtf8(last)));
        author.addChild(ZRXMLElement::elementWithName(ZRFirstNameKey, QString::fromUtf8(first)));
        authors.addChild(author);
    }
    foreign.addChild(authors);
    const auto missing = handler->publicationWithPartialXMLRepresentation(foreign);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->searchresult());
    // The same element read again gives the same object, so a publication cited in many places is
    // listed as missing once.
    EXPECT_EQ(handler->publicationWithPartialXMLRepresentation(foreign), missing);
    // Taken before the import, to show below that the handler puts a new list in place of the old
    // one instead of changing it under a reader.
    const auto snapshot = handler->missingPublications();
    ASSERT_EQ(snapshot.size(), 1);
    EXPECT_TRUE(handler->resolvedPublications().isEmpty());

    auto clock = std::make_shared<ZRManualClock>();
    handler->setClock(clock);
    handler->resolveAllMissingPublications();
    // The list is replaced whole: what a reader held stays as it was.
    EXPECT_EQ(snapshot.first(), missing);
    ASSERT_EQ(handler->resolvedPublications().size(), 1);
    const auto imported = handler->resolvedPublications().first();
    // The file is read by a separate sqlite3 process, which sees just what has been committed, so
    // an import held in memory or in an open transaction would fail here.
    EXPECT_EQ(programOutput(QStringLiteral("sqlite3"),
                  {QDir(zr::test::testHomePath()).filePath(QStringLiteral("Library.tomelydb")),
                      QStringLiteral("SELECT title FROM Publication WHERE doi = '10.9/abroad'")}),
        "Abroad\n");
    // The people come along as the library's own authors, in their order.
    EXPECT_EQ(programOutput(QStringLiteral("sqlite3"),
                  {QDir(zr::test::testHomePath()).filePath(QStringLiteral("Library.tomelydb")),
                      QStringLiteral("SELECT a.surname FROM Author a JOIN OrderedAuthor o ON o.author_id = a.uuid "
                                     "JOIN Publication p ON o.object_id = p.uuid WHERE p.doi = '10.9/abroad' "
                                     "AND o.type = 0 ORDER BY o.priority")}),
        "Gauss\nNoether\n");
    // The main loop runs for 50 ms of real time while the manual clock stands still. An
    // announcement that did not wait for the clock would show up here.
    zr::test::runMainLoopFor(50ms);
    EXPECT_TRUE(announcements->lines().isEmpty());
    clock->advance(500ms);
    ASSERT_TRUE(announcements->waitFor(1));
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("DidAddPublication %1").arg(imported->uuid())});

    // Resolving one already imported announces it again and changes nothing.
    handler->resolvePublication(imported);
    // The clock is not advanced this time: resolving a single publication announces it at once,
    // while resolving them all together waits half a second.
    ASSERT_TRUE(announcements->waitFor(2));
    EXPECT_EQ(handler->missingPublications(), QList<std::shared_ptr<ZRPublication>>{imported});
}

TEST_F(ManuscriptCitations, ResolvingAllKeepsTheOneWhoseImportFailsAndAnnouncesTheOthersLater)
{
    permanentManuscript();
    QList<std::shared_ptr<ZRPublication>> missing;
    for (const char* title : {"First", "Second", "Third"}) {
        ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("publication"));
        element.addChild(ZRXMLElement::elementWithName(QStringLiteral("title"), QString::fromLatin1(title)));
        missing.append(handler->publicationWithPartialXMLRepresentation(element));
        ASSERT_TRUE(missing.last());
    }
    // The list keeps the order in which the elements were read. The positions 0, 1 and 2 are used
    // below to tell which publication was imported.
    ASSERT_EQ(handler->missingPublications(), missing);
    // The library refuses the second publication.
    ASSERT_TRUE(library->executeSQL(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON Publication WHEN NEW.title = 'Second' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const QString libraryFile = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Library.tomelydb"));
    // Asks the file through another process, so the answer is what was committed. The titles come
    // sorted by name, not in the order of the list.
    const auto titlesInLibraryFile = [&] {
        return QString::fromUtf8(programOutput(QStringLiteral("sqlite3"),
            {libraryFile, QStringLiteral("SELECT title FROM Publication WHERE title IN ('First', 'Second', 'Third') ORDER BY title")}));
    };

    auto clock = std::make_shared<ZRManualClock>();
    handler->setClock(clock);
    handler->resolveAllMissingPublications();
    const auto after = handler->missingPublications();
    // Still three entries: an imported publication takes the place of its missing one, and the
    // refused one remains the same object, still marked as a search result. A failure in the
    // middle therefore does not stop the third from being imported.
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.at(1), missing.at(1));
    EXPECT_TRUE(after.at(1)->searchresult());
    for (int i : {0, 2}) {
        EXPECT_NE(after.at(i), missing.at(i));
        EXPECT_FALSE(after.at(i)->searchresult());
        EXPECT_EQ(after.at(i)->title(), missing.at(i)->title());
    }
    EXPECT_EQ(handler->resolvedPublications(), (QList<std::shared_ptr<ZRPublication>>{after.at(0), after.at(2)}));
    EXPECT_EQ(titlesInLibraryFile(), "First\nThird\n");
    // Nothing is announced until half a second has passed, then the two.
    clock->advance(499ms);
    zr::test::runMainLoopFor(50ms);
    EXPECT_TRUE(announcements->lines().isEmpty());
    // This completes the 500 ms. Both announcements come in the order of the list, and the loop
    // runs once more so that a surplus third one would be seen.
    clock->advance(1ms);
    ASSERT_TRUE(announcements->waitFor(2));
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(announcements->lines(), (QStringList{QStringLiteral("DidAddPublication %1").arg(after.at(0)->uuid()),
                                          QStringLiteral("DidAddPublication %1").arg(after.at(2)->uuid())}));

    // Resolved alone while the library still refuses it: nothing changes and
    // nothing is announced; once it is let in, it takes its place.
    handler->resolvePublication(missing.at(1));
    // There is no event to wait for when nothing is supposed to happen, so the loop runs for a
    // short time and the lists are compared with those from before.
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(handler->missingPublications(), after);
    EXPECT_EQ(announcements->lines().size(), 2);
    ASSERT_TRUE(library->executeSQL(QStringLiteral("DROP TRIGGER refuse")));
    // The refused publication is still the object in the list, so this second try can put the
    // imported one in its place.
    handler->resolvePublication(missing.at(1));
    ASSERT_TRUE(announcements->waitFor(3));
    const auto last = handler->missingPublications();
    // The imported publication stands at position 1, between the other two, and is no longer a
    // search result.
    EXPECT_FALSE(last.at(1)->searchresult());
    EXPECT_EQ(announcements->lines().last(), QStringLiteral("DidAddPublication %1").arg(last.at(1)->uuid()));
    EXPECT_EQ(titlesInLibraryFile(), "First\nSecond\nThird\n");
}

// --- Citation XML and cite tags

TEST_F(ManuscriptCitations, PublicationsSharingAUniversalKeyGetLetterSuffixesKeptInTheManuscript)
{
    const auto record = permanentManuscript();
    const auto first = article(QStringLiteral("One"), QStringLiteral("10.1/same"));
    const auto second = article(QStringLiteral("Two"), QStringLiteral("10.1/same"));
    const QString base = first->universalCitekey();
    EXPECT_EQ(handler->citationTagForPublications({first, second}, std::nullopt),
        QStringLiteral("{%1, %1a}").arg(base));
    // Cited alone, the second publication keeps its "a", because the manuscript has recorded the
    // binding. A tag therefore does not depend on which publications were cited together.
    EXPECT_EQ(handler->citationTagForPublications({second}, std::nullopt), QStringLiteral("{%1a}").arg(base));
    EXPECT_EQ(cx::manuscriptCitekeys(*record),
        (QVariantMap{{base, first->uuid()}, {base + QStringLiteral("a"), second->uuid()}}));

    // A publication recorded under "b" keeps it while the candidates before
    // belong to others; once the base is free, the first free candidate wins.
    const auto third = article(QStringLiteral("Three"), QStringLiteral("10.1/same"));
    const QString b = base + QStringLiteral("b");
    struct Case {
        QVariantMap recorded;
        QList<std::shared_ptr<ZRPublication>> cited;
        QString tag;
    };
    // In the first case the base belongs to One and "a" to Two, so Three keeps its recorded "b".
    // In the second just "b" is recorded: Three comes first and takes the free base, and One,
    // which now finds the base taken, gets "a".
    const QList<Case> cases{
        {{{base, first->uuid()}, {base + QStringLiteral("a"), second->uuid()}, {b, third->uuid()}}, {first, third},
            QStringLiteral("{%1, %1b}").arg(base)},
        {{{b, third->uuid()}}, {third, first}, QStringLiteral("{%1, %1a}").arg(base)},
    };
    for (const Case& c : cases) {
        // Replaces the whole set of bindings, so those of the earlier case and of the calls above
        // do not carry over.
        cx::setManuscriptCitekeys(record, c.recorded);
        EXPECT_EQ(handler->citationTagForPublications(c.cited, std::nullopt), c.tag);
    }
}

TEST_F(ManuscriptCitations, TheXMLOfACitationOfAnotherManuscriptMakesARecordOfThisOne)
{
    const auto record = permanentManuscript();
    const auto cited = article(QStringLiteral("Cited"));
    auto other = publications()->newPublicationOfType(400, 410, false);
    other->setManuscript(true);
    ASSERT_TRUE(other->save());
    const auto foreign = citationOf({cited}, other);
    // The element names the uuid of a record that belongs to the other manuscript. Using that
    // record here would take the citation away from its owner, so a new one with the same
    // publications has to be made.
    const auto xml = cx::parseElement(xmlOf(foreign));
    ASSERT_TRUE(xml);

    const auto made = handler->citationWithXML(xml, QString(), nullptr);
    ASSERT_TRUE(made);
    EXPECT_NE(made->uuid(), foreign->uuid());
    EXPECT_EQ(made->object_id(), record->uuid());
    EXPECT_EQ(titlesOf(made), QStringList{"Cited"});
    EXPECT_EQ(foreign->object_id(), other->uuid());
    // The other manuscript still has its one citation, so nothing was moved out of it.
    EXPECT_EQ(citationRecords()->citationsForManuscript(other).size(), 1);
    // Its own record is found again by its uuid.
    EXPECT_EQ(handler->citationWithXML(cx::parseElement(xmlOf(made)), QString(), nullptr), made);
}

TEST_F(ManuscriptCitations, TagsArePairedWithTheCitationsInOrderAndTheOthersLeftOut)
{
    const auto first = plainDocumentCiting(QStringLiteral("First"), QStringLiteral("200"));
    auto second = article(QStringLiteral("Second"));
    second->setCitekey(QStringLiteral("jones2011"));
    ASSERT_TRUE(second->save());
    const auto record = permanentManuscript();
    useTitleNoteStyle();
    citationOf({first}, record)->setPriority(0);
    const auto later = citationOf({second}, record);
    // Puts this citation behind the first one; the tags are matched against the records in this
    // order.
    later->setPriority(1);
    ASSERT_TRUE(later->save());

    zr::test::LogCapture log;
    // Four tags meet two citations. The first matches at once, ghost2000 does not belong to the
    // next citation and is skipped, the first jones2011 matches the second citation, and the
    // repeated one finds no citation left. The two left out are logged with different messages.
    const QString text = QStringLiteral("\\cite{smith2010} \\cite{ghost2000} \\cite{jones2011} \\cite{jones2011}");
    const auto descriptions = onWorker([&] { return handler->tagDescriptionsForManuscriptString(text); });
    ASSERT_EQ(descriptions.size(), 2);
    EXPECT_EQ(descriptions.at(0).tagString, QStringLiteral("\\cite{smith2010}"));
    EXPECT_EQ(descriptions.at(0).tagText.string(), QStringLiteral("First."));
    EXPECT_EQ(descriptions.at(1).tagString, QStringLiteral("\\cite{jones2011}"));
    EXPECT_EQ(descriptions.at(1).tagText.string(), QStringLiteral("Second."));
    // Searching from the start finds the first of the two equal tags, so this shows that the
    // citation was paired with that one and not with the repetition.
    EXPECT_EQ(descriptions.at(1).citeGroup.tagRange().location, quint64(text.indexOf(QStringLiteral("\\cite{jones"))));
    EXPECT_EQ(log.count(QStringLiteral("but found citation tag '\\cite{ghost2000}'")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Found an extra tag not recognized by Quotiva: '\\cite{jones2011}'")), 1);
}

// --- Inserting

TEST_F(ManuscriptCitations, InsertingAtACitationFieldAddsOnlyTheNewPublicationsAndCountsAllOfThem)
{
    struct Case {
        const char* name;
        QList<int> inserted;
        QStringList cited;
    };
    // The numbers are positions in the list of papers, and the field at the cursor already cites A
    // and B. Inserting B and C gives A, B and C; inserting B alone leaves A and B, since a
    // publication already there is not added again.
    const QList<Case> cases{{"B and C", {1, 2}, {"A", "B", "C"}}, {"only B", {1}, {"A", "B"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one document and one manuscript, so the items, the text, the citations,
        // the recorded keys and the format are put back before each.
        document->items.clear();
        document->mainText.clear();
        const auto record = permanentManuscript();
        citationRecords()->deleteCitationsForPublication(record);
        cx::setManuscriptCitekeys(record, {});
        ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
        const QList<std::shared_ptr<ZRPublication>> papers{
            article(QStringLiteral("A")), article(QStringLiteral("B")), article(QStringLiteral("C"))};
        const auto old = citationOf({papers.at(0), papers.at(1)}, record);
        // The cursor is on a field that carries the XML of the old citation. That makes the
        // insertion extend this citation instead of adding a second one beside it.
        document->cursorItem = document->addItem(QStringLiteral("field"), QStringLiteral("Text "),
            handler->citationTagForPublications({papers.at(0), papers.at(1)}, std::nullopt), xmlOf(old));
        QList<std::shared_ptr<ZRPublication>> chosen;
        for (const int index : c.inserted)
            chosen.append(papers.at(index));

        ASSERT_TRUE(handler->insertCitationForPublications(chosen));
        ASSERT_TRUE(waitUntilFree());
        const auto now = citationRecords()->citationsForManuscript(record);
        ASSERT_EQ(now.size(), 1);
        // Still one citation, but under a new uuid: the old record is replaced, and the field must
        // carry the XML of the new one.
        EXPECT_NE(now.first()->uuid(), old->uuid());
        EXPECT_EQ(titlesOf(now.first()), c.cited);
        EXPECT_EQ(document->items.size(), 1);
        EXPECT_EQ(document->cursorItem->metadata, xmlOf(now.first()));
        // A universal key contains one colon, so the colons in the visible tag count its keys.
        EXPECT_EQ(document->cursorItem->visible.count(u':'), c.cited.size())
            << document->cursorItem->visible.toStdString();
        // The papers are made anew in each round, so their counts start at 0. A counts too,
        // although the field cited it before, because making the old record directly counted
        // nothing. With B inserted alone, C stays at 0.
        for (qsizetype i = 0; i < papers.size(); ++i)
            EXPECT_EQ(timesCited(papers.at(i)), i < c.cited.size() ? 1 : 0) << i;
    }
}

TEST_F(ManuscriptCitations, WhatTheDocumentRefusesIsNeitherRecordedNorCounted)
{
    const auto record = permanentManuscript();
    const auto paper = article(QStringLiteral("Refused"));
    document->refuseWrites = true;
    // The return value says that the insertion was started. That the document refuses the write
    // comes out later, so the outcome has to be read from the records after the wait.
    ASSERT_TRUE(handler->insertCitationForPublications({paper}));
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(timesCited(paper), 0);
    EXPECT_TRUE(citationRecords()->citationsForManuscript(record).isEmpty());

    // The same handler, manuscript and paper once more: the failed try must leave nothing behind
    // that hinders the next or makes it count twice.
    document->refuseWrites = false;
    ASSERT_TRUE(handler->insertCitationForPublications({paper}));
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(timesCited(paper), 1);
    ASSERT_EQ(document->items.size(), 1);
    const auto made = citationRecords()->citationsForManuscript(record);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(document->items.first()->metadata, xmlOf(made.first()));
    EXPECT_EQ(document->items.first()->visible, QStringLiteral("{%1}").arg(paper->universalCitekey()));
}

TEST_F(ManuscriptCitations, TheNoFieldsHereMessageBelongsToHandlersThatSayTheyMeanIt)
{
    permanentManuscript();
    const auto paper = article(QStringLiteral("Boxed"));
    auto clock = std::make_shared<ZRManualClock>();
    handler->setClock(clock);
    document->refuseWrites = true;

    // Without the property the failure waits for nothing.
    ASSERT_TRUE(handler->insertCitationForPublications({paper}));
    // The manual clock has not moved, so a handler that paused for a message here would stay busy
    // and the wait would fail.
    ASSERT_TRUE(waitUntilFree());

    handler->noFieldsHere = true;
    ASSERT_TRUE(handler->insertCitationForPublications({paper}));
    // Waiting for the handler to become free would not end here, since the message holds it back
    // until the clock moves on. The test waits for the text of the message instead.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        return handler->modificationStatusString() == QStringLiteral("Cannot insert citation in text box, header or footer");
    }));
    EXPECT_TRUE(handler->isModifyingManuscript());
    // The handler still counts as modifying while the message is shown; three seconds on its clock
    // are enough for it to finish.
    clock->advance(3s);
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Finishing..."));
}

TEST_F(ManuscriptCitations, AHandlerWithoutMetadataPastesTheTag)
{
    const auto paper = plainDocumentCiting(QStringLiteral("Pasted"), QStringLiteral("200"));
    ASSERT_TRUE(handler->insertCitationForPublications({paper}));
    ASSERT_TRUE(waitUntilFree());
    ASSERT_EQ(document->pasted.size(), 1);
    EXPECT_TRUE(document->pasted.first().contains(QStringLiteral("smith2010"))) << document->pasted.first().toStdString();
    // A pasted tag counts as a use of the publication, just as a field does.
    EXPECT_EQ(timesCited(paper), 1);
}

TEST_F(ManuscriptCitations, ANoteHoldsTheFormattedCitationAndReadsBackAsTheSameRecord)
{
    const auto paper = article(QStringLiteral("Noted"));
    // With 22 the citation goes into a note that is not marked as an endnote, with 23 into an
    // endnote; the check of the flag below tells the two apart.
    for (const quint32 format : {22u, 23u}) {
        SCOPED_TRACE(format);
        document->containers.clear();
        // Without this the second round could read the settings that the first one stored in the
        // document.
        document->info.reset();
        const auto record = permanentManuscript();
        citationRecords()->deleteCitationsForPublication(record);
        useTitleNoteStyle();
        ZRAppHandler::setCitekeyFormatOfPublication(record, format);
        ASSERT_TRUE(handler->insertCitationForPublications({paper}));
        ASSERT_TRUE(waitUntilFree());
        ASSERT_EQ(document->containers.size(), 1);
        const auto note = document->containers.first();
        EXPECT_EQ(note->endnote, format == 23);
        ASSERT_EQ(note->items.size(), 1);
        EXPECT_EQ(note->items.first()->visible, QStringLiteral("Noted."));
        const auto made = citationRecords()->citationsForManuscript(record);
        ASSERT_EQ(made.size(), 1);
        // An inserted first citation gets priority 1, while the scans tested further down number
        // their citations from 0.
        EXPECT_EQ(made.first()->priority(), 1);
        EXPECT_EQ(note->items.first()->metadata, xmlOf(made.first()));

        // Reads the document back. The XML in the note names the uuid of the record just made, so
        // the reading has to find that record and not make another.
        handler->refreshManuscriptInfo();
        ASSERT_TRUE(waitUntilFree());
        EXPECT_EQ(ZRAppHandler::citekeyFormatOfPublication(record), format);
        const auto read = citationRecords()->citationsForManuscript(record);
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read.first()->uuid(), made.first()->uuid());
        EXPECT_EQ(handler->citationCount(), 1u);
        EXPECT_EQ(handler->citedPublicationCount(), 1u);
    }
    // One for each of the two formats. Reading back adds nothing to the count, and deleting the
    // citations between the rounds takes nothing away.
    EXPECT_EQ(timesCited(paper), 2);
}

TEST_F(ManuscriptCitations, TheTestHandlersFieldsAreInsertedAndReadBackWithItsPauses)
{
    auto clock = std::make_shared<ZRManualClock>();
    // This handler is not the fixture's own, so the library, the notification center, the styles
    // and the clock have to be connected to it by hand.
    auto fake = std::make_shared<ZRTestAppHandler>();
    fake->setPersistentLibraryStoreCoordinator(library);
    fake->setNonResistentPersistentLibraryStoreCoordinator(nonResident);
    fake->setNotificationCenter(center.get());
    fake->setStyleSource(styles);
    fake->setClock(clock);
    fake->setThumbnailScheduler([](const std::shared_ptr<ZRManagedObject>&) {});
    const auto a = article(QStringLiteral("A"));
    const auto b = article(QStringLiteral("B"));
    // Inserting and reading each have a flag of their own, and the handler is free when neither is
    // set.
    const auto freeOf = [&] { return zr::test::runMainLoopUntil([&] { return !fake->isModifyingManuscript() && !fake->isQueryingManuscript(); }); };
    for (const auto& paper : {a, b}) {
        ASSERT_TRUE(fake->insertCitationForPublications({paper}));
        ASSERT_TRUE(freeOf());
    }
    ASSERT_EQ(fake->metadataItems().size(), 2);
    // Each field took the application at least half a second, on the test's clock.
    EXPECT_GE(clock->elapsed(), 1000ms);

    fake->refreshManuscriptInfo();
    ASSERT_TRUE(freeOf());
    const auto record = fake->manuscript();
    // The test sets no format; this is the one that the handler settles on for its fields.
    EXPECT_EQ(ZRAppHandler::citekeyFormatOfPublication(record), 21u);
    QList<QStringList> titles;
    for (const auto& citation : citationRecords()->citationsForManuscript(record))
        titles.append(titlesOf(citation));
    EXPECT_EQ(titles, (QList<QStringList>{{"A"}, {"B"}}));
    EXPECT_EQ(fake->citationCount(), 2u);
    EXPECT_EQ(fake->citedPublicationCount(), 2u);
    // The reading came after the insertion and must not count the same citation a second time.
    EXPECT_EQ(timesCited(a), 1);
    EXPECT_EQ(timesCited(b), 1);
}

TEST_F(ManuscriptCitations, ADocumentNeverSavedGetsOnlyAPastedTag)
{
    const auto paper = plainDocumentCiting(QStringLiteral("Unsaved"), QStringLiteral("200"));
    document->url = QUrl();
    // A handler that keeps metadata writes nothing into a document without a URL, and one that
    // does not pastes its tag. Neither gets a manuscript record.
    for (const bool keepsMetadata : {true, false}) {
        SCOPED_TRACE(keepsMetadata);
        handler->keepsMetadata = keepsMetadata;
        ASSERT_TRUE(handler->insertCitationForPublications({paper}));
        ASSERT_TRUE(waitUntilFree());
        EXPECT_FALSE(handler->manuscript());
        EXPECT_TRUE(document->items.isEmpty());
        // The list is not cleared between the rounds, so it has to hold 0 entries after the first
        // and 1 after the second; the round that pastes nothing must come first.
        EXPECT_EQ(document->pasted.size(), keepsMetadata ? 0 : 1);
    }
    EXPECT_EQ(count(library, QStringLiteral("SELECT COUNT(*) FROM Citation")), 0);
    EXPECT_EQ(timesCited(paper), 1);
}

// --- The metadata scan

TEST_F(ManuscriptCitations, TouchingFieldsAreOneCitationAndACopiedFieldGetsARecordOfItsOwn)
{
    const auto record = permanentManuscript();
    const auto a = article(QStringLiteral("A"));
    const auto b = article(QStringLiteral("B"));
    const auto c = article(QStringLiteral("C"));
    const auto first = citationOf({a}, record);
    first->citationItems().first()->setLocator_type(0);
    first->citationItems().first()->setLocator(QStringLiteral("12"));
    ASSERT_TRUE(first->citationItems().first()->save());
    first->cacheCitationItems(std::nullopt);
    const auto second = citationOf({b}, record);
    const auto copied = citationOf({c}, record);
    // No field names this citation, so the scan has to delete its record.
    const auto gone = citationOf({a, c}, record);
    // This field and the next have no text between them and are therefore read as one citation.
    document->addItem(QStringLiteral("one"), QStringLiteral("See "), QStringLiteral("[1]"), xmlOf(first));
    document->addItem(QStringLiteral("two"), QString(), QStringLiteral("[2]"), xmlOf(second));
    // A zero-width space in front and surplus text behind surround a good element. The scan has to
    // recover the element and write the field again without the rest.
    document->addItem(QStringLiteral("three"), QStringLiteral(" and "), QStringLiteral("[3]"),
        QStringLiteral("\u200b") + xmlOf(copied) + QStringLiteral("junk"));
    // The same XML as the field before, which is what copying a field leaves in a document. Two
    // fields must not share one record, so this one gets a new uuid.
    document->addItem(QStringLiteral("four"), QStringLiteral(" and "), QStringLiteral("[3]"), xmlOf(copied));

    const auto scan = onWorker([&] { return handler->refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(true); });
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->size(), 3);
    // Four fields give three citations: A and B are joined in the order of their fields, and C
    // comes twice.
    EXPECT_EQ(citedTitles(), (QList<QStringList>{{"A", "B"}, {"C"}, {"C"}}));
    EXPECT_EQ(scan->at(0).citeGroup->citekeyFormat(), 10000);
    // "See " takes 4 characters and the two visible parts take 3 each, so the joined citation
    // begins at 4 and is 6 long.
    EXPECT_EQ(scan->at(0).citeGroup->tagRange(), (ZRCiteRange{4, 6}));
    // A joined citation spans two fields, so it has no single field to point to.
    EXPECT_FALSE(scan->at(0).metadataItem);
    const auto joined = scan->at(0).citation;
    // The locator was stored on the item of the first field and has to survive the joining.
    EXPECT_EQ(joined->citationItems().first()->locator(), QStringLiteral("12"));
    // The copy's record is new, and its field carries the new uuid.
    EXPECT_EQ(scan->at(1).citation->uuid(), copied->uuid());
    const QString copyUUID = scan->at(2).citation->uuid();
    EXPECT_NE(copyUUID, copied->uuid());
    EXPECT_TRUE(document->items.at(3)->metadata.contains(QStringLiteral("<uuid>%1</uuid>").arg(copyUUID)));
    EXPECT_FALSE(document->items.at(3)->metadata.contains(copied->uuid()));
    // The salvaged field was rewritten clean.
    EXPECT_TRUE(document->items.at(2)->metadata.startsWith(QStringLiteral("<citation><uuid>%1</uuid>").arg(copied->uuid())));
    EXPECT_TRUE(document->items.at(2)->metadata.endsWith(QStringLiteral("</citation>")));
    // The joined citation has a record of its own, so those of its two parts go, together with the
    // one that no field named.
    for (const auto& old : {first, second, gone})
        EXPECT_EQ(count(library, QStringLiteral("SELECT COUNT(*) FROM Citation WHERE uuid = ?"), {old->uuid()}), 0);
    EXPECT_FALSE(record->hasBibliography());
}

// A document written elsewhere names only its publications: each field's
// record is written once, in its place, and a second reading of the same
// document finds every record as it is and writes none of them again.
TEST_F(ManuscriptCitations, EachNewFieldsRecordIsWrittenOnceAndAReadingAgainWritesNone)
{
    const auto record = permanentManuscript();
    const QList<std::shared_ptr<ZRPublication>> cited{
        article(QStringLiteral("A")), article(QStringLiteral("B")), article(QStringLiteral("C"))};
    for (const auto& publication : cited) {
        // The element names a publication but carries no uuid, so there is no record the scan
        // could find by it.
        ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("citation"));
        ZRXMLElement list = ZRXMLElement::elementWithName(QStringLiteral("publications"));
        list.addChild(cx::partialXMLRepresentation(*publication, publications().get()));
        element.addChild(list);
        // The first cite carries a prefix and a page: its item is written
        // once, with them.
        if (publication == cited.first()) {
            ZRXMLElement cites = ZRXMLElement::elementWithName(QStringLiteral("cites"));
            cites.addChild(ZRCite::citeWithPrefix(QStringLiteral("see"), QString(), QStringLiteral("12"), false, false)
                               .partialXMLRepresentation());
            element.addChild(cites);
        }
        document->addItem(publication->title(), QStringLiteral(" text "), QStringLiteral("[%1]").arg(publication->title()),
            cx::compactText(element));
    }
    const auto scanned = [&] {
        return onWorker([&] { return handler->refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(true); });
    };

    // The trace begins after the papers and the manuscript were saved, so it holds just the
    // statements of the scan.
    zr::test::storage::StatementTrace trace(library->db());
    const auto first = scanned();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 3);
    // The blank at the end of the pattern keeps statements on the CitationItem table out of the
    // count.
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Citation ")), 3);
    // A record that was inserted first and given its priority or its cite afterwards would show up
    // as an update.
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE Citation ")), 0);
    // Each item is written once, with its cite, and not read back.
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO CitationItem ")), 3);
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE CitationItem ")), 0);
    EXPECT_EQ(trace.count(QStringLiteral("FROM CitationItem WHERE citation")), 0);
    EXPECT_EQ(count(library, QStringLiteral("SELECT COUNT(*) FROM CitationItem WHERE prefix = 'see' AND locator = '12' AND locator_type = 0"), {}), 1);
    EXPECT_EQ(citedTitles(), (QList<QStringList>{{"A"}, {"B"}, {"C"}}));
    for (qsizetype i = 0; i < 3; ++i) {
        const QString uuid = first->at(i).citation->uuid();
        // The priority is the field's place in the document, counted from 0. The new uuid is also
        // written into the field, and that is how the second reading finds the record again.
        EXPECT_EQ(count(library, QStringLiteral("SELECT priority FROM Citation WHERE uuid = ?"), {uuid}), i);
        EXPECT_TRUE(document->items.at(i)->metadata.contains(QStringLiteral("<uuid>%1</uuid>").arg(uuid)));
    }

    // Forgets the statements of the first reading, so that the second is counted alone.
    trace.clear();
    const auto again = scanned();
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 3);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(again->at(i).citation->uuid(), first->at(i).citation->uuid());
    // Without a blank at the end this pattern also matches CitationItem, so one zero covers both
    // tables.
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Citation")), 0);
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE Citation")), 0) << "neither a citation nor an item";
    EXPECT_EQ(count(library, QStringLiteral("SELECT COUNT(*) FROM Citation WHERE object_id = ?"), {record->uuid()}), 3);
}

TEST_F(ManuscriptCitations, TwoRewrittenCitationsInOneNoteKeepTheirPlaces)
{
    permanentManuscript();
    const auto a = article(QStringLiteral("A"));
    const auto b = article(QStringLiteral("B"));
    // Hidden text now takes up room in the ranges, so a field that is rewritten with longer XML
    // moves what comes after it.
    document->hiddenTextCounts = true;
    // Fields without a record: each gets one, and its hidden text grows by
    // the new uuid, moving the second field of the note.
    const auto bare = [&](const std::shared_ptr<ZRPublication>& publication) {
        ZRXMLElement element = ZRXMLElement::elementWithName(QStringLiteral("citation"));
        ZRXMLElement list = ZRXMLElement::elementWithName(QStringLiteral("publications"));
        list.addChild(cx::partialXMLRepresentation(*publication, publications().get()));
        element.addChild(list);
        return cx::compactText(element);
    };
    document->addNote(QStringLiteral("note"), QStringLiteral("Text"), false,
        {{QStringLiteral("x"), QStringLiteral("[A]"), bare(a)}, {QStringLiteral("y"), QStringLiteral("[B]"), bare(b)}});
    // The text before the note is 4 characters long, so its mark stands at 4 and takes one
    // character.
    document->containers.first()->reference = ZRCiteRange{4, 1};

    zr::test::LogCapture log;
    const auto scan = onWorker([&] { return handler->refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(false); });
    ASSERT_TRUE(scan) << log.lines().join(u'\n').toStdString();
    ASSERT_EQ(scan->size(), 2);
    EXPECT_EQ(citedTitles(), (QList<QStringList>{{"A"}, {"B"}}));
    // The range on the right is the field's place after the rewriting. A position remembered from
    // before the first field grew would lie too far to the front.
    EXPECT_EQ(scan->at(1).citeGroup->tagRange(), document->containers.first()->items.at(1)->range);
    EXPECT_EQ(scan->at(1).containerItem, document->containers.first());
}

TEST_F(ManuscriptCitations, HostileCitationXMLIsSkippedAndItsFieldLeftAlone)
{
    const auto record = permanentManuscript();
    const auto a = article(QStringLiteral("A"));
    const auto kept = citationOf({a}, record);
    // Builds publication elements that are nested 70 deep, with no content in them.
    QString deep = QStringLiteral("<citation><publications>");
    for (int i = 0; i < 70; ++i)
        deep += QStringLiteral("<publication>");
    for (int i = 0; i < 70; ++i)
        deep += QStringLiteral("</publication>");
    deep += QStringLiteral("</publications></citation>");
    // Apart from the added note of 2 << 20 = 2,097,152 characters this is the XML of the good
    // citation, so its size is what makes the scan skip it.
    const QString huge = xmlOf(kept).replace(QStringLiteral("</citation>"),
        QStringLiteral("<note>%1</note></citation>").arg(QString(2 << 20, u'x')));
    const QList<QString> hostile{deep, huge, QStringLiteral("<cita <citation></cita"), QStringLiteral("not xml at all")};
    for (const QString& text : hostile)
        document->addItem(QStringLiteral("bad"), QStringLiteral(" "), QStringLiteral("[?]"), text);
    // The good field comes last, so the scan has to get past the four others to find it.
    document->addItem(QStringLiteral("good"), QStringLiteral(" "), QStringLiteral("[1]"), xmlOf(kept));

    const auto scan = onWorker([&] { return handler->refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(false); });
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->size(), 1);
    EXPECT_EQ(scan->first().citation, kept);
    // The hidden texts are compared whole: a field that could not be read is neither emptied nor
    // rewritten.
    for (qsizetype i = 0; i < hostile.size(); ++i)
        EXPECT_EQ(document->items.at(i)->metadata, hostile.at(i)) << i;
}

TEST_F(ManuscriptCitations, ACancelledReadingUndoesItsRecordsAndLeavesTheDocumentsSettingsAlone)
{
    const auto record = permanentManuscript();
    const auto a = article(QStringLiteral("A"));
    const auto b = article(QStringLiteral("B"));
    const auto earlier = citationOf({a}, record);
    earlier->setPriority(5);
    ASSERT_TRUE(earlier->save());
    const auto later = citationOf({b}, record);
    later->setPriority(7);
    ASSERT_TRUE(later->save());
    // The document holds them the other way round, each followed by a copy;
    // the reading is cancelled while the third field is read.
    document->addItem(QStringLiteral("one"), QStringLiteral("See "), QStringLiteral("[B]"), xmlOf(later));
    document->addItem(QStringLiteral("two"), QStringLiteral(" and "), QStringLiteral("[B]"), xmlOf(later));
    document->addItem(QStringLiteral("three"), QStringLiteral(" and "), QStringLiteral("[A]"), xmlOf(earlier));
    document->addItem(QStringLiteral("four"), QStringLiteral(" and "), QStringLiteral("[A]"), xmlOf(earlier));
    // Called while the scan reads the visible text of an item, so the cancellation falls at a
    // known point: two fields have been read, the second of them a copy that calls for a new
    // record, and a fourth is still to come.
    document->whenVisibleRead = [&](const TestItem& item) {
        if (item.name == QStringLiteral("three"))
            handler->setCancelQueryingManuscript(true);
    };
    // Taken before the reading. The same number afterwards shows that the cancelled reading wrote
    // no settings into the document.
    const int writes = document->infoWrites;

    handler->refreshManuscriptInfo();
    ASSERT_TRUE(waitUntilFree());
    const auto left = citationRecords()->citationsForManuscript(record);
    // Just the two earlier records remain; one made for the copied field must be gone.
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left.at(0)->uuid(), earlier->uuid());
    // The priorities 5 and 7 have become 0 and 1. The records keep their old order among
    // themselves, not the order of the document, which has the later one first.
    EXPECT_EQ(left.at(0)->priority(), 0);
    EXPECT_EQ(left.at(1)->uuid(), later->uuid());
    EXPECT_EQ(left.at(1)->priority(), 1);
    EXPECT_EQ(document->infoWrites, writes);
}

// --- The note scan and the cite-tag scan

TEST_F(ManuscriptCitations, ANoteYieldsOneCitationFromItsFirstFieldAndBibliographyNotesAreNone)
{
    const auto record = permanentManuscript();
    const auto a = article(QStringLiteral("A"));
    const auto b = article(QStringLiteral("B"));
    const auto first = citationOf({a}, record);
    const auto second = citationOf({b}, record);
    // No note names this citation, so its record goes when the scan is done.
    const auto stale = citationOf({b}, record);
    // The note has two fields with different citations. The first alone stands for the note, so
    // this note does not keep the second record alive.
    document->addNote(QStringLiteral("n1"), QStringLiteral("One"), false,
        {{QStringLiteral("f1"), QStringLiteral("A."), xmlOf(first)}, {QStringLiteral("f2"), QStringLiteral("B."), xmlOf(second)}});
    document->addNote(QStringLiteral("n2"), QStringLiteral(" two"), false,
        {{QStringLiteral("bib"), QStringLiteral("Refs"), QStringLiteral("<tomely2_bibliography/>")}});
    document->addNote(QStringLiteral("n3"), QStringLiteral(" three"), false,
        {{QStringLiteral("f3"), QStringLiteral("A again."), xmlOf(first)}});
    // The second citation also stands in an endnote, but the scan for format 22 reads the notes
    // that are not endnotes. Its record is therefore deleted in spite of this field.
    document->addNote(QStringLiteral("e1"), QStringLiteral(" four"), true,
        {{QStringLiteral("f4"), QStringLiteral("B."), xmlOf(second)}});

    const auto scan = onWorker([&] { return handler->refreshManuscriptInfoBasedOnCitenotesWithFormat(22, true); });
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->size(), 2);
    EXPECT_EQ(scan->at(0).citation, first);
    EXPECT_EQ(scan->at(0).citenote, document->containers.at(0));
    EXPECT_EQ(scan->at(0).visibleString, QStringLiteral("A."));
    // The copied note got a record of its own; the others are gone.
    EXPECT_NE(scan->at(1).citation, first);
    EXPECT_EQ(citedTitles(), (QList<QStringList>{{"A"}, {"A"}}));
    EXPECT_EQ(count(library, QStringLiteral("SELECT COUNT(*) FROM Citation WHERE uuid IN (?, ?)"),
                  {second->uuid(), stale->uuid()}),
        0);
    // Asked for format 21, the note scan gives no result at all, which is different from a result
    // with no citations in it.
    EXPECT_FALSE(onWorker([&] { return handler->refreshManuscriptInfoBasedOnCitenotesWithFormat(21, false); }));
}

TEST_F(ManuscriptCitations, TheCiteTagScanDetectsTheFormatAndPlacesUnresolvedKeys)
{
    const auto paper = plainDocumentCiting(QStringLiteral("Tagged"), QStringLiteral("201"));
    handler->setPlaceholderManuscriptFromURL();
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);

    struct Case {
        const char* name;
        QString text;
        quint32 format;
        int citations;
        QHash<QString, ZRCiteRange> positions;
    };
    // A position is the first place where the key occurs in the text, tag or not: "ghost" is found
    // at 41, in quotes, before its tag. In "aabcd", which begins at 8, ab and abc start at 9, b
    // and bc at 10 and cd at 11, so a match must not use up the text for the other keys. The key
    // dx occurs just in its tag, at 53.
    const QList<Case> cases{
        {"bibtex read as the setting's", QStringLiteral("As \\cite{smith2010} shows, nothing else 'ghost'. \\cite{ghost}"),
            201, 1, {{QStringLiteral("ghost"), ZRCiteRange{41, 5}}}},
        {"no tags keep the format", QStringLiteral("Nothing cited here."), 201, 0, {}},
        {"pandoc", QStringLiteral("As [@smith2010, p. 4] shows."), 400, 1, {}},
        // Keys inside one another, met in prose before their tags.
        {"keys within keys", QStringLiteral("Seen in aabcd first. [@abc] [@bc] [@b] [@ab] [@cd] [@dx] [@ghost]"), 400, 0,
            {{QStringLiteral("abc"), ZRCiteRange{9, 3}}, {QStringLiteral("bc"), ZRCiteRange{10, 2}},
                {QStringLiteral("b"), ZRCiteRange{10, 1}}, {QStringLiteral("ab"), ZRCiteRange{9, 2}},
                {QStringLiteral("cd"), ZRCiteRange{11, 2}}, {QStringLiteral("dx"), ZRCiteRange{53, 2}},
                {QStringLiteral("ghost"), ZRCiteRange{59, 5}}}},
    };
    // The cases share one manuscript record, so each begins with the format the one before has
    // left. The text without tags keeps 201 for that reason, and the tags with "[@" then change it
    // to 400.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler->setUnresolvedCitekeys({});
        document->mainText = c.text;
        onWorker([&] {
            handler->refreshManuscriptInfoBasedOnCitationTags();
            return 0;
        });
        // The format belongs to the manuscript record and is changed by the scan itself, not by
        // the test.
        EXPECT_EQ(ZRAppHandler::citekeyFormatOfPublication(record), c.format);
        EXPECT_EQ(citationRecords()->citationsForManuscript(record).size(), c.citations);
        EXPECT_EQ(handler->unresolvedCitekeyPositions(), c.positions);
    }
}

// Each tag's record is written once, in its place.
TEST_F(ManuscriptCitations, TheCiteTagScanWritesEachRecordOnceInItsPlace)
{
    plainDocumentCiting(QStringLiteral("Smith"), QString());
    auto jones = article(QStringLiteral("Jones"));
    jones->setCitekey(QStringLiteral("jones2011"));
    ASSERT_TRUE(jones->save());
    handler->setPlaceholderManuscriptFromURL();
    // Three tags with four keys between them, hence three citation rows and four item rows below.
    document->mainText = QStringLiteral("First [@smith2010, p. 33], then [@jones2011] and [@jones2011; @smith2010].\n");

    zr::test::storage::StatementTrace trace(library->db());
    onWorker([&] {
        handler->refreshManuscriptInfoBasedOnCitationTags();
        return 0;
    });
    const auto citations = citationRecords()->citationsForManuscript(handler->manuscript());
    ASSERT_EQ(citations.size(), 3);
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Citation ")), 3);
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO CitationItem ")), 4);
    // No updates: the priority and the page have to be known before a row is saved, since adding
    // them afterwards would need a second statement.
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE Citation ")), 0);
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE CitationItem ")), 0);
    // The tag's page is on its item, written with it.
    EXPECT_EQ(count(library, QStringLiteral("SELECT COUNT(*) FROM CitationItem WHERE locator = '33' AND locator_type = 0"), {}), 1);
    for (qsizetype i = 0; i < citations.size(); ++i)
        EXPECT_EQ(citations.at(i)->priority(), i);
    // The third tag names Jones first, and its record keeps that order and does not sort by name
    // or by earlier citation.
    EXPECT_EQ(citedTitles(), (QList<QStringList>{{"Smith"}, {"Jones"}, {"Jones", "Smith"}}));
}

TEST_F(ManuscriptCitations, TheCiteTagScanCitesThePublicationsPandocReadsInItsOrder)
{
    plainDocumentCiting(QStringLiteral("Smith"), QString());
    for (const char* key : {"jones2011", "doe2012"}) {
        auto paper = article(QString::fromLatin1(key));
        paper->setCitekey(QString::fromLatin1(key));
        ASSERT_TRUE(paper->save());
    }
    struct Case {
        const char* reader;
        QString text;
    };
    // The Markdown text has prefixes, pages and a "chap. 2", which is no page and must stay in the
    // suffix. The LaTeX text has one tag with a page alone and one with a prefix, a page and two
    // keys.
    const QList<Case> cases{
        {"markdown", QStringLiteral("# Tides\n\nAs shown [see @smith2010, p. 33; @jones2011] and again [@doe2012, p. 7].\n\n"
                                    "Later [@jones2011; also @smith2010, chap. 2].\n")},
        {"latex", QStringLiteral("As shown \\cite[p.~33]{smith2010} and \\citep[see][12]{jones2011,doe2012}.\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        // pandoc reads the same text, and the cites in its JSON tree are the expected result, so
        // no list has to be kept by hand.
        const QJsonDocument json = QJsonDocument::fromJson(
            programOutput(QStringLiteral("pandoc"), {QStringLiteral("-f"), QString::fromLatin1(c.reader), QStringLiteral("-t"),
                QStringLiteral("json")}, c.text.toUtf8()));
        const QStringList theirs = pandocCitekeys(json.object().value(QStringLiteral("blocks")));
        // Two empty lists would compare as equal, so pandoc must have found something.
        ASSERT_FALSE(theirs.isEmpty());

        handler->setPlaceholderManuscriptFromURL();
        document->mainText = c.text;
        onWorker([&] {
            handler->refreshManuscriptInfoBasedOnCitationTags();
            return 0;
        });
        // Each record's items with their prefixes, page locators and suffixes.
        QStringList ours;
        for (const auto& citation : citationRecords()->citationsForManuscript(handler->manuscript())) {
            const auto cited = publications()->publicationsForCitation(citation);
            const auto items = citation->citationItems();
            // Publications and items are walked with one index below, so their numbers have to
            // agree first.
            ASSERT_EQ(cited.size(), items.size());
            for (qsizetype i = 0; i < items.size(); ++i) {
                // pandoc keeps the page and the words after it together in the suffix, so the
                // record's locator and suffix are joined again. The page "33" with an empty suffix
                // gives "33 ", and citeLine() trims the blank.
                const QString note = items.at(i)->locator().isEmpty() ? items.at(i)->suffix()
                                                                     : items.at(i)->locator() + u' ' + items.at(i)->suffix();
                ours.append(citeLine(cited.at(i)->citekey(), items.at(i)->prefix(), note));
            }
        }
        EXPECT_EQ(ours, theirs);
    }
}

TEST_F(ManuscriptCitations, EveryCitationElementWrittenIsWellFormedAndNamesItsRecordAndPublications)
{
    const auto record = permanentManuscript();
    // The titles contain an ampersand, angle brackets and quotation marks, which would spoil XML
    // that was put together without escaping.
    const QList<std::shared_ptr<ZRPublication>> papers{
        article(QStringLiteral("A & B <1>"), QStringLiteral("10.1/ab")), article(QStringLiteral("C \"quoted\""))};
    ASSERT_TRUE(handler->insertCitationForPublications(papers));
    ASSERT_TRUE(waitUntilFree());
    ASSERT_TRUE(handler->insertCitationForPublications({papers.at(1)}));
    ASSERT_TRUE(waitUntilFree());
    const auto made = citationRecords()->citationsForManuscript(record);
    ASSERT_EQ(made.size(), 2);
    ASSERT_EQ(document->items.size(), 2);
    for (qsizetype i = 0; i < made.size(); ++i) {
        const QByteArray xml = document->items.at(i)->metadata.toUtf8();
        // The "-" makes xmllint read the XML from its standard input. It exits with an error for
        // text that is not well formed, and programOutput() expects exit code 0, so this call
        // tests the form as well as the uuid.
        EXPECT_EQ(QString::fromUtf8(programOutput(QStringLiteral("xmllint"),
                      {QStringLiteral("--xpath"), QStringLiteral("string(/citation/uuid)"), QStringLiteral("-")}, xml))
                      .trimmed(),
            made.at(i)->uuid());
        // The uuids of the publications come back in a single output, so each one is looked for in
        // it.
        const QString cited = QString::fromUtf8(programOutput(QStringLiteral("xmllint"),
            {QStringLiteral("--xpath"), QStringLiteral("/citation/publications/publication/uuid/text()"), QStringLiteral("-")},
            xml));
        for (const auto& publication : publications()->publicationsForCitation(made.at(i)))
            EXPECT_TRUE(cited.contains(publication->uuid()));
        EXPECT_EQ(publications()->publicationsForCitation(made.at(i)).size(), i == 0 ? 2 : 1);
    }
}

// --- Hostile manuscripts

namespace {

// About 50 MB of text: prose naming a key before any tag does, a megabyte
// of tag openers that never close, prose, a key of a megabyte, more cites
// than a text is read for (every thousandth a number, which is no key), and
// the bibliography placeholder at the very end.
QString hostileManuscript(qsizetype tagsBeforeCut)
{
    // Counted in characters: 50 << 20 is 52,428,800, and a QString uses two bytes for each, which
    // is why the memory bound further down has a factor of 2.
    const qsizetype size = qsizetype(50) << 20;
    QString text;
    // Reserved at the start so that the string does not have to be copied again and again while it
    // grows.
    text.reserve(size + (2 << 20));
    text += QStringLiteral("As [@smith2010] shows, and as k7 says first, ");
    while (text.size() < (1 << 20))
        text += QStringLiteral("{[@\\cite{ [@\n");
    // Stops 3 << 20 characters before the full size, which leaves room for the key of 1 << 20
    // characters and for the cites.
    while (text.size() < size - (3 << 20))
        text += QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n");
    text += QStringLiteral("[@") + QString(1 << 20, u'q') + QStringLiteral("] ");
    // The last 10000 cites lie beyond the bound and must not be read. The counter 999, 1999 and so
    // on is written without a "k": [@k998] [@999] [@k1000].
    for (qsizetype i = 0; i < tagsBeforeCut + 10000; ++i)
        text += i % 1000 == 999 ? QStringLiteral("[@%1] ").arg(i) : QStringLiteral("[@k%1] ").arg(i);
    text += QStringLiteral("\n[@bibliography]\n");
    return text;
}

// The peak resident size of the process so far, in bytes.
qint64 peakResidentBytes()
{
    // The value is a high-water mark that does not fall when memory is released. The difference
    // between two calls is how far the peak was raised in between.
    rusage usage{};
    EXPECT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    // Linux gives ru_maxrss in kilobytes.
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

// The scan runs on a worker of its own; it must end on its own well within
// the deadline (a hang is cancelled there, so the test still ends), and
// what it holds beyond the text stays a small multiple of it.
#define EXPECT_SCAN_ENDS_IN_BOUNDS(work, text)                                                                    \
    do {                                                                                                          \
        const qint64 peakBefore = peakResidentBytes();                                                            \
        handler->setQueryingManuscript(true);                                                                     \
        auto done = std::async(std::launch::async, work);                                                         \
        const bool ended = done.wait_for(100s) == std::future_status::ready;                                      \
        if (!ended)                                                                                               \
            handler->setCancelQueryingManuscript(true);                                                           \
        done.wait();                                                                                              \
        handler->setQueryingManuscript(false);                                                                    \
        EXPECT_TRUE(ended);                                                                                       \
        const qint64 grown = peakResidentBytes() - peakBefore;                                                    \
        EXPECT_LT(grown, 3 * qint64(text.size()) * 2) << grown / (1 << 20) << " MB beyond the text";            \
    } while (false)

TEST_F(ManuscriptCitations, ACiteTagScanOfFiftyMegabytesEndsWithinItsBounds)
{
    plainDocumentCiting(QStringLiteral("Tagged"), QString());
    handler->setPlaceholderManuscriptFromURL();
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    // The first two cites are smith2010 and the long key.
    const qsizetype tagsBeforeCut = ZRAppHandler::maximumCitesReadFromText - 2;
    document->mainText = hostileManuscript(tagsBeforeCut);
    const QString& text = document->mainText;

    zr::test::LogCapture log;
    // The bound is three times the text's size in bytes: for about 52 million characters of two
    // bytes the peak may rise by roughly 315 million bytes. A scan that has not ended after 100
    // seconds is cancelled, and the test fails.
    EXPECT_SCAN_ENDS_IN_BOUNDS([&] { handler->refreshManuscriptInfoBasedOnCitationTags(); }, text);

    EXPECT_EQ(log.count(QStringLiteral("more than %1 cites").arg(ZRAppHandler::maximumCitesReadFromText)), 1);
    EXPECT_EQ(citedTitles(), QList<QStringList>{{"Tagged"}});
    // Of the tags read, the numbers are ignored for good and the other keys
    // are unresolved, each found where it first occurs.
    const qsizetype numbers = tagsBeforeCut / 1000;
    QStringList ignored;
    // One number per full thousand of tags, which is why the count above is a division that rounds
    // down. With 2500 tags these would be 999 and 1999, and 2500 / 1000 is 2.
    for (qsizetype i = 999; i < tagsBeforeCut; i += 1000)
        ignored.append(QString::number(i));
    EXPECT_EQ(cx::manuscriptIgnoredCitekeys(*record), ignored);
    const QStringList unresolved = handler->unresolvedCitekeys();
    // The long key and the tags before the bound, less the numbers among them.
    ASSERT_EQ(unresolved.size(), 1 + tagsBeforeCut - numbers);
    // The long key stands before the other unresolved ones in the text, so it comes first in the
    // list.
    EXPECT_EQ(unresolved.first().size(), 1 << 20);
    EXPECT_EQ(unresolved.last(), QStringLiteral("k%1").arg(tagsBeforeCut - 1));
    const QHash<QString, ZRCiteRange> positions = handler->unresolvedCitekeyPositions();
    // The long key is no key to look for.
    EXPECT_EQ(positions.size(), unresolved.size() - 1);
    EXPECT_FALSE(positions.contains(unresolved.first()));
    // This key is named in the opening sentence, and that place counts, not its tag near the end
    // of the text.
    EXPECT_EQ(positions.value(QStringLiteral("k7")), (ZRCiteRange{quint64(text.indexOf(QStringLiteral("k7 says"))), 2}));
    // Two characters stand before the key in its tag and one after it, so the key begins 2 after
    // the tag and is 3 shorter.
    const QString last = QStringLiteral("[@k%1]").arg(tagsBeforeCut - 1);
    EXPECT_EQ(positions.value(QStringLiteral("k%1").arg(tagsBeforeCut - 1)),
        (ZRCiteRange{quint64(text.indexOf(last) + 2), quint64(last.size() - 3)}));
    // The first key past the bound was not read, so it is not reported as unresolved either.
    EXPECT_FALSE(handler->unresolvedCitekeys().contains(QStringLiteral("k%1").arg(tagsBeforeCut)));
    // The placeholder past the bound still counts, and the format is read.
    EXPECT_TRUE(record->hasBibliography());
    EXPECT_EQ(ZRAppHandler::citekeyFormatOfPublication(record), 400u);
}

TEST_F(ManuscriptCitations, AMetadataScanOfFiftyMegabytesEndsWithinItsBounds)
{
    const auto record = permanentManuscript();
    const auto paper = article(QStringLiteral("Tagged"));
    paper->setCitekey(QStringLiteral("smith2010"));
    ASSERT_TRUE(paper->save());
    // This citation lives in a field, while smith2010 is typed in the text, so the scan has to
    // bring both kinds together.
    const auto fielded = citationOf({article(QStringLiteral("Fielded"))}, record);
    const qsizetype tagsBeforeCut = ZRAppHandler::maximumCitesReadFromText - 2;
    document->mainText = hostileManuscript(tagsBeforeCut);
    // The fields follow the main text, so this one comes after the typed tag and the placeholder
    // in the result.
    document->addItem(QStringLiteral("good"), QStringLiteral(" "), QStringLiteral("[F]"), xmlOf(fielded));
    // A field whose hidden text is the whole manuscript again.
    const auto huge = document->addItem(QStringLiteral("huge"), QStringLiteral(" "), QStringLiteral("[H]"), QString());
    huge->metadata = document->mainText.first(50 << 20);
    const QString& text = document->mainText;

    zr::test::LogCapture log;
    // Declared outside the macro because the lambda fills it on the worker. The macro waits for
    // the worker to finish, so it can be read afterwards.
    std::optional<ZRManuscriptScan> scan;
    EXPECT_SCAN_ENDS_IN_BOUNDS(
        [&] { scan = handler->refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(true); }, text);

    ASSERT_TRUE(scan);
    EXPECT_EQ(log.count(QStringLiteral("more than %1 cites").arg(ZRAppHandler::maximumCitesReadFromText)), 1);
    // The huge field is turned away for its size with a single message.
    EXPECT_EQ(log.count(QStringLiteral("is larger than")), 1);
    // The typed tag, the placeholder past the bound, the good field.
    ASSERT_EQ(scan->size(), 3);
    EXPECT_EQ(titlesOf(scan->at(0).citation), QStringList{"Tagged"});
    EXPECT_TRUE(scan->at(1).bibliography);
    EXPECT_EQ(scan->at(2).citation, fielded);
    // The field that was turned away keeps its hidden text, at its full length.
    EXPECT_EQ(huge->metadata.size(), 50 << 20);
    // The long key and the tags that are no numbers, as in the scan for cite tags.
    EXPECT_EQ(handler->unresolvedCitekeys().size(), 1 + tagsBeforeCut - tagsBeforeCut / 1000);
}

// --- Reading

TEST_F(ManuscriptCitations, ReadingFindsWhereTheCitationsAreAndSettlesTheFormat)
{
    const auto a = article(QStringLiteral("A"));
    struct Case {
        const char* name;
        quint32 stored;
        bool inNotes;
        quint32 format;
    };
    // Each case gives the format stored before, whether the citation is in a note, and the format
    // expected after the reading. A stored format that does not fit the document gives way: 22
    // with a field in the text becomes 21, and 21 with nothing cited becomes 1. With 23 and an
    // endnote it stays.
    const QList<Case> cases{{"fields", 1, false, 21}, {"notes", 1, true, 21}, {"fields now", 22, false, 21},
        {"endnotes", 23, true, 23}, {"nothing", 21, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document->items.clear();
        document->containers.clear();
        document->mainText.clear();
        document->info.reset();
        const auto record = permanentManuscript();
        ZRAppHandler::setCitekeyFormatOfPublication(record, c.stored);
        // The record is made in the case "nothing" too, although no field carries it. The reading
        // has to delete it, so 0 citations are expected there.
        const auto citation = citationOf({a}, record);
        if (c.inNotes)
            document->addNote(QStringLiteral("n"), QStringLiteral("Text"), c.stored == 23,
                {{QStringLiteral("f"), QStringLiteral("A."), xmlOf(citation)}});
        else if (c.format != 1)
            document->addItem(QStringLiteral("f"), QStringLiteral("Text "), QStringLiteral("{A}"), xmlOf(citation));
        handler->refreshManuscriptInfo();
        ASSERT_TRUE(waitUntilFree());
        EXPECT_EQ(ZRAppHandler::citekeyFormatOfPublication(handler->manuscript()), c.format);
        EXPECT_EQ(citedTitles().size(), c.format == 1 ? 0 : 1);
        EXPECT_EQ(handler->citationCount(), c.format == 1 ? 0u : 1u);
        // The reading also writes the settled format into the document's own info, which was
        // emptied before each case.
        ASSERT_TRUE(document->info);
        EXPECT_TRUE(document->info->contains(QStringLiteral("<format class=\"%1\"/>").arg(c.format)));
    }
}

// A document whose only citation names a publication of another library:
// the citation is there, its publication missing, whether the document is
// in the library or only known to the companion (a colleague's manuscript).
TEST_F(ManuscriptCitations, ACitationOfAMissingPublicationCountsAsACitation)
{
    // Written by hand as another library might have left it: the citation's uuid has no record
    // here, and the publication is described by its DOI, title and author, with no uuid.
    const QString xml = QStringLiteral(
        "<citation><uuid>6C1B2F4E-5D0A-4E61-9B7C-1A2B3C4D5E6F</uuid><priority>1</priority><publications>"
        "<publication><type>400</type><subtype>400</subtype><doi>10.9/abroad</doi><title>Abroad</title>"
        "<authors><author><lastName>Okonkwo</lastName><firstName>Adaeze</firstName></author></authors>"
        "</publication></publications><cites><cite/></cites></citation>");
    for (const bool inLibrary : {false, true}) {
        SCOPED_TRACE(inLibrary ? "in the library" : "a placeholder");
        document->items.clear();
        document->info.reset();
        // In the first round the reading starts without a manuscript and has to find or make its
        // record itself. In the second the record is put into the library beforehand.
        handler->setManuscript(nullptr);
        if (inLibrary)
            ZRAppHandler::setCitekeyFormatOfPublication(permanentManuscript(), 21);
        document->addItem(QStringLiteral("f"), QStringLiteral("Text "), QStringLiteral("(Okonkwo)"), xml);
        handler->refreshManuscriptInfo();
        ASSERT_TRUE(waitUntilFree());
        ASSERT_EQ(handler->missingPublications().size(), 1);
        EXPECT_EQ(handler->missingPublications().first()->title(), QStringLiteral("Abroad"));
        // The count goes by the citations in the document, so it does not drop when the cited
        // publication is not in the library.
        EXPECT_EQ(handler->citationCount(), 1u);
        // The citation belongs to the manuscript's record in the library.
        EXPECT_EQ(programOutput(QStringLiteral("sqlite3"),
                      {QDir(zr::test::testHomePath()).filePath(QStringLiteral("Library.tomelydb")),
                          QStringLiteral("SELECT COUNT(*) FROM Citation WHERE object_id NOT IN "
                                         "(SELECT uuid FROM Publication)")}),
            "0\n");
    }
}

TEST_F(ManuscriptCitations, APlainDocumentEntersTheLibraryOnlyWithCiteTags)
{
    plainDocumentCiting(QStringLiteral("Tagged"), QString());
    // A plain text keeps no settings of its own.
    document->refuseInfo = true;
    // Counted after the cited paper was saved, so a difference later on would come from the
    // manuscript alone.
    const qint64 before = count(library, QStringLiteral("SELECT COUNT(*) FROM Publication"));

    document->mainText = QStringLiteral("Nothing cited.");
    handler->refreshManuscriptInfo();
    ASSERT_TRUE(waitUntilFree());
    ASSERT_TRUE(handler->manuscript());
    // The handler still has a record to work with, but a temporary one that is stored in neither
    // of the two libraries.
    EXPECT_TRUE(handler->manuscript()->temporary());
    EXPECT_EQ(count(library, QStringLiteral("SELECT COUNT(*) FROM Publication")), before);
    EXPECT_EQ(count(nonResident, QStringLiteral("SELECT COUNT(*) FROM Publication")), 0);
    // Gives an announcement that should not have been sent the time to arrive.
    zr::test::runMainLoopFor(50ms);
    EXPECT_TRUE(announcements->lines().isEmpty());

    // The window opens anew over the document, which has tags now.
    handler->setManuscript(nullptr);
    document->mainText = QStringLiteral("As \\cite{smith2010} shows.");
    handler->refreshManuscriptInfo();
    ASSERT_TRUE(waitUntilFree());
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    // The tag has turned the document into a record of the library, so it is no longer marked as a
    // search result.
    EXPECT_FALSE(record->searchresult());
    EXPECT_EQ(citedTitles(), QList<QStringList>{{"Tagged"}});
    ASSERT_TRUE(announcements->waitFor(1));
    EXPECT_EQ(announcements->lines().first(), QStringLiteral("DidAddPublication %1").arg(record->uuid()));
    // The wait above ends with the first line to arrive, so the count of this record's lines is
    // checked separately.
    EXPECT_EQ(announcements->lines().count(QStringLiteral("DidAddPublication %1").arg(record->uuid())), 1);
}

} // namespace
} // namespace zr::test::manuscripts
