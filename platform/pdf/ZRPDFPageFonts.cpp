// Font sizes of page text come from poppler's C++ interface: the Qt one
// reports words without their fonts.
#define POINTERHOLDER_TRANSITION 4
#include "platform/pdf/ZRPDFDocument.h"
#include "platform/pdf/ZRPDFDocumentState.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace zr::pdf {

namespace {

QString utf8Text(const poppler::ustring& text)
{
    const poppler::byte_array bytes = text.to_utf8();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Whether the next word continues the line of the previous one: it starts
// to the right and its middle lies within half a word's height of the
// previous word's middle.
bool sameLine(const poppler::rectf& previous, const poppler::rectf& next)
{
    const double previousMiddle = previous.y() + previous.height() / 2;
    const double nextMiddle = next.y() + next.height() / 2;
    const double tolerance = std::max(previous.height(), next.height()) / 2;
    return next.x() >= previous.x() && std::abs(nextMiddle - previousMiddle) <= tolerance;
}

bool sameFont(const TextRun& run, const QString& fontName, double fontSize)
{
    return run.fontName == fontName && std::abs(run.fontSize - fontSize) < 0.01;
}

// The reader of fonts, loaded once for the document; it works on the bytes in
// place, which outlive it.
poppler::document* fontReader(DocumentState& document)
{
    if (!document.fontReaderLoaded) {
        document.fontReaderLoaded = true;
        const QByteArray& data = document.data;
        if (!data.isEmpty() && data.size() <= maximumFileSize)
            document.fontReader.reset(poppler::document::load_from_raw_data(data.constData(), int(data.size())));
        if (document.fontReader && document.fontReader->is_locked())
            document.fontReader.reset();
    }
    return document.fontReader.get();
}

qint64 monotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

QList<TextRun> Page::textRuns() const
{
    PageState& pageState = state();
    if (pageState.runs)
        return *pageState.runs;
    pageState.runs.emplace();
    QList<TextRun>& runs = *pageState.runs;
    // This reader cannot be stopped: it reads only a page whose text the
    // other read within its time, and its time counts against the
    // document's.
    if (text().isEmpty() || m_document->textMillisecondsLeft <= 0)
        return runs;
    poppler::document* const document = fontReader(*m_document);
    if (!document || m_originalIndex >= document->pages())
        return runs;
    const std::unique_ptr<poppler::page> page(document->create_page(m_originalIndex));
    if (!page)
        return runs;
    const qint64 started = monotonicMilliseconds();
    ++m_document->counts.fontPasses;
    const std::vector<poppler::text_box> words = page->text_list(poppler::page::text_list_include_font);
    const poppler::text_box* previous = nullptr;
    for (const poppler::text_box& word : words) {
        const bool known = word.has_font_info();
        const QString fontName = known ? QString::fromStdString(word.get_font_name()) : QString();
        const double fontSize = known ? word.get_font_size() : 0.0;
        QString separator;
        if (previous)
            separator = !sameLine(previous->bbox(), word.bbox()) ? QStringLiteral("\n")
                : previous->has_space_after()                     ? QStringLiteral(" ")
                                                                  : QString();
        if (runs.isEmpty() || !sameFont(runs.last(), fontName, fontSize)) {
            runs.append({utf8Text(word.text()), fontName, fontSize});
        } else {
            runs.last().text += separator + utf8Text(word.text());
        }
        previous = &word;
    }
    m_document->textMillisecondsLeft -= monotonicMilliseconds() - started;
    return runs;
}

} // namespace zr::pdf
