#pragma once

#include "ZRFoundation/citations/ZRCSLParagraphStyle.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QLocale>
#include <QMarginsF>
#include <QPageSize>
#include <QString>

// The file forms of a formatted reference list or notes document: an HTML
// page, plain text, RTF of our own writing, and PDF rendered from the HTML
// without a window.
namespace zr::referencelist {

// The template's one placeholder: where the list items go.
inline const QString templatePlaceholder = QStringLiteral("%@");

// The template "index.html" of "HTML/Export" in the resources; null (logged)
// when it cannot be read.
QString htmlTemplateString();
// The template with its placeholder replaced by the content. The template is
// never used as a format string: other "%" signs stay as they are, except
// "%%", which reads as "%" as it did in format-string templates.
QString fillTemplate(const QString& templateText, const QString& content);
// Each line of the styled text's HTML form as "<li>\n<p>…</p>\n</li>\n".
QString htmlListItems(const ZRMutableStyledString& text);

// RTF of the text in Helvetica 13 pt, its styles as character formatting and
// the paragraph settings (hanging indent, tab stops, line and paragraph
// spacing) on every paragraph. Characters outside ASCII are written as
// Unicode escapes with a "?" fallback.
QByteArray rtfData(const ZRMutableStyledString& text, const ZRCSLParagraphStyle& paragraph = {});
// The pieces rtfData writes a run with, for writers of RTF runs elsewhere:
// the text with "\\", "{" and "}" escaped, tabs as "\\tab ", other control
// characters dropped and characters outside ASCII as "\\uN?"; and the control
// words of the styles ("\\b", "\\i", "\\ul", "\\strike", "\\super", "\\sub",
// "\\scaps", in that order, with no delimiter after the last).
void appendRTFText(QByteArray& out, const QString& text);
QByteArray rtfStyleControlWords(const QSet<QString>& styles);

// Letter where the locale's country uses it (the United States, Canada,
// Mexico, Chile, Colombia, Venezuela, the Philippines), else A4.
QPageSize::PageSizeId paperForLocale(const QLocale& locale);

// Writes the data to the path through a temporary file, so that a failure
// leaves no partial file; logs "Error while writing reference file: %@".
bool writeFileAtomically(const QString& path, const QByteArray& data);

// Lays the HTML page out on pages of the locale's paper with the margins (in
// points, left/top/right/bottom) and writes the PDF, synchronously. NO with
// an error, and no file left behind, when there is no graphical application
// to lay out text with or the file cannot be written. Images and other
// resources are never loaded.
bool writePDFFromHTML(const QString& html, const QString& path, const QMarginsF& margins, ZRError* error = nullptr);

} // namespace zr::referencelist
