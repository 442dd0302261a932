/*
 * Turns PubMed XML elements into name maps and composed dates. Both readers take their children
 * through one helper that gives clean, possibly empty text, so each later choice is a plain test
 * for emptiness. No state is kept between calls, and a null element ends either reader at once
 * with an empty result.
 */
#include "ZRFoundation/foundation/PubmedElements.h"

#include "ZRFoundation/foundation/NameComponents.h"

#include <QRegularExpression>
#include <QStringList>

namespace zr {

namespace {

QString pubmedChildText(const ZRXMLElement& element, const QString& name)
{
    // A missing child and a blank one both come back empty. Line breaks and runs of blanks become
    // single spaces, which is why splitting on a space is enough further on.
    return element.childElementText(name).value_or(QString()).simplified();
}

} // namespace

QVariantMap parsedPubmedAuthor(const ZRXMLElement& author)
{
    QVariantMap name;
    if (author.isNull())
        return name;
    const QString collective = pubmedChildText(author, QStringLiteral("CollectiveName"));
    const QString last = pubmedChildText(author, QStringLiteral("LastName"));
    // The collective name counts only without a last name; when both are present, LastName wins
    // and the collective is dropped.
    if (last.isEmpty()) {
        if (collective.isEmpty())
            return name;
        name.insert(ZRLastNameKey, collective);
        name.insert(ZRInstitutionalKey, true);
        return name;
    }
    name.insert(ZRLastNameKey, last);
    QStringList given = pubmedChildText(author, QStringLiteral("ForeName")).split(u' ', Qt::SkipEmptyParts);
    if (given.isEmpty()) {
        // Characters other than letters are skipped, so "J-A" gives "J." and "A.".
        for (const QChar letter : pubmedChildText(author, QStringLiteral("Initials")))
            if (letter.isLetter())
                given.append(QString(letter) + QLatin1Char('.'));
    }
    if (!given.isEmpty()) {
        // Taking the first word out shortens the list, so the join below holds just the remaining
        // words.
        name.insert(ZRFirstNameKey, given.takeFirst());
        if (!given.isEmpty())
            name.insert(ZRMiddleNamesKey, given.join(u' '));
    }
    const QString suffix = pubmedChildText(author, QStringLiteral("Suffix"));
    if (!suffix.isEmpty())
        name.insert(ZRSuffixKey, suffix);
    return name;
}

std::optional<ZRComposedDate> parsedPubmedComposedDate(const ZRXMLElement& date)
{
    if (date.isNull())
        return std::nullopt;
    const QString year = pubmedChildText(date, QStringLiteral("Year"));
    if (!year.isEmpty())
        return ZRComposedDate::composedDateWithYear(
            year, pubmedChildText(date, QStringLiteral("Month")), pubmedChildText(date, QStringLiteral("Day")));
    // "2000 Spring", "1998 Dec-1999 Jan", "2001 Mar 5-12": a year, then
    // perhaps a month or season word.
    static const QRegularExpression medline(QStringLiteral("^(\\d{4})(?:\\s+([A-Za-z]+))?"));
    const QRegularExpressionMatch match = medline.match(pubmedChildText(date, QStringLiteral("MedlineDate")));
    if (!match.hasMatch())
        return std::nullopt;
    // The match stops after the first word: "2001 Mar 5-12" passes on "2001" and "Mar" with no
    // day, and "1998-1999" passes on "1998" with an empty month.
    return ZRComposedDate::composedDateWithYear(match.captured(1), match.captured(2), QString());
}

} // namespace zr
