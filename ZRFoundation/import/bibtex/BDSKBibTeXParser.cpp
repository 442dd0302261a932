#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"

#include "ZRFoundation/foundation/tex/ZRTeXConverter.h"
#include "ZRFoundation/import/bibtex/ZRBtparseReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <btparse.h>
#include <unicode/ucnv.h>

#include <memory>

namespace {

const QString ZRBibTeXParserClassName = QStringLiteral("BDSKBibTeXParser");
const QString ZRPdfDirectoryMarker = QStringLiteral("pdfDirectory:");

// Text in one encoding through an ICU converter that stops at the first byte
// or character that does not fit, instead of putting in a substitute.
class EncodedText {
public:
    explicit EncodedText(const QString& encoding)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_converter.reset(ucnv_open(encoding.toUtf8().constData(), &status));
        if (U_FAILURE(status)) {
            m_converter.reset();
            return;
        }
        ucnv_setToUCallBack(m_converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(m_converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        switch (ucnv_getType(m_converter.get())) {
        case UCNV_UTF8:
        case UCNV_UTF16:
        case UCNV_UTF16_BigEndian:
        case UCNV_UTF16_LittleEndian:
        case UCNV_UTF32:
        case UCNV_UTF32_BigEndian:
        case UCNV_UTF32_LittleEndian:
            m_unicode = true;
            break;
        default:
            break;
        }
    }

    // The bytes as text; false when they are not text of the encoding.
    bool decode(QByteArrayView bytes, QString& text)
    {
        text.clear();
        if (!m_converter)
            return false;
        if (bytes.isEmpty())
            return true;
        text.resize(bytes.size() + 8);
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(m_converter.get());
        int32_t length = ucnv_toUChars(m_converter.get(), reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                       bytes.constData(), int32_t(bytes.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;
            text.resize(length);
            ucnv_resetToUnicode(m_converter.get());
            length = ucnv_toUChars(m_converter.get(), reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                   bytes.constData(), int32_t(bytes.size()), &status);
        }
        if (U_FAILURE(status)) {
            text.clear();
            return false;
        }
        text.resize(length);
        return true;
    }

    // Whether the text can be written in the encoding again.
    bool encodes(const QString& text)
    {
        if (m_unicode || text.isEmpty())
            return true;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(m_converter.get());
        ucnv_fromUChars(m_converter.get(), nullptr, 0, reinterpret_cast<const UChar*>(text.constData()),
                        int32_t(text.size()), &status);
        return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
    }

    QString displayName() const
    {
        if (!m_converter)
            return {};
        UErrorCode status = U_ZERO_ERROR;
        UChar name[128];
        const int32_t length = ucnv_getDisplayName(m_converter.get(), nullptr, name, 128, &status);
        return U_SUCCESS(status) ? QString(reinterpret_cast<const QChar*>(name), std::min(length, 128)) : QString();
    }

private:
    struct Closer {
        void operator()(UConverter* converter) const { ucnv_close(converter); }
    };
    std::unique_ptr<UConverter, Closer> m_converter;
    bool m_unicode = false;
};

// One reading: decodes what btparse handed over and notes the problems.
class bibTeXParserReading {
public:
    bibTeXParserReading(const QString& filePath, const QString& encoding, ZRBibTeXProblemCollector* problems)
        : m_filePath(filePath)
        , m_text(encoding)
        , m_problems(problems)
    { }

    void report(const QString& message, int line)
    {
        m_problem = true;
        if (m_problems)
            m_problems->reportError(message, m_filePath, line);
    }
    void notice() { m_problem = true; }
    bool hadProblem() const { return m_problem; }

    // The text of btparse's bytes; a null string when it is absent or not
    // text of the encoding (a text that cannot be written back is reported).
    QString string(QByteArrayView bytes, int line)
    {
        QString text;
        if (bytes.isNull())
            return {};
        if (!m_text.decode(bytes, text)) {
            notice();
            return {};
        }
        if (!m_text.encodes(text)) {
            report(QStringLiteral("Unable to convert characters to encoding %1").arg(m_text.displayName()), line);
            return {};
        }
        return text.isNull() ? QStringLiteral("") : text;
    }

    // One entry as btparse handed it over, added to the items when it is one.
    void add(const ZRBtparseEntry& entry)
    {
        if (!entry.parsed) {
            notice();
            return;
        }
        QVariantMap item;
        if (entry.metatype == BTE_REGULAR) {
            for (const ZRBtparseField& field : entry.fields)
                addField(item, field);
        }
        const QString type = string(entry.type, entry.line).toLower();
        if (type.isEmpty()) {
            report(QStringLiteral("Missing entry type (skipped entry)"), entry.line);
            return;
        }
        const QString key = string(entry.key, entry.line);
        if (!key.isEmpty()) {
            item.insert(QStringLiteral("entrytype"), type);
            item.insert(QStringLiteral("citekey"), key);
            m_items.append(item);
        } else if (entry.metatype == BTE_COMMENT) {
            const QString comment = string(entry.text, entry.line);
            const qsizetype marker = comment.indexOf(ZRPdfDirectoryMarker);
            if (marker >= 0)
                m_items.append(QVariantMap{{QStringLiteral("pdfdir"), pdfDirectory(comment.mid(marker + ZRPdfDirectoryMarker.size()))}});
        } else if (entry.metatype == BTE_PREAMBLE) {
            const QString preamble = string(entry.text, entry.line).trimmed();
            if (!preamble.isEmpty())
                m_items.append(QVariantMap{{QStringLiteral("preamble"), preamble}});
        } else if (entry.metatype != BTE_MACRODEF) {
            // String definitions have no key by nature.
            report(QStringLiteral("Missing citekey for entry (skipped entry)"), entry.line);
        }
    }

    // The items, once the reading is over, with what it says of its end.
    QList<QVariantMap> finish(const ZRBtparseResult& read)
    {
        reportMessages(read.messages);
        for (const ZRBtparseSkippedEntry& skipped : read.skipped) {
            const QString key = skipped.key.isEmpty() ? QString() : string(skipped.key, skipped.line);
            report(key.isEmpty() ? QStringLiteral("Unable to read the entry (skipped entry)")
                                 : QStringLiteral("Unable to read the entry %1 (skipped entry)").arg(key),
                   skipped.line);
        }
        if (!read.started)
            report(QStringLiteral("Unable to start the BibTeX reader"), 0);
        else if (!read.completed)
            report(QStringLiteral("Unable to read the BibTeX input to its end"), read.lastLine);
        if (!read.lastStatusParsed)
            notice();
        return std::move(m_items);
    }

private:
    // btparse's own account of syntax errors and warnings, "[file, ]line N,
    // <kind>: <text>", passed on as "<kind>: <text>" at its line. The entries
    // that failed already make the reading fail; warnings alone do not.
    void reportMessages(const QByteArray& messages)
    {
        if (!m_problems || messages.isEmpty())
            return;
        static const QRegularExpression format(QStringLiteral("^(?:.*, )?line (\\d+), (.*)$"));
        for (const QByteArray& line : messages.split('\n')) {
            const QRegularExpressionMatch match = format.match(QString::fromUtf8(line));
            if (match.hasMatch())
                m_problems->reportError(match.captured(2), m_filePath, match.captured(1).toInt());
        }
    }

    void addField(QVariantMap& item, const ZRBtparseField& field)
    {
        // An empty value is valid BibTeX and simply says nothing.
        if (field.value.isEmpty())
            return;
        const QString name = fieldName(field);
        const QString value = string(field.value, field.line);
        if (name.isEmpty() || value.isEmpty()) {
            notice();
            return;
        }
        if (name == QLatin1String("pdf") || name == QLatin1String("local-url") || name == QLatin1String("url")) {
            item.insert(name, value);
        } else if (name == QLatin1String("author") || name == QLatin1String("editor")) {
            // The name grammar needs the braces: a braced group is one word,
            // and a name wholly braced is an institution.
            item.insert(name, zr::stringByDeTeXifyingNames(value));
        } else if (name == QLatin1String("keywords")) {
            // A braced keyword keeps the comma or semicolon it holds
            // ("{Research Support, Non-U.S. Gov't}"): the braces stay for
            // the split into names.
            item.insert(name, zr::stringByDeTeXifyingNames(value));
        } else if (name == QLatin1String("title") || name == QLatin1String("subtitle")) {
            const QString html = zr::htmlStringByDeTeXifyingString(value);
            if (!html.isEmpty())
                item.insert(name, html);
        } else {
            item.insert(name, zr::stringByDeTeXifyingString(value));
        }
    }

    static QString pdfDirectory(const QString& text)
    {
        QString folder;
        folder.reserve(text.size());
        for (const QChar c : text) {
            if (!c.isSpace())
                folder.append(c);
        }
        if (folder.endsWith(QLatin1Char(';')))
            folder.chop(1);
        return folder;
    }

    QString m_filePath;
    EncodedText m_text;
    ZRBibTeXProblemCollector* m_problems;
    // A field's name, lower-cased, kept once for the reading: every entry
    // names the same few fields, and each entry's keys then share one string
    // instead of each holding a copy of its own, which over a large file is
    // megabytes.
    QString fieldName(const ZRBtparseField& field)
    {
        const QByteArray bytes = field.name.toByteArray();
        if (const auto known = m_fieldNames.constFind(bytes); known != m_fieldNames.cend())
            return known.value();
        const QString name = string(field.name, field.line).toLower();
        if (!name.isEmpty() && m_fieldNames.size() < maximumKeptFieldNames)
            m_fieldNames.insert(bytes, name);
        return name;
    }

    // A hostile file may name any number of fields.
    static constexpr qsizetype maximumKeptFieldNames = 4096;
    QHash<QByteArray, QString> m_fieldNames;
    QList<QVariantMap> m_items;
    bool m_problem = false;
};

// CR LF and lone CR become LF. A NUL byte, which no text holds and on which
// btparse stops the process, becomes a blank; answers the lines where that
// happened.
QList<int> normaliseInput(QByteArray& bytes)
{
    QList<int> nulLines;
    if (!bytes.contains('\r') && !bytes.contains('\0'))
        return nulLines;
    QByteArray normal;
    normal.reserve(bytes.size());
    int line = 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r') {
            normal.append('\n');
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
        } else if (c == '\0') {
            normal.append(' ');
            if (nulLines.isEmpty() || nulLines.constLast() != line)
                nulLines.append(line);
            continue;
        } else {
            normal.append(c);
        }
        if (normal.back() == '\n')
            ++line;
    }
    bytes = std::move(normal);
    return nulLines;
}

ZRError parseError()
{
    return ZRError::errorWithSender(ZRBibTeXParserClassName, 1, QStringLiteral("Unable to parse string as BibTeX"));
}

} // namespace

void ZRBibTeXProblemCollector::reportError(const QString& message, const QString& file, int line)
{
    const std::lock_guard lock(m_mutex);
    m_problems.append({message, file, line});
}

QList<ZRBibTeXProblem> ZRBibTeXProblemCollector::problems() const
{
    const std::lock_guard lock(m_mutex);
    return m_problems;
}

QList<QVariantMap> BDSKBibTeXParser::itemsFromString(const QString& text, ZRError* error,
                                                     ZRBibTeXProblemCollector* problems)
{
    return itemsFromData(text.toUtf8(), ZRBibTeXPasteDragPath, QStringLiteral("UTF-8"), error, problems);
}

QList<QVariantMap> BDSKBibTeXParser::itemsFromFilePath(const QString& path, const QString& encoding, ZRError* error,
                                                       ZRBibTeXProblemCollector* problems)
{
    QFile file(path);
    if (file.size() > ZRMaximumInputSize) {
        if (problems)
            problems->reportError(QStringLiteral("The BibTeX file is too large to read"), path, 0);
        zrSetError(error, parseError());
        return {};
    }
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return itemsFromData(data, path, encoding, error, problems);
}

QList<QVariantMap> BDSKBibTeXParser::itemsFromData(const QByteArray& data, const QString& filePath,
                                                   const QString& encoding, ZRError* error,
                                                   ZRBibTeXProblemCollector* problems)
{
    zrSetError(error, ZRError());
    if (data.isEmpty())
        return {};
    bibTeXParserReading reading(filePath, encoding, problems);
    if (data.size() > ZRMaximumInputSize) {
        reading.report(QStringLiteral("The BibTeX file is too large to read"), 0);
        zrSetError(error, parseError());
        return {};
    }
    QByteArray bytes = data;
    for (const int line : normaliseInput(bytes))
        reading.report(QStringLiteral("NUL character in the BibTeX input (read as a blank)"), line);

    // btparse names the file only when the text is that file's.
    const bool isFile = filePath != ZRBibTeXPasteDragPath && QFileInfo(filePath).isFile();
    const ZRBtparseResult read = zrReadWithBtparse(bytes, isFile ? QFile::encodeName(filePath) : QByteArray(),
                                                   [&](const ZRBtparseEntry& entry) { reading.add(entry); });
    const QList<QVariantMap> items = reading.finish(read);
    if (reading.hadProblem())
        zrSetError(error, parseError());
    return items;
}
