/*
 * Turns the first vCard in a text into a ZRContactCard. unfoldedLines() rebuilds the logical
 * lines, propertyOf() splits each into name, parameters and raw value, and cardFromVCard() keeps
 * the properties it knows between BEGIN and END, using components() for structured values and
 * pictureOf() for the photo. Lines that are not properties are passed over; a missing BEGIN or
 * END, or an excessive size, fails the text as a whole.
 */
#include "platform/contacts/ZRContactCard.h"

#include <QFile>
#include <QStringList>

namespace {

// The logical lines of a vCard: folded continuation lines (beginning with a
// blank or a tab) joined to the line before.
QStringList unfoldedLines(const QString& text)
{
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Just one blank is the fold mark and further ones belong to the text: "NOTE:ab" followed
        // by " c" gives "NOTE:abc". A folded line at the very start has nothing to join and stands
        // alone.
        if (!lines.isEmpty() && (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))))
            lines.last().append(line.mid(1));
        else
            lines.append(line);
    }
    return lines;
}

// The components of a structured value split at unescaped ";", each with its
// escapes resolved.
QStringList components(const QString& value)
{
    QStringList parts{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar character = value.at(i);
        // The value a\;b;c gives "a;b" and "c", and \n gives a line break. A backslash at the very
        // end has nothing to escape and is kept.
        if (character == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar escaped = value.at(++i);
            parts.last().append(escaped == QLatin1Char('n') || escaped == QLatin1Char('N') ? QChar(QLatin1Char('\n'))
                                                                                             : escaped);
        } else if (character == QLatin1Char(';')) {
            parts.append(QString());
        } else {
            parts.last().append(character);
        }
    }
    for (QString& part : parts)
        part = part.trimmed();
    return parts;
}

struct Property {
    QString name;
    // Upper-cased "KEY=VALUE" parameters and bare type words.
    QStringList parameters;
    QString value;
};

// For item1.ADR;TYPE=work,pref:;;Street the name is ADR, the parameters are WORK and PREF, and the
// value is ;;Street with its escapes unresolved. A line without a colon, or beginning with one, is
// no property.
std::optional<Property> propertyOf(const QString& line)
{
    // The value begins after the first ":" outside a quoted parameter value.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size() && colon < 0; ++i) {
        if (line.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (line.at(i) == QLatin1Char(':') && !quoted)
            colon = i;
    }
    if (colon <= 0)
        return std::nullopt;
    QStringList head = line.left(colon).split(QLatin1Char(';'));
    Property property;
    // A group prefix ("item1.ADR") does not change the property.
    property.name = head.takeFirst().section(QLatin1Char('.'), -1).trimmed().toUpper();
    for (const QString& parameter : std::as_const(head)) {
        // Quotes go before the list is split, so TYPE="work,pref" yields the same two words as the
        // unquoted form.
        const QString upper = parameter.trimmed().toUpper().remove(QLatin1Char('"'));
        // "TYPE=work,pref" lists several types.
        if (upper.startsWith(QLatin1String("TYPE="))) {
            for (const QString& type : upper.mid(5).split(QLatin1Char(',')))
                property.parameters.append(type.trimmed());
        } else {
            property.parameters.append(upper);
        }
    }
    property.value = line.mid(colon + 1);
    return property;
}

// The first of the three words in the order of the line wins; other types are ignored.
QString labelOf(const Property& property)
{
    for (const QString& parameter : property.parameters) {
        if (parameter == QLatin1String("WORK") || parameter == QLatin1String("HOME")
            || parameter == QLatin1String("OTHER"))
            return parameter.toLower();
    }
    return {};
}

// Takes the bare word PREF, also from a TYPE list, and the numbered form PREF=1; the number is not
// compared.
bool isPreferred(const Property& property)
{
    for (const QString& parameter : property.parameters) {
        if (parameter == QLatin1String("PREF") || parameter.startsWith(QLatin1String("PREF=")))
            return true;
    }
    return false;
}

// Accepts a data: URI such as data:image/png;base64,AAAA or a value whose parameters declare
// base64. Anything else gives empty bytes, which lets cardFromVCard() try the next PHOTO.
QByteArray pictureOf(const Property& property)
{
    QString value = property.value.trimmed();
    if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = value.indexOf(QLatin1Char(','));
        if (comma < 0 || !value.left(comma).contains(QLatin1String(";base64"), Qt::CaseInsensitive))
            return {};
        value = value.mid(comma + 1);
    } else if (!property.parameters.contains(QLatin1String("ENCODING=B"))
        && !property.parameters.contains(QLatin1String("ENCODING=BASE64"))) {
        // A picture named by URL is not fetched.
        return {};
    }
    // Blanks can remain from folding, since unfolding removes one per line, and they would count
    // as errors. A bad character gives no picture instead of a damaged one.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        value.remove(QLatin1Char(' ')).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

ZRError cardError(ZRContactCardError code, const QString& description)
{
    return ZRError(ZRContactCardErrorDomain, code, description);
}

} // namespace

namespace zr::contacts {

std::optional<ZRContactCard> cardFromVCard(const QByteArray& text, ZRError* error)
{
    // Also catches the one byte beyond the limit that cardFromVCardFile() reads from a file that
    // has grown.
    if (text.size() > maximumCardFileSize) {
        zrSetError(error, cardError(ZRContactCardErrorTooLarge, QStringLiteral("The card is too large")));
        return std::nullopt;
    }
    ZRContactCard card;
    bool inCard = false;
    bool complete = false;
    for (const QString& line : unfoldedLines(QString::fromUtf8(text))) {
        const std::optional<Property> property = propertyOf(line);
        if (!property)
            continue;
        if (property->name == QLatin1String("BEGIN") && property->value.trimmed().toUpper() == QLatin1String("VCARD")) {
            inCard = true;
            continue;
        }
        if (!inCard)
            continue;
        if (property->name == QLatin1String("END")) {
            complete = true;
            break;
        }
        const QStringList parts = components(property->value);
        if (property->name == QLatin1String("N")) {
            card.lastName = parts.value(0);
            card.firstName = parts.value(1);
            card.middleName = parts.value(2);
            card.title = parts.value(3);
            card.suffix = parts.value(4);
        } else if (property->name == QLatin1String("NICKNAME")) {
            card.nickname = parts.value(0).section(QLatin1Char(','), 0, 0).trimmed();
        } else if (property->name == QLatin1String("ORG")) {
            card.organization = parts.value(0);
            card.department = parts.value(1);
        } else if (property->name == QLatin1String("ADR")) {
            // The index is taken before appending: with one address stored, size() is 1, the place
            // the new one gets. Later preferred addresses do not replace it.
            if (isPreferred(*property) && card.primaryAddress < 0)
                card.primaryAddress = card.addresses.size();
            // ADR holds post box, extension, street, city, region, postal code and country, so 3,
            // 4 and 6 pick city, region and country; value() gives an empty string where the card
            // has fewer.
            card.addresses.append({labelOf(*property), parts.value(3), parts.value(4), parts.value(6)});
        } else if (property->name == QLatin1String("PHOTO") && card.imageData.isEmpty()) {
            card.imageData = pictureOf(*property);
        }
    }
    if (!complete) {
        zrSetError(error, cardError(ZRContactCardErrorNoCard, QStringLiteral("The text holds no complete card")));
        return std::nullopt;
    }
    return card;
}

// An empty file, or one whose read fails after opening, reaches cardFromVCard() as empty text and
// is reported as holding no card.
std::optional<ZRContactCard> cardFromVCardFile(const QString& path, ZRError* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        zrSetError(error, cardError(ZRContactCardErrorUnreadable, file.errorString()));
        return std::nullopt;
    }
    if (file.size() > maximumCardFileSize) {
        zrSetError(error, cardError(ZRContactCardErrorTooLarge, QStringLiteral("The card file is too large")));
        return std::nullopt;
    }
    // A file that grows while it is read is still read no further.
    return cardFromVCard(file.read(maximumCardFileSize + 1), error);
}

} // namespace zr::contacts
