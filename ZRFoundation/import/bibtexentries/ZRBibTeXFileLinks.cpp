/*
 * Turns the link texts that other reference managers leave in BibTeX entries into file paths, with
 * a null string for a text that holds none. The longest way decodes base64 to a keyed archive,
 * follows the archive's object references to an alias record and walks the record's tagged entries
 * to a POSIX path. The other two ways just trim and cut the text. The functions share no state; a
 * step that fails hands an empty value to the next one, which ends in a null path.
 */
#include "ZRFoundation/import/bibtexentries/ZRBibTeXFileLinks.h"

#include "ZRFoundation/foundation/BaseEncoding.h"
#include "ZRFoundation/model/proxies/KeyedArchiveSupport.h"
#include "platform/plist/ZRPropertyList.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace keyed = zr::proxies::keyed;

namespace {

// A link is a few hundred bytes; anything far larger is not one.
constexpr qsizetype maximumEncodedLinkSize = 256 * 1024;

// Layout of a version 2 alias record: a fixed header, then tagged entries
// (big-endian tag and length, the data padded to an even length), ended by
// tag -1.
constexpr qsizetype aliasSizeOffset = 4;
constexpr qsizetype aliasVersionOffset = 6;
constexpr qsizetype aliasTaggedDataOffset = 150;
constexpr quint16 aliasVersion2 = 2;
constexpr quint16 posixPathTag = 18;
constexpr quint16 volumeMountPointTag = 19;
constexpr quint16 endTag = 0xFFFF;

// The caller sees to it that at and at + 1 both lie within data. The quint8 casts keep a byte
// above 0x7F from being sign-extended into the other half of the number.
quint16 bigEndian16(const QByteArray& data, qsizetype at)
{
    return quint16((quint8(data.at(at)) << 8) | quint8(data.at(at + 1)));
}

// Bytes that are not valid UTF-8 give a null string instead of a text with replacement characters,
// so a damaged path later fails the test for a leading slash.
QString utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The object of the table a value refers to; invalid for anything else.
QVariant referenced(const QVariantList& objects, const QVariant& value)
{
    const auto index = keyed::reference(value, objects.size());
    return index ? objects.at(*index) : QVariant();
}

// The bytes of a data object, archived plainly or as a mutable data object.
QByteArray dataObject(const QVariant& object)
{
    if (object.metaType().id() == QMetaType::QByteArray)
        return object.toByteArray();
    if (keyed::isMap(object)) {
        const QVariant bytes = object.toMap().value(QStringLiteral("NS.data"));
        if (bytes.metaType().id() == QMetaType::QByteArray)
            return bytes.toByteArray();
    }
    return QByteArray();
}

// The alias record under "aliasData" in the archive's root dictionary.
QByteArray archivedAliasData(const QByteArray& archive)
{
    const auto table = keyed::objectsAndRoot(ZRPropertyList::read(archive));
    if (!table)
        return QByteArray();
    const auto& [objects, root] = *table;
    const QVariantMap dictionary = objects.at(root).toMap();
    const QVariantList keys = dictionary.value(QStringLiteral("NS.keys")).toList();
    const QVariantList values = dictionary.value(QStringLiteral("NS.objects")).toList();
    // Keys and values are parallel lists, and the index of a key is used for its value; equal
    // sizes keep that index in range.
    if (keys.size() != values.size())
        return QByteArray();
    for (qsizetype index = 0; index < keys.size(); ++index) {
        const QVariant key = referenced(objects, keys.at(index));
        if (key.metaType().id() == QMetaType::QString && key.toString() == QStringLiteral("aliasData"))
            return dataObject(referenced(objects, values.at(index)));
    }
    return QByteArray();
}

} // namespace

namespace zr::import {

QString pathInAliasRecord(const QByteArray& record)
{
    if (record.size() < aliasTaggedDataOffset)
        return QString();
    // The walk ends at the size the record states for itself, even when more bytes follow it.
    const qsizetype recordSize = bigEndian16(record, aliasSizeOffset);
    if (bigEndian16(record, aliasVersionOffset) != aliasVersion2 || recordSize < aliasTaggedDataOffset
        || recordSize > record.size())
        return QString();
    QString path;
    QString mountPoint;
    qsizetype at = aliasTaggedDataOffset;
    while (at + 4 <= recordSize) {
        const quint16 tag = bigEndian16(record, at);
        const qsizetype length = bigEndian16(record, at + 2);
        at += 4;
        if (tag == endTag)
            break;
        // A value that would run past the record marks it as damaged, and a path found before it
        // is given up too.
        if (length > recordSize - at)
            return QString();
        const QByteArray value = record.mid(at, length);
        if (tag == posixPathTag)
            path = utf8Text(value);
        else if (tag == volumeMountPointTag)
            mountPoint = utf8Text(value);
        // A value of 5 bytes moves on by 6. The pad byte may lead past recordSize, and the loop
        // condition then ends the walk.
        at += length + (length % 2);
    }
    if (!path.startsWith(u'/'))
        return QString();
    // "/Volumes/Data" and "/a.pdf" give "/Volumes/Data/a.pdf"; a mount point of "/" is left out,
    // as it would double the slash.
    if (mountPoint.startsWith(u'/') && mountPoint != QStringLiteral("/"))
        path = mountPoint + path;
    return path;
}

QString pathForEncodedBibDeskFile(const QString& value)
{
    if (value.isEmpty() || value.size() > maximumEncodedLinkSize)
        return QString();
    const QByteArray archive = zr::base64Decoded(value.toLatin1());
    const QString path = pathInAliasRecord(archivedAliasData(archive));
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

QString pathForEncodedMendeleyFile(const QString& value)
{
    // A text of colons alone, such as "::", leaves start equal to end and so ends as a null path.
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && value.at(start) == u':')
        ++start;
    while (end > start && value.at(end - 1) == u':')
        --end;
    QString path = value.mid(start, end - start);
    if (const qsizetype colon = path.indexOf(u':'); colon >= 0)
        path.truncate(colon);
    if (path.isEmpty())
        return QString();
    return path.startsWith(u'/') ? path : u'/' + path;
}

QString pathForEncodedSenteFile(const QString& value)
{
    static const QString prefix = QStringLiteral("file://localhost");
    // Without a comma the section is the whole text. Whether the file exists is not looked at
    // here.
    QString path = value.section(u',', 0, 0);
    if (path.startsWith(prefix))
        path.remove(0, prefix.size());
    return path.isEmpty() ? QString() : path;
}

} // namespace zr::import
