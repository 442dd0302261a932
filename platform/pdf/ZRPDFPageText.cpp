// qpdf's shared pointers are std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include "platform/core/ZRLog.h"
#include "platform/pdf/ZRPDFDocumentState.h"
#include "platform/pdf/ZRPDFPageImage.h"

#include <QFile>
#include <QFileInfo>

#include <poppler-qt6.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QRectF>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

namespace zr::pdf {

namespace {

// Milliseconds of a clock that does not follow changes of the system time. The values mean
// something only against each other, so deadlines and time used are both worked out from this one
// function.
qint64 monotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Poppler asks this while it extracts; the closure holds the deadline.
bool pastDeadline(const QVariant& deadline)
{
    // The deadline is a moment of monotonicMilliseconds(), not a length of time. The moment itself
    // still counts as in time: with a deadline of 5000, a call at 5000 answers false and one at
    // 5001 true.
    return monotonicMilliseconds() > deadline.toLongLong();
}

// The rotation that, added to the page's own, shows the page unrotated, so
// that the boxes come in the page's own axes.
Poppler::Page::Rotation unrotating(Poppler::Page::Orientation orientation)
{
    // The two rotations add up to a full turn: a page turned by 90 gets 270 more, one turned by
    // 270 gets 90 more. A page turned by 180 gets another 180, and an upright one nothing.
    switch (orientation) {
    case Poppler::Page::Landscape: // 90
        return Poppler::Page::Rotate270;
    case Poppler::Page::UpsideDown: // 180
        return Poppler::Page::Rotate180;
    case Poppler::Page::Seascape: // 270
        return Poppler::Page::Rotate90;
    case Poppler::Page::Portrait:
    default:
        return Poppler::Page::Rotate0;
    }
}

// The Qt reader of the document, made at the first call and kept in the state, which owns it;
// callers must not delete it. Null when poppler cannot read the data or the file is locked.
Poppler::Document* popplerDocument(DocumentState& document)
{
    if (!document.popplerLoaded) {
        // Set before the attempt, so a file that fails to load is not parsed again by each later
        // call.
        document.popplerLoaded = true;
        document.poppler = Poppler::Document::loadFromData(document.data);
        if (document.poppler && document.poppler->isLocked()) {
            // The reader is dropped just below, so the reason has to be kept apart:
            // Document::isLocked() could not tell a locked file from an unreadable one by the null
            // pointer.
            document.popplerLocked = true;
            document.poppler.reset();
        }
    }
    return document.poppler.get();
}

// Counts the bytes a stream decodes to and stops the decoding once they pass
// the limit: the data itself is dropped.
class CountingPipeline : public Pipeline {
public:
    // The base class gets no next pipeline: this one is the end of the chain, and write() hands
    // nothing on.
    explicit CountingPipeline(qint64 limit)
        : Pipeline("content size", nullptr)
        , m_limit(limit)
    { }

    void write(unsigned char const*, size_t length) override
    {
        // The whole piece is counted before the check, so the count may end above the limit. With
        // a limit of 100, pieces of 60 and 50 bytes give a count of 110 and the exception.
        // pageContentWithinBounds() relies on seeing that larger count.
        m_count += qint64(length);
        if (m_count > m_limit) {
            // Set before the throw: the caller reads passed() after the decoding has ended, to
            // tell a stream over the limit from one that was counted to its end.
            m_passed = true;
            throw std::length_error("content stream past its bound");
        }
    }
    void finish() override { }

    qint64 count() const { return m_count; }
    bool passed() const { return m_passed; }

private:
    const qint64 m_limit;
    qint64 m_count = 0;
    bool m_passed = false;
};

// Forms drawn inside forms are followed this deep, and no more than this many
// streams of one page are measured.
constexpr int maximumFormDepth = 8;
constexpr size_t maximumStreamsPerPage = 4096;

// The streams the text reader decodes for a page: its content, its forms (and
// theirs) and the normal appearances of its annotations.
std::vector<QPDFObjectHandle> streamsOfPage(QPDFObjectHandle page, bool* tooMany)
{
    std::vector<QPDFObjectHandle> streams;
    // Keeps an indirect stream from being taken twice. It also ends cycles: a form whose resources
    // lead back to itself is not added again, so its resources are not queued again.
    std::set<QPDFObjGen> seen;
    // Resource dictionaries still to be searched, each with its depth. A list of its own instead
    // of recursion keeps the call stack flat however the file nests its forms.
    std::vector<std::pair<QPDFObjectHandle, int>> resources;
    const auto add = [&](QPDFObjectHandle stream, int depth) {
        if (!stream.isStream() || (stream.isIndirect() && !seen.insert(stream.getObjGen()).second))
            return;
        // Checked after the duplicates are gone, so a form used many times counts once. The 4096th
        // stream is still taken; the next new one sets the flag, which stops all the loops below.
        if (streams.size() >= maximumStreamsPerPage) {
            *tooMany = true;
            return;
        }
        streams.push_back(stream);
        // A stream without resources of its own queues a null object here, which the loop at the
        // end skips.
        resources.emplace_back(stream.getDict().getKey("/Resources"), depth + 1);
    };
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
        for (int i = 0; i < contents.getArrayNItems() && !*tooMany; ++i)
            add(contents.getArrayItem(i), 0);
    } else {
        add(contents, 0);
    }
    // The resources may be inherited from a parent in the page tree, which getAttribute() looks
    // up. The false asks it not to copy a shared dictionary into the page, so measuring does not
    // alter the document.
    resources.emplace_back(QPDFPageObjectHelper(page).getAttribute("/Resources", false), 0);
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (annotations.isArray()) {
        const int count = std::min(annotations.getArrayNItems(), maximumAnnotationsPerPage);
        for (int i = 0; i < count && !*tooMany; ++i) {
            QPDFObjectHandle annotation = annotations.getArrayItem(i);
            // An empty handle answers false to the type questions, so an annotation without an
            // appearance falls through to add(), which ignores it.
            QPDFObjectHandle appearance = annotation.isDictionary() ? annotation.getKey("/AP") : QPDFObjectHandle();
            QPDFObjectHandle normal = appearance.isDictionary() ? appearance.getKey("/N") : QPDFObjectHandle();
            // The normal appearance is either one stream or a dictionary with a stream for each
            // state, such as on and off of a check box. The streams of all states are measured,
            // whichever is shown. For qpdf a stream is not a dictionary, so it takes the other
            // branch.
            if (normal.isDictionary()) {
                for (const std::string& state : normal.getKeys())
                    add(normal.getKey(state), 0);
            } else {
                add(normal, 0);
            }
        }
    }
    while (!resources.empty() && !*tooMany) {
        auto [dictionary, depth] = resources.back();
        resources.pop_back();
        // The page's own resources have depth 0 and those of a form found there depth 1. Forms
        // named at depth 8 are still measured, but their resources, at depth 9, are not searched.
        if (depth > maximumFormDepth || !dictionary.isDictionary())
            continue;
        QPDFObjectHandle objects = dictionary.getKey("/XObject");
        if (!objects.isDictionary())
            continue;
        for (const std::string& name : objects.getKeys()) {
            QPDFObjectHandle object = objects.getKey(name);
            // Images are external objects too, but only forms are measured and followed.
            if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                add(object, depth);
        }
    }
    return streams;
}

} // namespace

// Adds up the decoded sizes of the page's streams, decoding just those whose size contentSizes
// does not hold yet; a form shared by many pages is decoded once. False also when the page cannot
// be measured. The index must lie within pageStates: it is not checked here.
bool pageContentWithinBounds(DocumentState& document, int originalIndex)
{
    try {
        bool tooMany = false;
        const std::vector<QPDFObjectHandle> streams
            = streamsOfPage(document.pageStates[size_t(originalIndex)].object, &tooMany);
        if (tooMany)
            return false;
        qint64 total = 0;
        for (QPDFObjectHandle stream : streams) {
            const QPDFObjGen object = stream.getObjGen();
            auto known = document.contentSizes.find(object);
            if (known == document.contentSizes.end()) {
                // With the budget spent nothing more is decoded, but a page whose streams are all
                // known from earlier pages can still pass.
                if (document.contentBudgetSpent)
                    return false;
                const qint64 left = maximumDocumentContentBytes - document.counts.contentBytesDecoded;
                // The smaller limit wins. Say the page bound is 50 and 20 bytes of the budget are
                // left: the count stops once it passes 20. If it stands at 30 then, the budget has
                // run out and the size stays unknown; if one large piece took it to 60, the stream
                // is over the page bound in any case.
                CountingPipeline counter(std::min(maximumPageContentBytes, left));
                stream.pipeStreamData(&counter, 0, qpdf_dl_generalized, true, false);
                // Charged for streams over the limit too, since the work of decoding them has been
                // done.
                document.counts.contentBytesDecoded += counter.count();
                if (counter.passed() && counter.count() <= maximumPageContentBytes) {
                    // The document's budget ran out before the page's bound:
                    // the stream's size is not known.
                    document.contentBudgetSpent = true;
                    return false;
                }
                // A size of -1 marks a stream that alone passes the page bound, so later pages
                // using it are refused without decoding it again.
                known = document.contentSizes.emplace(object, counter.passed() ? -1 : counter.count()).first;
            }
            if (known->second < 0)
                return false;
            // Cached sizes count as much as fresh ones: with a bound of 50, two streams of 30
            // bytes each are refused at the second.
            total += known->second;
            if (total > maximumPageContentBytes)
                return false;
        }
        return true;
    } catch (const std::exception& exception) {
        ZRLogWarning(QStringLiteral("The content of PDF page %1 cannot be measured: %2")
                         .arg(originalIndex)
                         .arg(QString::fromUtf8(exception.what())));
        return false;
    }
}

// Reads the words of a page with poppler and lays them out as one string with a box for each of
// its characters. The checks run from cheap to costly, and the content is measured before poppler
// reads the page's text. Whatever fails, the result is empty rather than partial.
PageText extractPageText(DocumentState& document, int originalIndex)
{
    PageText result;
    if (document.textMillisecondsLeft <= 0) {
        ZRLogWarning(QStringLiteral("The text of PDF page %1 is left out: reading the document's text took too long")
                         .arg(originalIndex));
        return result;
    }
    Poppler::Document* const poppler = popplerDocument(document);
    if (!poppler)
        return result;
    if (!pageContentWithinBounds(document, originalIndex)) {
        ZRLogWarning(
            QStringLiteral("The content of PDF page %1 is too large to read; its text is left out").arg(originalIndex));
        return result;
    }
    const std::unique_ptr<Poppler::Page> page = poppler->page(originalIndex);
    if (!page)
        return result;
    // Poppler measures from the top-left corner of the visible area; page
    // space starts at the bottom-left corner of the page.
    const QRectF visible = cropBoxOfPage(document.pageStates[size_t(originalIndex)].object);
    const double left = visible.left();
    // In QRectF bottom() is the larger y value. As page space counts upwards, that is the upper
    // edge of the visible area.
    const double top = visible.bottom();
    const qint64 started = monotonicMilliseconds();
    // A page gets its own limit or what is left of the document's time, whichever is less.
    const qint64 deadline = started + std::min<qint64>(pageTextTimeLimitMs, document.textMillisecondsLeft);
    ++document.counts.textPasses;
    std::vector<std::unique_ptr<Poppler::TextBox>> words
        = page->textList(unrotating(page->orientation()), pastDeadline, QVariant(deadline));
    // Charged before the deadline check, so a page that is given up uses up the document's time as
    // well. The remainder may fall below zero; the check at the top then turns away the pages
    // after it. Page::textRuns() draws on the same remainder.
    document.textMillisecondsLeft -= monotonicMilliseconds() - started;
    // The list may have been cut off at any word, and nothing in it shows that, so all of it is
    // dropped.
    if (pastDeadline(deadline)) {
        ZRLogWarning(QStringLiteral("The text of PDF page %1 took too long to read; it is left out").arg(originalIndex));
        return result;
    }
    // Poppler's words are copied into flat lists at once and dropped, so a
    // document keeps a few lists per page rather than an object per word.
    const auto place = [&](const QRectF& box) {
        // Flips the y axis and moves the box to the visible area's origin. With left 10 and top
        // 800, a box at (5, 20) of 30 by 12 ends 32 below the top and becomes (15, 768), still 30
        // by 12.
        return QRectF(left + box.left(), top - box.bottom(), box.width(), box.height());
    };
    result.words.reserve(words.size());
    result.boxes.reserve(words.size() * 8);
    result.text.reserve(qsizetype(words.size()) * 8);
    for (size_t w = 0; w < words.size(); ++w) {
        const Poppler::TextBox& box = *words[w];
        const QString characters = box.text();
        // The start is taken before the characters are appended, so it is the word's offset in the
        // whole text. The words "ab" and "c" with a space between them give "ab c" and the ranges
        // (0, 2) and (3, 1).
        result.words.push_back({result.text.size(), characters.size(), place(box.boundingBox())});
        result.text += characters;
        for (int i = 0; i < int(characters.size()); ++i)
            result.boxes.push_back(place(box.charBoundingBox(i)));
        if (w + 1 < words.size()) {
            // No next word means the end of a line. The added line break or space gets an empty
            // box, which keeps boxes as long as the text: the box of character n is always entry
            // n. The last word gets no separator.
            if (!box.nextWord()) {
                result.text += QLatin1Char('\n');
                result.boxes.emplace_back();
            } else if (box.hasSpaceAfter()) {
                result.text += QLatin1Char(' ');
                result.boxes.emplace_back();
            }
        }
        // Only now, as the separator above still asked this word. Its nextWord() points to a later
        // entry, which has not been freed yet.
        words[w].reset();
    }
    return result;
}

} // namespace zr::pdf

namespace zr::pdf {

// The web addresses of the page's links, in the order of the annotations and with repeats kept.
// Links to places in the document or to other actions are left out, and a document poppler cannot
// open gives an empty list.
QStringList Page::linkURLs() const
{
    QStringList urls;
    Poppler::Document* const poppler = popplerDocument(*m_document);
    const std::unique_ptr<Poppler::Page> page = poppler ? poppler->page(m_originalIndex) : nullptr;
    if (!page)
        return urls;
    const auto links = page->annotations({Poppler::Annotation::ALink});
    // Counts link annotations, whether or not they lead to a web address.
    for (size_t i = 0; i < links.size() && i < size_t(maximumAnnotationsPerPage); ++i) {
        const auto* link = dynamic_cast<const Poppler::LinkAnnotation*>(links[i].get());
        const Poppler::Link* destination = link ? link->linkDestination() : nullptr;
        // The link type is what makes the static_cast below valid; keep the two together.
        if (destination && destination->linkType() == Poppler::Link::Browse)
            urls.append(static_cast<const Poppler::LinkBrowse*>(destination)->url());
    }
    return urls;
}

bool Document::isLocked() const
{
    // Called for its effect: popplerLocked is set only while the document is loaded. False also
    // for a file that cannot be read at all.
    popplerDocument(*m_state);
    return m_state->popplerLocked;
}

QString Document::xmpMetadata() const
{
    Poppler::Document* const poppler = popplerDocument(*m_state);
    // An encrypted file that opens without a password gets past the null check, and its metadata
    // is withheld here.
    if (!poppler || poppler->isEncrypted())
        return {};
    return poppler->metadata();
}

DocumentInformation Document::information() const
{
    DocumentInformation information;
    Poppler::Document* const poppler = popplerDocument(*m_state);
    if (!poppler)
        return information;
    // The document's own entries, taken as they are: each may be missing or hold anything the
    // writer of the file put there.
    information.title = poppler->info(QStringLiteral("Title"));
    information.author = poppler->info(QStringLiteral("Author"));
    information.subject = poppler->info(QStringLiteral("Subject"));
    information.keywords = poppler->info(QStringLiteral("Keywords"));
    information.creator = poppler->info(QStringLiteral("Creator"));
    information.producer = poppler->info(QStringLiteral("Producer"));
    information.creationDate = poppler->date(QStringLiteral("CreationDate"));
    return information;
}

QImage renderPageToFit(const QString& path, int pageIndex, const QSizeF& size)
{
    // Written as "not greater than zero" so that a NaN is refused too: every comparison with it is
    // false.
    if (path.isEmpty() || pageIndex < 0 || !(size.width() > 0) || !(size.height() > 0))
        return {};
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maximumFileSize)
        return {};
    QFile file(path);
    // The size is asked again of the opened file, which may have grown or been replaced since the
    // check by path.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize)
        return {};
    const QByteArray data = file.readAll();
    // Poppler's first look at a page walks the page tree in time that grows
    // with the square of its depth: the tree is measured with qpdf first, and
    // the bytes measured are the bytes drawn.
    try {
        // qpdf reads the bytes in place, so data must outlive this object. The block ends before
        // poppler loads the same bytes, which frees qpdf's structures first.
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processMemoryFile("picture", data.constData(), size_t(data.size()));
        if (const std::optional<ZRError> treeError = pageTreeError(qpdf)) {
            ZRLogWarning(QStringLiteral("No picture of %1: %2").arg(path, treeError->debugDescription()));
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    if (!document || document->isLocked() || pageIndex >= document->numPages())
        return {};
    const std::unique_ptr<Poppler::Page> page = document->page(pageIndex);
    if (!page)
        return {};
    const QSizeF pageSize = page->pageSizeF();
    if (!(pageSize.width() > 0) || !(pageSize.height() > 0))
        return {};
    // A page of 600 by 800 points wanted in 300 by 200 has the ratios 0.5 and 0.25. The smaller
    // gives 150 by 200 pixels, drawn at 18 dots per inch.
    const double scale = std::min(size.width() / pageSize.width(), size.height() / pageSize.height());
    const QSize pixels(qRound(pageSize.width() * scale), qRound(pageSize.height() * scale));
    // A very narrow page can round to nothing: 1000 by 1 points wanted in 100 by 100 gives 100 by
    // 0 pixels. The upper bound is checked before drawing, so no oversized image is allocated.
    if (pixels.isEmpty() || pixels.width() > maximumPageImageSide || pixels.height() > maximumPageImageSide)
        return {};
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // A point is 1/72 inch, so 72 dots per inch draw one pixel per point.
    const double dpi = 72.0 * scale;
    const QVariant deadline = monotonicMilliseconds() + pageImageTimeLimitMs;
    QImage image = page->renderToImage(dpi, dpi, 0, 0, pixels.width(), pixels.height(), Poppler::Page::Rotate0,
        nullptr, nullptr, pastDeadline, deadline);
    // An abandoned drawing may still hand back an image with part of the page, so the clock is
    // asked again rather than trusting the image alone.
    if (image.isNull() || pastDeadline(deadline))
        return {};
    // Makes sure the caller gets exactly the computed size, whatever poppler's own rounding did.
    if (image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace zr::pdf
