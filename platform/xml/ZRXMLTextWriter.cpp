/*
 * Builds XML text by appending to one string, while a stack of open names records which end tags
 * are still owed. A start tag stays without its closing bracket until the next call shows whether
 * the element has content, so whatever appends content must go through closeStartTag() first.
 * Variants are written by mutual recursion: fill() hands a container's entries to
 * addEntryElement(), which opens an element, calls fill() for the value and closes it again.
 */
#include "platform/xml/ZRXMLTextWriter.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLNodeAccess.h"

#include <QSet>

namespace {

// Names are few and repeat: each is checked once a thread.
bool isKnownValidName(const QString& name)
{
    // One set per thread, so it needs no lock.
    thread_local QSet<QString> valid;
    if (valid.contains(name))
        return true;
    if (!zr::xml::isValidName(name))
        return false;
    // The limit bounds the memory the set takes. Once 1024 names are stored, a new one is still
    // checked and accepted, but checked again at its next use.
    if (valid.size() < 1024)
        valid.insert(name);
    return true;
}

// Text content escaped as libxml2 writes it in UTF-8 output, without the
// characters XML 1.0 does not allow (as zr::xml::toXmlText leaves them out).
void appendEscaped(QString& out, const QString& text)
{
    out.reserve(out.size() + text.size());
    zr::xml::forEachAllowedUnit(text, [&out](char16_t unit) {
        switch (unit) {
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        // Written raw, a carriage return would come back as a line feed, because XML parsers
        // normalise line ends; the character reference survives.
        case u'\r':
            out += QLatin1String("&#13;");
            break;
        default:
            out += QChar(unit);
        }
    });
}

} // namespace

void ZRXMLTextWriter::closeStartTag()
{
    if (m_startTagOpen) {
        m_text += u'>';
        m_startTagOpen = false;
    }
}

void ZRXMLTextWriter::startElement(const QString& name)
{
    // Checked before anything is appended, so a throw leaves the writer as it was.
    if (!isKnownValidName(name))
        throw ZRInvalidArgumentException(QStringLiteral("\"%1\" is not a valid XML name").arg(name));
    closeStartTag();
    m_text += u'<';
    m_text += name;
    m_open.append(name);
    m_startTagOpen = true;
}

void ZRXMLTextWriter::endElement()
{
    // A surplus call does nothing.
    if (m_open.isEmpty())
        return;
    const QString name = m_open.takeLast();
    // The flag can only belong to the innermost element. With "b" opened inside "a" and both
    // ended, "b" finds it set and gets the short form; "a", whose tag was closed when "b" began,
    // finds it clear and gets a full end tag.
    if (m_startTagOpen) {
        m_text += QLatin1String("/>");
        m_startTagOpen = false;
        return;
    }
    m_text += QLatin1String("</");
    m_text += name;
    m_text += u'>';
}

void ZRXMLTextWriter::addText(const QString& text)
{
    // Done for an empty text too, which is why the element then ends with a separate end tag and
    // not with "/>".
    closeStartTag();
    appendEscaped(m_text, text);
}

void ZRXMLTextWriter::addEntryElement(const QString& name, const QVariant& value)
{
    // As the tree's writer does: an entry that cannot be named is skipped.
    if (!isKnownValidName(name)) {
        ZRLogWarning(QStringLiteral("Skipping \"%1\" while writing <%2>: not a valid XML element name")
                         .arg(name, m_open.isEmpty() ? QString() : m_open.constLast()));
        return;
    }
    startElement(name);
    fill(value);
    endElement();
}

void ZRXMLTextWriter::fill(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        // A QVariantMap iterates in key order, so its elements come out sorted by name; the order
        // of a QVariantHash below is unspecified.
        const QVariantMap map = value.toMap();
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
            addEntryElement(entry.key(), entry.value());
        return;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto entry = hash.cbegin(); entry != hash.cend(); ++entry)
            addEntryElement(entry.key(), entry.value());
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // List items have no names of their own, so they share one. An empty list writes nothing
        // and leaves the start tag open for the short form.
        const QVariantList list = value.toList();
        for (const QVariant& item : list)
            addEntryElement(QStringLiteral("item"), item);
        return;
    }
    default: {
        // Empty text must not reach addText(), which would close the start tag and lose the short
        // form.
        const QString text = zr::xml::textOfValue(value);
        if (!text.isEmpty())
            addText(text);
    }
    }
}

void ZRXMLTextWriter::addObjectElement(const QVariant& value, const QString& key)
{
    // Unlike an entry inside a container, an invalid key here throws and is not skipped.
    startElement(key);
    fill(value);
    endElement();
}

void ZRXMLTextWriter::addWrittenElements(const ZRXMLTextWriter& other)
{
    // Taken as a finished copy before this writer changes, so the other writer keeps its open
    // elements. When nothing was written, the open start tag stays open too.
    const QString written = other.text();
    if (written.isEmpty())
        return;
    closeStartTag();
    m_text += written;
}

QString ZRXMLTextWriter::text() const
{
    // Works on a copy, so writing can go on afterwards. Each endElement() takes one name off the
    // copy's stack, which ends the loop.
    ZRXMLTextWriter closed = *this;
    while (!closed.m_open.isEmpty())
        closed.endElement();
    return closed.m_text;
}
