// Font sizes of page text come from poppler's C++ interface: the Qt one
// reports words without their fonts.
#define POINTERHOLDER_TRANSITION 4
#include "platform/pdf/ZRPDFDocument.h"
#include "platform/pdf/ZRPDFDocumentState.h"

#include <poppler-document.h>
#include <poppler-page.h>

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

} // namespace

QList<TextRun> Page::textRuns() const
{
    QList<TextRun> runs;
    const QByteArray& data = m_document->data;
    if (data.isEmpty() || data.size() > maximumFileSize)
        return runs;
    // The reader works on the bytes in place; they outlive it.
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(data.constData(), int(data.size())));
    if (!document || document->is_locked() || m_originalIndex >= document->pages())
        return runs;
    const std::unique_ptr<poppler::page> page(document->create_page(m_originalIndex));
    if (!page)
        return runs;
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
    return runs;
}

} // namespace zr::pdf
