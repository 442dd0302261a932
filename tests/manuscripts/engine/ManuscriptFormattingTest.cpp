/*
 * Runs the citation handler over a test manuscript document and checks what formatting,
 * unformatting and the switches between text and notes leave in the document, the library and the
 * folder beside the manuscript. Each test sets a style and a record for the document's URL, cites
 * publications or writes tags by hand, starts an operation, waits for it and compares fields,
 * notes, files and status texts. The document, the handler and the library are shared by the cases
 * of a test, so loops clear what an earlier case left. Operations work on other threads, and a
 * clock whose date is moved by hand gives successive runs different times. Switches on the
 * document, such as refused writes, copies or deletes, bring on the failures.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/operations/ZRSystemClock.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/mount.h>
#include <sys/stat.h>

#include <thread>

namespace zr::test::manuscripts {
namespace {

// An in-text style citing by title in brackets, its bibliography listing
// titles with a dash before each.
const QByteArray titleInTextStyle = "<citation><layout prefix=\"[\" suffix=\"]\" delimiter=\"; \">"
                                    "<text variable=\"title\"/></layout></citation>"
                                    "<bibliography><layout prefix=\"- \"><text variable=\"title\"/></layout>"
                                    "</bibliography>";

// A clock whose sleeps take no time and move its date on instead.
class SkippingClock : public ZRClock {
public:
    // The date stands still between sleeps: real time that passes during a test does not show, so
    // two calls without a sleep or skip between them give the same date.
    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_start.addMSecs(m_slept);
    }
    // Delayed work still goes through the system clock, so it waits in real time and skipping the
    // date does not bring it forward.
    void schedule(std::chrono::nanoseconds delay, std::function<void()> handOff) override
    {
        m_system.schedule(delay, std::move(handOff));
    }
    void sleepFor(std::chrono::nanoseconds duration) override
    {
        // An operation may sleep on its worker thread while the test thread skips or another
        // thread reads the date, so every access to the offset takes the lock.
        std::lock_guard lock(m_mutex);
        // The cast cuts to whole milliseconds: a sleep of 1.5 ms moves the date by 1, one of 900
        // microseconds not at all.
        m_slept += std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    }
    // Moves the date between two runs of a test. Seconds convert to nanoseconds without loss, so
    // skipping 5 seconds adds 5000 to the offset.
    void skip(std::chrono::seconds duration) { sleepFor(duration); }

private:
    // Mutable because now() is const and still has to lock.
    mutable std::mutex m_mutex;
    QDateTime m_start = QDateTime::currentDateTimeUtc();
    qint64 m_slept = 0;
    ZRSystemClock m_system;
};

// Fixture of all the tests below. It adds the skipping clock to the base library and offers two
// ways to run formatting: formatted() goes through the handler's whole operation and collects the
// status texts, while formatAsPlainText() calls the plain-text step directly.
class ManuscriptFormatting : public ManuscriptLibrary {
protected:
    void SetUp() override
    {
        // The base class goes first, since the handler is used on the next line.
        ManuscriptLibrary::SetUp();
        handler->setClock(clock);
    }
    // A plain-text manuscript of the bytes in the test's home citing a
    // library paper titled "Tides" with \cite{smith2010}, in a style citing
    // by title.
    std::shared_ptr<ZRPublication> plainManuscript(const QString& name, const QByteArray& bytes, qint32 format = 200)
    {
        // The URL has to be in place before citingManuscript(), which makes the record from the
        // document's current URL.
        document->url = writeFile(name, bytes);
        // Latin-1 turns each byte into one character, so the byte e9 in the file is the same é in
        // the text the handler sees. For an RTF file this puts the raw markup into the main text,
        // so those tests set it again afterwards.
        document->mainText = QString::fromLatin1(bytes);
        return citingManuscript(format);
    }
    // The document's file as the manuscript, in the same library and style,
    // its tags in the format.
    std::shared_ptr<ZRPublication> citingManuscript(qint32 format = 200)
    {
        // Without metadata the citations are tags in the plain text and not fields.
        handler->keepsMetadata = false;
        library->setMetadataValue(QString::number(format), ZRQuotivaAppCitekeyFormatKey);
        // A test with several cases comes here repeatedly. The paper is made the first time and
        // kept, so the citekey smith2010 belongs to one publication however many cases run.
        if (!tides) {
            tides = article(QStringLiteral("Tides"));
            tides->setCitekey(QStringLiteral("smith2010"));
            EXPECT_TRUE(tides->save());
        }
        const auto record = permanent();
        // The format is set on the record as well as in the library's metadata, since a test may
        // move from one format to another under the same library.
        ZRAppHandler::setCitekeyFormatOfPublication(record, quint32(format));
        useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
        return record;
    }
    void formatAsPlainText()
    {
        // The step is called without the frame that formatManuscript() puts around it, so the test
        // sets the querying flag itself and takes it back afterwards.
        handler->setQueryingManuscript(true);
        // Runs off the test's thread but is joined at once, so the files can be checked as soon as
        // this method returns and the captured reference cannot outlive the call.
        std::thread([&] { handler->formatManuscriptAsPlainText(); }).join();
        handler->setQueryingManuscript(false);
    }
    // A file that is missing or cannot be opened reads as empty bytes, so a comparison with
    // expected text fails for it without a separate check that it exists.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The names in the manuscript's folder that start with the prefix.
    QStringList filesStartingWith(const QString& prefix)
    {
        // Folders and special files are listed along with ordinary ones, so a leftover temporary
        // package or a pipe shows up too. The names come sorted, which some tests use to tell a
        // backup from the copy.
        return QDir(zr::test::testHomePath())
            .entryList({prefix + u'*'}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }
    // Runs the operation and waits for it; the status texts it showed.
    QStringList run(const std::function<bool()>& start)
    {
        QStringList shown;
        // The observer may be called from a worker thread while the list belongs to the test's
        // thread, so appends are guarded.
        std::mutex lock;
        const quint64 observer = handler->addActivityObserver([&](const QString& key) {
            // The observer hears of other changes too. The text is read at the moment its key is
            // announced, so the list keeps the texts in the order they appeared.
            if (key != QStringLiteral("modificationStatusString"))
                return;
            const std::lock_guard guard(lock);
            shown.append(handler->modificationStatusString());
        });
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(start());
        EXPECT_TRUE(waitUntilFree());
        // The observer refers to the local list and mutex, so it has to be gone before this
        // function returns.
        handler->removeActivityObserver(observer);
        return shown;
    }
    QStringList formatted()
    {
        return run([&] { return handler->formatManuscript(); });
    }
    QStringList unformatted()
    {
        return run([&] { return handler->unformatManuscript(); });
    }
    // Each call makes one citation, whatever the number of publications: two calls with one paper
    // each give two fields, one call with two papers gives a single field. A failing ASSERT in
    // here ends this helper and not the test that called it.
    void cite(const QList<std::shared_ptr<ZRPublication>>& cited)
    {
        ASSERT_TRUE(handler->insertCitationForPublications(cited));
        ASSERT_TRUE(waitUntilFree());
    }
    // Shared with the handler, so a skip in the test is seen by the handler's next run.
    std::shared_ptr<SkippingClock> clock = std::make_shared<SkippingClock>();
    // Null until citingManuscript() first needs it.
    std::shared_ptr<ZRPublication> tides;
    // The manuscript comes from the document's current URL, so a test that changes the URL must do
    // so before calling this.
    std::shared_ptr<ZRPublication> permanent()
    {
        handler->setPermanentManuscriptFromURL();
        EXPECT_TRUE(handler->manuscript());
        return handler->manuscript();
    }
    // Gives one string per citation with its titles joined by a plus sign. One citation of three
    // papers reads "Alpha+Beta+Gamma", while three citations of one paper each would be three
    // strings, so the grouping can be checked as well as the titles.
    QStringList citedTitles(const std::shared_ptr<ZRPublication>& record)
    {
        QStringList all;
        for (const auto& citation : citationRecords()->citationsForManuscript(record)) {
            QStringList titles;
            for (const auto& publication : publications()->publicationsForCitation(citation))
                titles.append(publication->title());
            all.append(titles.join(u'+'));
        }
        return all;
    }
};

TEST_F(ManuscriptFormatting, FormattedReferencesAreOneCitationCountedOnlyWhenTheyReachTheDocument)
{
    // The flags say whether the handler offers pasting formatted references, whether the document
    // refuses the write, and whether the references are expected to arrive. Only the case that is
    // offered and not refused lands.
    struct Case {
        const char* name;
        bool supported;
        bool refused;
        bool lands;
    };
    const QList<Case> cases{
        {"pasted", true, false, true},
        {"refused by the document", true, true, false},
        {"not offered by the handler", false, false, false},
    };
    useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = permanent();
        // Citations left by the case before would otherwise appear in citedTitles().
        citationRecords()->deleteCitationsForPublication(record);
        document->pasted.clear();
        // New papers for every case, so their counts start from zero and do not carry over.
        const QList<std::shared_ptr<ZRPublication>> papers{
            article(QStringLiteral("Alpha")), article(QStringLiteral("Beta")), article(QStringLiteral("Gamma"))};
        // Cited before: the count still rises by one.
        publications()->incrementTimesCitedForPublications({papers.at(1)});
        handler->pastesFormattedReferences = c.supported;
        document->refuseWrites = c.refused;

        // The call itself succeeds in all three cases. A refusal shows only in what the finished
        // operation leaves behind.
        ASSERT_TRUE(handler->insertFormattedReferencesForPublications(papers));
        ASSERT_TRUE(waitUntilFree());

        if (c.lands) {
            EXPECT_EQ(citedTitles(record), QStringList{QStringLiteral("Alpha+Beta+Gamma")});
            ASSERT_EQ(document->pasted.size(), 1);
            // The style puts "- " before each entry and none of the titles contains it, so three
            // hits mean three entries in a single paste.
            EXPECT_EQ(document->pasted.first().count(QStringLiteral("- ")), 3)
                << document->pasted.first().toStdString();
            EXPECT_TRUE(document->pasted.first().contains(QStringLiteral("Gamma")));

        } else {
            // When nothing reached the document no citation may remain in the library either, or
            // the paper would count as cited in a text that does not mention it.
            EXPECT_TRUE(citedTitles(record).isEmpty());
            EXPECT_TRUE(document->pasted.isEmpty());
        }
        // Alpha and Gamma go from 0 to 1 when the paste lands. Beta was counted once beforehand,
        // so it goes from 1 to 2, or stays at 1.
        EXPECT_EQ(timesCited(papers.at(0)), c.lands ? 1 : 0);
        EXPECT_EQ(timesCited(papers.at(1)), c.lands ? 2 : 1);
        EXPECT_EQ(timesCited(papers.at(2)), c.lands ? 1 : 0);
    }
}

TEST_F(ManuscriptFormatting, TheBibliographyIsAMarkedFieldOnlyWhenTheStyleHasOne)
{
    struct Case {
        const char* name;
        QByteArray style;
        int fields;
    };
    const QList<Case> cases{
        {"style with a bibliography", titleInTextStyle, 2},
        {"style without one", "<citation><layout><text variable=\"title\"/></layout></citation>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is shared by the cases, so the fields of the first must not be counted in
        // the second.
        document->items.clear();
        document->mainText.clear();
        // The expected number of fields also makes the style's name, giving "bib2" and "bib0", so
        // the second case does not reuse the first one's style.
        useStyle(QStringLiteral("bib%1").arg(c.fields), 0, c.style);
        const auto record = permanent();
        const auto paper = article(QStringLiteral("Listed"));
        // A citation in the record gives the bibliography something to list without writing a
        // citation into the document.
        citationRecords()->newCitationOfPublications({paper}, record, false);
        // The flag starts as the opposite of what is expected at the end: false where two fields
        // will be written, true where none will. The last check can therefore pass only if
        // inserting really sets it.
        record->setHasBibliography(c.fields == 0);

        // Inserted twice: each insertion is a field of its own.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(handler->insertBibliography());
            ASSERT_TRUE(waitUntilFree());
        }
        // ASSERT, because the loop below would pass without checking anything if the fields were
        // missing.
        ASSERT_EQ(document->items.size(), c.fields);
        for (const auto& item : document->items) {
            EXPECT_EQ(item->metadata, QStringLiteral("<tomely2_bibliography/>"));
            EXPECT_EQ(item->visible.trimmed(), QStringLiteral("- Listed"));
        }
        EXPECT_EQ(handler->hasBibliography(), c.fields > 0);
    }
}

TEST_F(ManuscriptFormatting, APlainDocumentGetsTheBibliographyTagPasted)
{
    // A document that keeps no metadata cannot hold a marked field, so the tag itself goes in as
    // text.
    handler->keepsMetadata = false;
    const auto record = permanent();
    ASSERT_TRUE(handler->insertBibliography());
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(document->pasted, QStringList{QStringLiteral("{tomely2_bibliography}")});
    EXPECT_TRUE(handler->hasBibliography());

    // The first insertion left the flag true, so a refused one has to turn it off and not merely
    // leave it as it was.
    document->refuseWrites = true;
    ASSERT_TRUE(handler->insertBibliography());
    ASSERT_TRUE(waitUntilFree());
    EXPECT_FALSE(handler->hasBibliography());
}

// A note style citing by title.
const QByteArray titleNoteStyle = "<citation><layout suffix=\".\"><text variable=\"title\"/></layout></citation>"
                                  "<bibliography><layout prefix=\"- \"><text variable=\"title\"/></layout>"
                                  "</bibliography>";

// Fields of the main text (or of its notes) as "visible|metadata is the
// bibliography marker", in order.
QStringList shownFields(const TestDocument& document)
{
    QStringList shown;
    // Fields inside a note are held in that note's own items, so they are not listed here. An
    // empty result therefore means that no field is left in the main text.
    for (const auto& item : document.items)
        shown.append(
            item->visible + (item->metadata == ZRAppHandler::bibliographyMarker ? QStringLiteral("|bib") : QString()));
    return shown;
}

// One entry per note, its kind before its trimmed text, as in "footnote:Alpha.". A note whose text
// is blank shows as the bare kind.
QStringList shownNotes(const TestDocument& document)
{
    QStringList shown;
    for (const auto& note : document.containers)
        shown.append((note->endnote ? QStringLiteral("endnote:") : QStringLiteral("footnote:")) + note->text.trimmed());
    return shown;
}

TEST_F(ManuscriptFormatting, FieldsAreFormattedInPlaceAndUnformattedBackToTheirTags)
{
    useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
    const auto record = permanent();
    // In these tests 21 goes with fields in the text, 22 with footnotes and 23 with endnotes.
    ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
    const auto alpha = article(QStringLiteral("Alpha"));
    const auto beta = article(QStringLiteral("Beta"));
    ASSERT_TRUE(handler->insertCitationForPublications({alpha}));
    ASSERT_TRUE(waitUntilFree());
    ASSERT_TRUE(handler->insertCitationForPublications({beta, alpha}));
    ASSERT_TRUE(waitUntilFree());
    // Taken before formatting, since unformatting has to bring back exactly these tags.
    const QStringList tags = shownFields(*document);
    ASSERT_EQ(tags.size(), 2);

    // Twice: the second run finds the bibliography and changes nothing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(handler->formatManuscript());
        ASSERT_TRUE(waitUntilFree());
        // A citation keeps the order its papers were given in, hence "[Beta; Alpha]". The
        // bibliography lists each paper once although Alpha is cited twice.
        EXPECT_EQ(shownFields(*document),
            (QStringList{
                QStringLiteral("[Alpha]"), QStringLiteral("[Beta; Alpha]"), QStringLiteral("- Alpha\n- Beta|bib")}))
            << shownFields(*document).join(u' ').toStdString();
        // The fields' text is part of the main text too, and the bibliography stands apart from
        // what precedes it by a blank line.
        EXPECT_TRUE(document->mainText.contains(QStringLiteral("\n\n- Alpha")));
        EXPECT_TRUE(record->isFormatted());
    }

    ASSERT_TRUE(handler->unformatManuscript());
    ASSERT_TRUE(waitUntilFree());
    // The bibliography field that formatting added is not removed. It stays marked and shows its
    // tag, so there is one field more than before formatting.
    EXPECT_EQ(shownFields(*document),
        tags
            + QStringList{
                handler->manuscriptCitekeyFormatter().formattedCitekeyForBibliography() + QStringLiteral("|bib")});
    EXPECT_FALSE(record->isFormatted());
}

TEST_F(ManuscriptFormatting, ACitationThatFormatsToNothingIsMarkedOnce)
{
    // The style prints nothing but the DOI and the article has none, so the citation comes out
    // empty.
    useStyle(QStringLiteral("doi"), 0, "<citation><layout><text variable=\"DOI\"/></layout></citation>");
    const auto record = permanent();
    ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
    ASSERT_TRUE(handler->insertCitationForPublications({article(QStringLiteral("No DOI"))}));
    ASSERT_TRUE(waitUntilFree());
    ASSERT_EQ(document->items.size(), 1);
    const QString tag = document->items.first()->visible;
    // A tag typed after the field: it becomes a field showing the tag, marked.
    const QString typed = handler->citationTagForPublications({article(QStringLiteral("Typed"))}, std::nullopt);
    // Written straight into the main text, so no field belongs to this tag until formatting makes
    // one.
    document->mainText += QStringLiteral(" and ") + typed + QStringLiteral(".");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(handler->formatManuscript());
        ASSERT_TRUE(waitUntilFree());
        // Looks at the two citations and leaves out whatever fields follow. The second round would
        // show a doubled suffix if the mark were added to text that already carries it.
        EXPECT_EQ(shownFields(*document).mid(0, 2),
            (QStringList{tag + QStringLiteral("-CITATION_IS_EMPTY"), typed + QStringLiteral("-CITATION_IS_EMPTY")}))
            << shownFields(*document).join(u' ').toStdString();
    }
    // The field has taken the place of the typed tag. Had it been added beside the tag, the tag
    // would occur twice.
    EXPECT_EQ(document->mainText.count(typed), 1) << document->mainText.toStdString();
}

TEST_F(ManuscriptFormatting, CitationsMoveBetweenTheTextAndNotesWithTheStylesKind)
{
    const auto record = permanent();
    ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
    const auto alpha = article(QStringLiteral("Alpha"));
    const auto beta = article(QStringLiteral("Beta"));
    useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
    ASSERT_TRUE(handler->insertCitationForPublications({alpha}));
    ASSERT_TRUE(waitUntilFree());
    ASSERT_TRUE(handler->insertCitationForPublications({beta}));
    ASSERT_TRUE(waitUntilFree());

    // A note style: each field becomes a footnote.
    useStyle(QStringLiteral("notes"), 1, titleNoteStyle);
    ASSERT_TRUE(handler->formatManuscript());
    ASSERT_TRUE(waitUntilFree());
    // The note style alone moves the manuscript from format 21 to 22. Nothing in the test sets the
    // format again after the citations went in.
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 22u);
    EXPECT_EQ(shownNotes(*document), (QStringList{QStringLiteral("footnote:Alpha."), QStringLiteral("footnote:Beta.")}))
        << shownNotes(*document).join(u' ').toStdString();
    // The fields were moved and not copied: none remains in the main text once the footnotes
    // exist.
    EXPECT_TRUE(document->items.isEmpty()) << shownFields(*document).join(u' ').toStdString();

    // Footnotes to endnotes and back; a note without a citation goes along.
    document->addNote(QStringLiteral("plain note"), QStringLiteral(" "), false, {});
    ASSERT_TRUE(handler->toggleCitenotes());
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 23u);
    // The bare "endnote:" is the note without a citation. Its text is blank, so just its kind
    // shows that it was converted with the others.
    EXPECT_EQ(shownNotes(*document),
        (QStringList{QStringLiteral("endnote:Alpha."), QStringLiteral("endnote:Beta."), QStringLiteral("endnote:")}));
    ASSERT_TRUE(handler->toggleCitenotes());
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 22u);
    EXPECT_EQ(shownNotes(*document),
        (QStringList{
            QStringLiteral("footnote:Alpha."), QStringLiteral("footnote:Beta."), QStringLiteral("footnote:")}));
    // This note has no citation to move back into the text. It is taken away so that the check for
    // no notes left concerns citation notes alone.
    document->containers.removeLast();

    // Back to an in-text style: the citation notes become fields again.
    useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
    ASSERT_TRUE(handler->formatManuscript());
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(handler->manuscriptCitekeyFormat(), 21u);
    EXPECT_TRUE(document->containers.isEmpty()) << shownNotes(*document).join(u' ').toStdString();
    // Just the two citations are compared; a bibliography field after them does not matter here.
    EXPECT_EQ(shownFields(*document).mid(0, 2), (QStringList{QStringLiteral("[Alpha]"), QStringLiteral("[Beta]")}))
        << shownFields(*document).join(u' ').toStdString();
}

TEST_F(ManuscriptFormatting, FormattedCopiesAreNamedBesideTheManuscript)
{
    struct Case {
        QString name;
        QString proposed;
    };
    // Longer than the name keeps. Of its 120 letters the first 100 remain, three dashes mark the
    // cut, and "-formatted" follows, which makes the four dashes expected below.
    const QString longName(120, u'n');
    const QList<Case> cases{
        {QStringLiteral("Paper.txt"), QStringLiteral("Paper-formatted.txt")},
        {QStringLiteral("Two.parts.rtf"), QStringLiteral("Two.parts-formatted.rtf")},
        {longName + QStringLiteral(".txt"), QString(100, u'n') + QStringLiteral("----formatted.txt")},
    };
    const QDir home(zr::test::testHomePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A real file is put at each name before the handler is asked about it. In "Two.parts.rtf"
        // just the part after the last dot counts as the extension.
        document->url = writeFile(c.name, "text");
        handler->setTemporaryManuscriptFromURL();
        const QString proposed = handler->proposedPathForFormattedManuscript();
        EXPECT_EQ(proposed, home.filePath(c.proposed));
        // The proposed path is split at its last dot so that the date can be expected between the
        // two halves. Both are escaped because the path itself contains dots, which a pattern
        // would match with any character.
        const QString stem = QRegularExpression::escape(proposed.left(proposed.lastIndexOf(u'.')));
        const QString extension = QRegularExpression::escape(proposed.mid(proposed.lastIndexOf(u'.')));
        // The temporary name carries date, time and four more digits, while the backup name below
        // stops at the seconds. Both patterns are anchored at each end, so neither kind of name
        // can pass for the other.
        EXPECT_TRUE(QRegularExpression(
            QStringLiteral("^%1-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{4}%2$").arg(stem, extension))
                        .match(handler->temporaryPathForFormattedManuscript())
                        .hasMatch())
            << handler->temporaryPathForFormattedManuscript().toStdString();
        // With no digits after the seconds, two backup names made within the same second are
        // equal. Tests that format repeatedly and may need a backup skip the clock in between.
        EXPECT_TRUE(QRegularExpression(
            QStringLiteral("^%1-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d%2$").arg(stem, extension))
                        .match(handler->backupPathForFormattedManuscript())
                        .hasMatch())
            << handler->backupPathForFormattedManuscript().toStdString();
    }
    ZRError error;
    // No copy has been written at the proposed path, so there is nothing to open: the result
    // counts as false and the error says why.
    EXPECT_FALSE(
        handler->openedPathOfFormattedManuscriptUsingFileAtPath(handler->proposedPathForFormattedManuscript(), &error));
    EXPECT_EQ(error.code(), -500);
}

TEST_F(ManuscriptFormatting, APlainTextManuscriptFormatsIntoItsCopyInItsOwnEncoding)
{
    // The é is the single byte e9, which is not valid UTF-8 when a space follows. The space also
    // ends the hex escape, which would otherwise go on through any hex digits after it.
    const QByteArray original = "Caf\xe9 \\cite{smith2010} ends.\n";
    const auto record = plainManuscript(QStringLiteral("Paper.txt"), original);
    const QString proposed = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Paper-formatted.txt"));

    formatAsPlainText();

    // The e9 comes back as one byte; a copy written as UTF-8 would have c3 a9 there. The text's
    // own line end is followed by one empty line and then the entry.
    EXPECT_EQ(contents(proposed), QByteArray("Caf\xe9 [Tides] ends.\n\n- Tides\n"));
    EXPECT_EQ(contents(document->url.toLocalFile()), original);
    EXPECT_EQ(handler->opened, QList<QUrl>{QUrl::fromLocalFile(proposed)});
    const auto files = std::dynamic_pointer_cast<ZRPDFsController>(
        library->controllerOfClass(ZRPDFsController::controllerClassName));
    const auto attached = files->supplementalFilesForPublication(record);
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(attached.first()->full_path(), proposed);
    // The file is attached to the manuscript's record, not to the paper it cites.
    EXPECT_EQ(attached.first()->object_id(), record->uuid());
    // Nothing but the copy is left beside the manuscript.
    EXPECT_EQ(filesStartingWith(QStringLiteral("Paper-")), QStringList{QStringLiteral("Paper-formatted.txt")});

    // Formatted again: the copy is replaced, still the only one attached.
    formatAsPlainText();
    // Replacing the file must not add a second attachment for the same path.
    EXPECT_EQ(files->supplementalFilesForPublication(record).size(), 1);
}

TEST_F(ManuscriptFormatting, TagsOfEveryFormatWithTheLibrarysKeysAreFormatted)
{
    struct Case {
        const char* name;
        qint32 format;
        QByteArray tag;
    };
    const QList<Case> cases{
        {"BibTeX", 200, "\\cite{smith2010}"},
        {"MultiMarkdown", 300, "[#smith2010]"},
        {"Pandoc", 400, "[@smith2010]"},
        {"ConTeXt", 500, "\\cite[smith2010]"},
    };
    const QString proposed = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Paper-formatted.md"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case expects the same text, so a copy left by the case before would hide one that
        // wrote nothing.
        QFile::remove(proposed);
        plainManuscript(QStringLiteral("Paper.md"), "Typed " + c.tag + " by hand.\n", c.format);
        // Makes sure the case's format took effect before the result is put down to it.
        ASSERT_EQ(handler->manuscriptCitekeyFormat(), quint32(c.format));
        formatAsPlainText();
        EXPECT_EQ(contents(proposed), QByteArray("Typed [Tides] by hand.\n\n- Tides\n"));
    }
}

TEST_F(ManuscriptFormatting, OnlyACopyNobodyChangedIsReplacedAndAnyOtherFileIsKept)
{
    struct Case {
        const char* name;
        // What is at the copy's name before the second run (null: the copy
        // as the first run wrote it).
        QByteArray before;
        // Whether a second file, holding the earlier content, is expected beside the copy at the
        // end.
        bool backup;
        // Written before the first run instead.
        bool preexisting = false;
    };
    // The third case changes one letter, "ends" to "endz", and keeps the length, so comparing
    // sizes alone would take the copy for untouched.
    const QList<Case> cases{
        {"untouched copy", QByteArray(), false},
        {"copy edited by the user", "Caf\xe9 [Tides] ends, and more.\n", true},
        {"copy edited to the same size", "Caf\xe9 [Tides] endz.\n\n- Tides\n", true},
        {"user's own file at the name", "my notes\n", true, true},
    };
    const QString home = zr::test::testHomePath();
    const QString proposed = QDir(home).filePath(QStringLiteral("Paper-formatted.txt"));
    const QByteArray formatted = "Caf\xe9 [Tides] ends.\n\n- Tides\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the copy and any backup of the case before. The manuscript does not match the
        // prefix and is written anew below.
        for (const QString& name : filesStartingWith(QStringLiteral("Paper-")))
            QFile::remove(QDir(home).filePath(name));
        plainManuscript(QStringLiteral("Paper.txt"), "Caf\xe9 \\cite{smith2010} ends.\n");
        if (c.preexisting)
            writeFile(QStringLiteral("Paper-formatted.txt"), c.before);
        formatAsPlainText();
        // Holds for the user's own file too: it has already moved aside in the first run, and the
        // name now belongs to the copy.
        ASSERT_EQ(contents(proposed), formatted);
        if (!c.before.isNull() && !c.preexisting) {
            // Written over in place, as an editor saving the file does.
            QFile file(proposed);
            // Truncating keeps the same file and changes just its content, so the change cannot be
            // noticed by the file having been replaced. The file object ends with this block,
            // which writes out and closes the file before the next run looks at it.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.before);
        }
        // Names of backups count in seconds, so the second run needs a later date to get names of
        // its own.
        clock->skip(std::chrono::seconds(5));
        formatAsPlainText();

        EXPECT_EQ(contents(proposed), formatted);
        const QStringList beside = filesStartingWith(QStringLiteral("Paper-"));
        // The copy alone, or the copy and one backup. For the user's own file the backup comes
        // from the first run, and the second run finds its own copy untouched and adds none.
        ASSERT_EQ(beside.size(), c.backup ? 2 : 1) << beside.join(u' ').toStdString();
        if (c.backup) {
            // Of the two names the one that is not the copy's is the backup, whichever sorts
            // first.
            const QString backup
                = beside.first() == QStringLiteral("Paper-formatted.txt") ? beside.last() : beside.first();
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral("^Paper-formatted-[-0-9.]+\\.txt$")).match(backup).hasMatch());
            EXPECT_EQ(contents(QDir(home).filePath(backup)), c.before);
        }
    }
}

TEST_F(ManuscriptFormatting, AnRTFCopyRewritesOnlyTheTagsInTheirFont)
{
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss Helvetica;}}"
                            "\\paperw11900\\margl1440\n\\pard\\f1\\fs28 Tides rise ";
    // The tag as RTF spells it: the backslash and both braces are escaped, so the file contains
    // \\cite\{smith2010\} where the reader sees \cite{smith2010}.
    const QByteArray tag = "\\\\cite\\{smith2010\\}";
    const QByteArray tail = " daily.\\par\n}";
    plainManuscript(QStringLiteral("Paper.rtf"), head + tag + tail);
    // plainManuscript() put the raw markup here. An application would show the text without it, so
    // that is what the document must offer.
    document->mainText = QStringLiteral("Tides rise \\cite{smith2010} daily.\n");
    ASSERT_TRUE(handler->manuscriptIsRTF()) << handler->manuscriptPath().toStdString();
    handler->setQueryingManuscript(true);
    // The RTF step is called directly, with the same flag and joined thread as in
    // formatAsPlainText().
    std::thread([&] { handler->formatManuscriptAsRTF(); }).join();
    handler->setQueryingManuscript(false);

    const QString proposed = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Paper-formatted.rtf"));
    const QByteArray copy = contents(proposed);
    // Compared byte for byte: the font table, paper size and margin must come through unchanged
    // and not be written anew from parsed text.
    ASSERT_TRUE(copy.startsWith(head)) << copy.toStdString();
    EXPECT_FALSE(copy.contains("cite")) << copy.toStdString();
    // Read back through the RTF reader, since the font at an offset cannot be seen in the bytes
    // directly.
    const std::optional<ZRRTFText> read = ZRRTFText::fromData(copy);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->string().startsWith(QStringLiteral("Tides rise [Tides] daily.\n")))
        << read->string().toStdString();
    EXPECT_TRUE(read->string().contains(QStringLiteral("- Tides")));
    const qsizetype at = read->string().indexOf(QStringLiteral("[Tides]"));
    EXPECT_EQ(read->formatAtOffset(at).fontName, QStringLiteral("Helvetica"));
    // RTF gives sizes in half points, so the \fs28 in the head is 14 points.
    EXPECT_EQ(read->formatAtOffset(at).fontSize, 14);
}

TEST_F(ManuscriptFormatting, AFolderOrLinkAtTheCopysNameIsLeftAloneAndTheStatusSaysWhy)
{
    const QString home = zr::test::testHomePath();
    const QString outside = QDir(home).filePath(QStringLiteral("outside.txt"));
    writeFile(QStringLiteral("outside.txt"), "not ours");
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
    };
    const QList<Case> cases{
        {"link", [&](const QString& path) { return QFile::link(outside, path); }},
        {"folder", [](const QString& path) { return QDir().mkdir(path); }},
    };
    const QString proposed = QDir(home).filePath(QStringLiteral("Paper-formatted.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plainManuscript(QStringLiteral("Paper.txt"), "A \\cite{smith2010}.\n");
        // The first call takes away a link without touching its target and fails on a folder,
        // which the next call then removes. In the first case there is nothing to remove and both
        // do nothing.
        QFile::remove(proposed);
        QDir(proposed).removeRecursively();
        ASSERT_TRUE(c.make(proposed));
        formatAsPlainText();
        // Writing through the link would have changed this file.
        EXPECT_EQ(contents(outside), QByteArray("not ours"));
        // The thing at the name is still there, and no temporary file or backup was left beside
        // it.
        EXPECT_EQ(filesStartingWith(QStringLiteral("Paper-")), QStringList{QStringLiteral("Paper-formatted.txt")});
        EXPECT_TRUE(handler->modificationStatusString().contains(QStringLiteral("folder or a link")))
            << handler->modificationStatusString().toStdString();
        EXPECT_TRUE(handler->opened.isEmpty());
    }
    QFile::remove(proposed);
    QDir(proposed).removeRecursively();

    // A folder the manuscript cannot be written beside.
    if (::geteuid() != 0) {
        // Modes do not hold root back, so this part runs for other users only. The mode is put
        // back straight after the run, before the checks, so that the home can be written again.
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0555), 0);
        formatAsPlainText();
        ::chmod(QFile::encodeName(home).constData(), 0755);
        EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Error saving the formatted manuscript"));
        EXPECT_FALSE(QFileInfo::exists(proposed));
    }
}

// The folder read-only for the duration: its mode taken away, or, for root
// (whom modes do not stop), a read-only bind mount of it over itself.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : m_path(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            m_made = ::chmod(m_path.constData(), 0555) == 0;
            return;
        }
        // A bind mount ignores the read-only flag when it is first made, so it takes two calls:
        // one to put the folder over itself, one to remount it read-only.
        if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        // Noted before the remount is tried, so the destructor takes the mount away even if the
        // remount fails.
        m_mounted = true;
        m_made = ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    // Undoes just what the constructor did: a mount is detached, a changed mode is put back, and
    // after a failure at the first step nothing is done. Detaching works even while something
    // still has the folder open.
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        else if (m_made)
            ::chmod(m_path.constData(), 0755);
    }
    bool made() const { return m_made; }

private:
    QByteArray m_path;
    // Whether the folder really is read-only. It can be false while m_mounted is true, when the
    // bind mount worked and the remount did not.
    bool m_made = false;
    bool m_mounted = false;
};

TEST_F(ManuscriptFormatting, AManuscriptInAReadOnlyFolderGetsNoCopyAndTheStatusSaysWhy)
{
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
    };
    const QList<Case> cases{
        {"plain text", QStringLiteral("Paper.txt"), "A \\cite{smith2010}.\n"},
        {"RTF", QStringLiteral("Paper.rtf"), "{\\rtf1\\ansi A \\\\cite\\{smith2010\\}.\\par\n}"},
    };
    const QDir home(zr::test::testHomePath());
    ASSERT_TRUE(home.mkpath(QStringLiteral("locked")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manuscript is written while the folder can still be written to; the lock comes
        // later, around the run alone.
        plainManuscript(QStringLiteral("locked/") + c.file, c.bytes);
        document->mainText = QStringLiteral("A \\cite{smith2010}.\n");
        // Hidden entries are included in both lists, so a temporary file under a dotted name would
        // be noticed.
        const QStringList before = QDir(home.filePath(QStringLiteral("locked"))).entryList(QDir::AllEntries | QDir::Hidden);
        // The home itself stays writable, so this catches a copy put there when the manuscript's
        // own folder refused it.
        const QStringList homeBefore = home.entryList(QDir::AllEntries | QDir::Hidden);
        QStringList shown;
        {
            // The inner block ends the lock before the checks, and so before the next case writes
            // its manuscript into the same folder.
            ReadOnlyFolder locked(home.filePath(QStringLiteral("locked")));
            if (!locked.made())
                GTEST_SKIP() << "no read-only folder can be made here";
            shown = formatted();
        }
        EXPECT_TRUE(shown.contains(QStringLiteral("Error saving the formatted manuscript"))) << shown.join(u'|').toStdString();
        EXPECT_EQ(QDir(home.filePath(QStringLiteral("locked"))).entryList(QDir::AllEntries | QDir::Hidden), before);
        QStringList homeAfter = home.entryList(QDir::AllEntries | QDir::Hidden);
        EXPECT_EQ(homeAfter, homeBefore);
        EXPECT_TRUE(handler->opened.isEmpty());
    }
}

TEST_F(ManuscriptFormatting, AnRTFDPackageFormatsIntoAPackageWithItsAttachments)
{
    const QDir home(zr::test::testHomePath());
    const QString package = home.filePath(QStringLiteral("Paper.rtfd"));
    // One folder deeper than the package itself, to show that nested attachments are copied too.
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/more")));
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss Helvetica;}}\n\\pard\\f0\\fs24 See ";
    const QByteArray text = head + "\\\\cite\\{smith2010\\} here.\\par\n}";
    // The length is given because the data contains zero bytes: without it the array would end at
    // the first of them, after 8 of the 16 bytes.
    const QByteArray figure("\x89PNG\r\n\x1a\n\0\0binary", 16);
    writeFile(QStringLiteral("Paper.rtfd/TXT.rtf"), text);
    writeFile(QStringLiteral("Paper.rtfd/figure.png"), figure);
    writeFile(QStringLiteral("Paper.rtfd/more/notes.txt"), "inner");
    // The package is a folder, so plainManuscript() cannot write it. The URL and text are set by
    // hand and citingManuscript() does the rest.
    document->url = QUrl::fromLocalFile(package);
    document->mainText = QStringLiteral("See \\cite{smith2010} here.\n");
    const auto record = citingManuscript();
    ASSERT_TRUE(handler->manuscriptIsRTFD());

    formatted();

    const QString copy = home.filePath(QStringLiteral("Paper-formatted.rtfd"));
    const QByteArray written = contents(copy + QStringLiteral("/TXT.rtf"));
    EXPECT_TRUE(written.startsWith(head)) << written.toStdString();
    EXPECT_FALSE(written.contains("cite")) << written.toStdString();
    const std::optional<ZRRTFText> read = ZRRTFText::fromPackage(copy);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->string().startsWith(QStringLiteral("See [Tides] here.\n"))) << read->string().toStdString();
    EXPECT_TRUE(read->string().contains(QStringLiteral("- Tides")));
    EXPECT_EQ(contents(copy + QStringLiteral("/figure.png")), figure);
    EXPECT_EQ(contents(copy + QStringLiteral("/more/notes.txt")), QByteArray("inner"));
    // The manuscript's own package is left as it was; the tags are replaced in the copy alone.
    EXPECT_EQ(contents(package + QStringLiteral("/TXT.rtf")), text);
    EXPECT_EQ(handler->opened, QList<QUrl>{QUrl::fromLocalFile(copy)});
    const auto files = std::dynamic_pointer_cast<ZRPDFsController>(
        library->controllerOfClass(ZRPDFsController::controllerClassName));
    const auto attached = files->supplementalFilesForPublication(record);
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(attached.first()->original_path(), copy);
    EXPECT_EQ(handler->manuscriptStyle()->stylesheet_id(), QStringLiteral("titles"));
    // The copy open in front is known as the manuscript's formatted version.
    document->url = QUrl::fromLocalFile(copy);
    // The handler looks at the document's URL when asked, so the URL is changed first. The copy
    // leads to the same record as the manuscript, and isFormattedVersion() tells the two apart.
    handler->setExistingManuscriptFromURL();
    EXPECT_TRUE(handler->isFormattedVersion());
    ASSERT_TRUE(handler->manuscript());
    EXPECT_EQ(handler->manuscript()->uuid(), record->uuid());
    document->url = QUrl::fromLocalFile(package);
    handler->setExistingManuscriptFromURL();
    EXPECT_FALSE(handler->isFormattedVersion());
    // Kept to check after the next run that the attachment is the same record and not a new one
    // for the same path.
    const QString attachment = attached.first()->uuid();

    // Untouched, the package is replaced; an attachment changed inside it
    // keeps the whole package as the backup.
    clock->skip(std::chrono::seconds(5));
    formatted();
    EXPECT_EQ(filesStartingWith(QStringLiteral("Paper-")), QStringList{QStringLiteral("Paper-formatted.rtfd")});
    ASSERT_EQ(files->supplementalFilesForPublication(record).size(), 1);
    EXPECT_EQ(files->supplementalFilesForPublication(record).first()->uuid(), attachment);
    // The change is in a nested folder, so it is found only if the comparison goes through the
    // whole package and not just its text.
    writeFile(QStringLiteral("Paper-formatted.rtfd/more/notes.txt"), "edited");
    clock->skip(std::chrono::seconds(5));
    formatted();
    const QStringList beside = filesStartingWith(QStringLiteral("Paper-"));
    ASSERT_EQ(beside.size(), 2) << beside.join(u' ').toStdString();
    // A dash sorts before a dot, so "Paper-formatted-" with its date comes first and the copy
    // "Paper-formatted.rtfd" second.
    EXPECT_EQ(contents(home.filePath(beside.first()) + QStringLiteral("/more/notes.txt")), QByteArray("edited"));
    // The new copy takes the attachment from the manuscript's package, not from the edited copy.
    EXPECT_EQ(contents(copy + QStringLiteral("/more/notes.txt")), QByteArray("inner"));

    // A file of the user's at the package's name is kept as the backup too.
    QDir(home.filePath(beside.first())).removeRecursively();
    QDir(copy).removeRecursively();
    // An ordinary file now stands where a folder is needed, so it has to be moved aside before the
    // package can take the name.
    writeFile(QStringLiteral("Paper-formatted.rtfd"), "my own file");
    clock->skip(std::chrono::seconds(5));
    formatted();
    const QStringList kept = filesStartingWith(QStringLiteral("Paper-"));
    ASSERT_EQ(kept.size(), 2) << kept.join(u' ').toStdString();
    EXPECT_EQ(contents(home.filePath(kept.first())), QByteArray("my own file"));
    EXPECT_TRUE(QFileInfo(copy).isDir());
    EXPECT_EQ(contents(copy + QStringLiteral("/figure.png")), figure);

    // A link inside the manuscript's package is not followed: no copy.
    QFile::remove(home.filePath(kept.first()));
    writeFile(QStringLiteral("secret.txt"), "outside");
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("secret.txt")), package + QStringLiteral("/link.txt")));
    clock->skip(std::chrono::seconds(5));
    const QStringList shown = formatted();
    EXPECT_TRUE(shown.contains(QStringLiteral("Error saving the formatted manuscript"))) << shown.join(u'|').toStdString();
    // The copy from the run before is still there and no half-made package was left beside it.
    EXPECT_EQ(filesStartingWith(QStringLiteral("Paper-")), QStringList{QStringLiteral("Paper-formatted.rtfd")});
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/link.txt")));
}

TEST_F(ManuscriptFormatting, AnotherApplicationsDocumentIsCopiedAndRewrittenThere)
{
    // The bytes differ from the document's text on purpose, so the checks can tell whether a file
    // holds the copied original or the text the application wrote. The space after the last escape
    // matters, since the "a" that follows is a hex digit itself.
    const QByteArray original = "PK\x03\x04 a document of another application";
    plainManuscript(QStringLiteral("Paper.odt"), original);
    const QString tagged = QStringLiteral("See \\cite{smith2010} here.\n");
    document->mainText = tagged;
    // With none of the three kinds the handler cannot rewrite the file by itself and has to work
    // through the application.
    ASSERT_FALSE(handler->manuscriptIsPlainText() || handler->manuscriptIsRTF() || handler->manuscriptIsRTFD());
    // The copy opens where the manuscript's window is: it is moved aside.
    const QRectF window(100, 100, 800, 600);
    handler->frames.insert(document->url, window);
    handler->openedFrame = window;

    const QStringList shown = formatted();

    const QString copy = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Paper-formatted.odt"));
    const QUrl copyFile = QUrl::fromLocalFile(copy);
    // What is in the copy comes from the document's rewritten text and not from the original's
    // bytes.
    EXPECT_EQ(contents(copy), QByteArray("See [Tides] here.\n\n- Tides\n"));
    EXPECT_EQ(contents(document->url.toLocalFile()), original);
    EXPECT_EQ(handler->opened, QList<QUrl>{copyFile});
    // Moved by 30 each way, with the height cut by the same 30 so that the bottom edge stays at
    // 700: 130 + 570 is again 100 + 600.
    EXPECT_EQ(handler->frames.value(copyFile), QRectF(130, 130, 800, 570));
    EXPECT_TRUE(shown.contains(QStringLiteral("Inserting bibliography..."))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Inserting citation 2/1..."))) << shown.join(u'|').toStdString();

    // Again, the copy untouched and its window moved by the user: replaced
    // without a backup, its window where the user put it.
    handler->frames.insert(copyFile, QRectF(10, 20, 300, 200));
    // Puts the tags back into the document's text, so the second run has something to rewrite.
    document->mainText = tagged;
    clock->skip(std::chrono::seconds(5));
    formatted();
    EXPECT_EQ(filesStartingWith(QStringLiteral("Paper-")), QStringList{QStringLiteral("Paper-formatted.odt")});
    // The open copy is closed once before it is replaced. The first run had none open and closed
    // nothing.
    EXPECT_EQ(handler->closed, QList<QUrl>{copyFile});
    EXPECT_EQ(handler->frames.value(copyFile), QRectF(10, 20, 300, 200));
    EXPECT_EQ(contents(copy), QByteArray("See [Tides] here.\n\n- Tides\n"));

    // The application refuses the rewrites: the copy keeps its tags.
    document->mainText = tagged;
    document->refuseWrites = true;
    clock->skip(std::chrono::seconds(5));
    formatted();
    // The copy itself was still made, so its text is there with the tag unformatted.
    EXPECT_EQ(contents(copy), tagged.toUtf8());

    // Neither the application nor the file gives a copy (the file is a pipe,
    // which would never end): nothing is opened.
    document->refuseWrites = false;
    document->refuseCopies = true;
    ASSERT_TRUE(QFile::remove(document->url.toLocalFile()));
    // Opening a pipe for reading waits for a writer, and none will come. The run must notice the
    // kind of file first, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(document->url.toLocalFile()).constData(), 0644), 0);
    // The runs before opened copies, so the list is emptied to make the check below speak of this
    // run alone.
    handler->opened.clear();
    clock->skip(std::chrono::seconds(5));
    const QStringList failed = formatted();
    EXPECT_TRUE(failed.contains(QStringLiteral("Error creating the formatted manuscript"))) << failed.join(u'|').toStdString();
    EXPECT_TRUE(handler->opened.isEmpty());
    EXPECT_EQ(filesStartingWith(QStringLiteral("Paper-")), QStringList{QStringLiteral("Paper-formatted.odt")});
}

TEST_F(ManuscriptFormatting, NoteCitationsAreFormattedAndUnformattedInTheirNotes)
{
    struct Case {
        const char* name;
        quint32 format;
    };
    for (const Case& c : {Case{"footnotes", 22}, Case{"endnotes", 23}}) {
        SCOPED_TRACE(c.name);
        document->items.clear();
        document->containers.clear();
        document->mainText.clear();
        useStyle(QStringLiteral("notes"), 1, titleNoteStyle);
        const auto record = permanent();
        // Set before citing, so that the tags go into notes of this kind from the start.
        ZRAppHandler::setCitekeyFormatOfPublication(record, c.format);
        const auto alpha = article(QStringLiteral("Alpha"));
        const auto beta = article(QStringLiteral("Beta"));
        cite({alpha});
        cite({beta});
        ASSERT_TRUE(handler->insertBibliography());
        ASSERT_TRUE(waitUntilFree());
        const QString kind = c.format == 22 ? QStringLiteral("footnote:") : QStringLiteral("endnote:");
        const QStringList tags{kind + handler->citationTagForPublications({alpha}, std::nullopt),
            kind + handler->citationTagForPublications({beta}, std::nullopt)};
        ASSERT_EQ(shownNotes(*document).size(), 2);
        // What the notes and the bibliography field show before formatting.
        ZRMutableStyledString stale;
        // Every field now shows a word that is no tag, so formatting cannot rely on what a field
        // shows, and the tags seen after unformatting must have been written anew.
        stale.appendString(QStringLiteral("stale"));
        for (const auto& note : document->containers)
            ASSERT_TRUE(handler->setTextForItem(stale, note->items.first()));
        // The citations are in the notes, so the bibliography is the first field of the main text.
        ASSERT_TRUE(handler->setTextForItem(stale, document->items.first()));

        formatted();
        EXPECT_EQ(shownNotes(*document), (QStringList{kind + QStringLiteral("Alpha."), kind + QStringLiteral("Beta.")}))
            << shownNotes(*document).join(u' ').toStdString();
        EXPECT_EQ(shownFields(*document), QStringList{QStringLiteral("- Alpha\n- Beta|bib")});
        EXPECT_EQ(handler->manuscriptCitekeyFormat(), c.format);

        unformatted();
        // Compared with tags made by the handler itself, as the fields showed "stale" before
        // formatting.
        EXPECT_EQ(shownNotes(*document), tags);
        EXPECT_EQ(shownFields(*document),
            QStringList{handler->manuscriptCitekeyFormatter().formattedCitekeyForBibliography() + QStringLiteral("|bib")});
        EXPECT_EQ(handler->manuscriptCitekeyFormat(), c.format);
        EXPECT_FALSE(record->isFormatted());
    }
}

TEST_F(ManuscriptFormatting, APlainTagInANoteOfTheTargetKindIsFormattedThereAndLeftInAnyOther)
{
    // A typed tag is formatted where it stands exactly when its note is of the target kind: 22
    // with a footnote, 23 with an endnote.
    struct Case {
        const char* name;
        quint32 format;
        bool typedInEndnote;
        bool formattedInPlace;
    };
    const QList<Case> cases{
        {"footnotes, tag in a footnote", 22, false, true},
        {"footnotes, tag in an endnote", 22, true, false},
        {"endnotes, tag in an endnote", 23, true, true},
        {"endnotes, tag in a footnote", 23, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document->items.clear();
        document->containers.clear();
        document->mainText = QStringLiteral("Start");
        useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
        const auto record = permanent();
        ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
        // Goes in while the format is 21, so it starts as a field in the text and gives the switch
        // something to move.
        cite({article(QStringLiteral("Alpha"))});
        const QString typed = handler->citationTagForPublications({article(QStringLiteral("Typed"))}, std::nullopt);
        const auto note = document->addNote(QStringLiteral("typed note"), QStringLiteral(" then"), c.typedInEndnote, {});
        // The tag is bare text, and the note has no field for it.
        note->text = QStringLiteral(" ") + typed;

        // The switch alone, on a worker as the frame runs it.
        handler->setModifyingManuscript(true);
        // Called directly and not through formatManuscript(), so the modifying flag is set around
        // it by hand.
        std::thread([&] { handler->switchFromIntextToCitekeyFormat(c.format); }).join();
        handler->setModifyingManuscript(false);

        // The field in the text became a note of the kind.
        EXPECT_TRUE(document->items.isEmpty()) << shownFields(*document).join(u' ').toStdString();
        const QString kind = c.format == 22 ? QStringLiteral("footnote:") : QStringLiteral("endnote:");
        EXPECT_TRUE(shownNotes(*document).contains(kind + QStringLiteral("[Alpha]")))
            << shownNotes(*document).join(u' ').toStdString();
        // In a note of the other kind the tag must stay exactly as typed, and no field may be made
        // for it, as the next check shows.
        EXPECT_EQ(note->text.trimmed(), c.formattedInPlace ? QStringLiteral("[Typed]") : typed);
        EXPECT_EQ(note->items.size(), c.formattedInPlace ? 1 : 0);
    }
}

TEST_F(ManuscriptFormatting, AScanThatCannotBeRepairedStopsFormattingButTheFrameCompletes)
{
    useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
    const auto record = permanent();
    ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
    cite({article(QStringLiteral("Alpha"))});
    const QString tag = document->items.first()->visible;
    // A second field over the first, which the repair may not delete.
    auto over = std::make_shared<TestItem>(*document->items.first());
    over->name = QStringLiteral("over");
    // Starts two characters into the first field and covers three, so the two ranges overlap,
    // which no order of fields can explain.
    over->range = {over->range.location + 2, 3};
    document->items.append(over);
    document->refuseDeletes = true;
    const int infoWrites = document->infoWrites;

    const QStringList shown = formatted();
    EXPECT_TRUE(shown.contains(QStringLiteral("Adjusting inconsistent citations..."))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Inconsistent citation layout detected")))
        << shown.join(u'|').toStdString();
    // Neither field was touched: the text is as before and both are still there.
    EXPECT_EQ(document->items.first()->visible, tag);
    EXPECT_EQ(document->items.size(), 2);
    // The record is marked formatted and the document's information is written even though no
    // citation was, because the frame around the walk still runs to its end.
    EXPECT_TRUE(record->isFormatted());
    EXPECT_GT(document->infoWrites, infoWrites);

    const QStringList again = unformatted();
    EXPECT_TRUE(again.contains(QStringLiteral("Inconsistent citation layout detected"))) << again.join(u'|').toStdString();
    EXPECT_FALSE(record->isFormatted());

}

TEST_F(ManuscriptFormatting, FieldWritesThatFailAreTriedTwiceAndLeftAsTheyWere)
{
    useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
    const auto record = permanent();
    ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
    cite({article(QStringLiteral("Alpha"))});
    cite({article(QStringLiteral("Beta"))});
    const QStringList tags = shownFields(*document);
    document->refuseWrites = true;

    const QStringList shown = formatted();
    EXPECT_EQ(shownFields(*document), tags);
    // Each citation was tried twice, the walk going on past the first.
    EXPECT_EQ(document->textWriteAttempts, 4);
    // The second citation is reached although the first failed, so one refused field does not end
    // the walk.
    EXPECT_TRUE(shown.contains(QStringLiteral("Formatting citation 2/2..."))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(record->isFormatted());

    // Unformatting tries each once more when refused.
    document->refuseWrites = false;
    // With writes allowed again everything is formatted, so the refused unformatting below starts
    // from citations that show their formatted text.
    formatted();
    document->refuseWrites = true;
    // The counter runs on through all the runs before, so it starts again from zero here.
    document->textWriteAttempts = 0;
    unformatted();
    EXPECT_EQ(document->textWriteAttempts, 5);
    EXPECT_EQ(shownFields(*document).mid(0, 2), (QStringList{QStringLiteral("[Alpha]"), QStringLiteral("[Beta]")}));
}

TEST_F(ManuscriptFormatting, ACitationWhosePublicationLeftTheLibraryKeepsItsFormattedTextWhenUnformatted)
{
    useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
    const auto record = permanent();
    ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
    const auto alpha = article(QStringLiteral("Alpha"));
    const auto beta = article(QStringLiteral("Beta"));
    cite({alpha});
    cite({beta});
    // The first of these tags is expected back; the second belongs to the paper about to be
    // deleted.
    const QStringList tags = shownFields(*document);
    formatted();
    ASSERT_EQ(shownFields(*document),
        (QStringList{QStringLiteral("[Alpha]"), QStringLiteral("[Beta]"), QStringLiteral("- Alpha\n- Beta|bib")}));

    // The field still refers to Beta, but the library can no longer supply a citekey for it.
    ASSERT_TRUE(publications()->deleteObject(beta));
    const QStringList shown = unformatted();
    // Alpha and the bibliography go back to their tags while "[Beta]" stays, so one citation that
    // cannot be restored does not stop the others.
    EXPECT_EQ(shownFields(*document),
        (QStringList{tags.at(0), QStringLiteral("[Beta]"),
            handler->manuscriptCitekeyFormatter().formattedCitekeyForBibliography() + QStringLiteral("|bib")}))
        << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Unformatting citation 2/2..."))) << shown.join(u'|').toStdString();
    EXPECT_FALSE(record->isFormatted());
}

TEST_F(ManuscriptFormatting, CancellingStopsTheWalkAndKeepsWhatWasWritten)
{
    useStyle(QStringLiteral("titles"), 0, titleInTextStyle);
    const auto record = permanent();
    ZRAppHandler::setCitekeyFormatOfPublication(record, 21);
    cite({article(QStringLiteral("Alpha"))});
    cite({article(QStringLiteral("Beta"))});
    cite({article(QStringLiteral("Gamma"))});
    const QStringList tags = shownFields(*document);
    ASSERT_EQ(tags.size(), 3);
    QStringList written;
    // Called as each field's text is set. It cancels at the first write, so a walk that ignored
    // the flag would show as further entries in the list.
    document->whenTextSet = [&](const TestItem& item) {
        written.append(item.visible);
        handler->setCancelModifyingManuscript(true);
    };

    // Formatting walks from the end: only the last citation is formatted,
    // and no bibliography is appended.
    formatted();
    // The write that was under way when cancelling is kept, not rolled back.
    EXPECT_EQ(written, QStringList{QStringLiteral("[Gamma]")});
    EXPECT_EQ(shownFields(*document), (QStringList{tags.at(0), tags.at(1), QStringLiteral("[Gamma]")}));
    EXPECT_FALSE(document->mainText.contains(QStringLiteral("- Alpha")));

    // Formatted whole, then unformatting from the start stops after the first.
    document->whenTextSet = nullptr;
    // Taken back so that the next run starts uncancelled. The callback is removed first, or it
    // would cancel that run as well.
    handler->setCancelModifyingManuscript(false);
    formatted();
    // Three citations and the bibliography.
    ASSERT_EQ(shownFields(*document).size(), 4);
    written.clear();
    document->whenTextSet = [&](const TestItem& item) {
        written.append(item.visible);
        handler->setCancelModifyingManuscript(true);
    };
    unformatted();
    EXPECT_EQ(written, QStringList{tags.at(0)});
    // The walk went from the start this time, so the first field is a tag again while the two
    // behind it keep their formatted text.
    EXPECT_EQ(shownFields(*document).mid(0, 3), (QStringList{tags.at(0), QStringLiteral("[Beta]"), QStringLiteral("[Gamma]")}));
}

} // namespace
} // namespace zr::test::manuscripts
