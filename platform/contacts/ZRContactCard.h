#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One postal address of a contact card.
struct ZRContactAddress {
    // "work", "home" or another label, lower case; empty without one.
    QString label;
    QString city;
    QString state;
    // As written on the card: an ISO code, or a country name.
    QString country;
};

// The person on a contact card: what an address book answers of one person.
// Fields the card lacks are empty.
struct ZRContactCard {
    QString firstName;
    QString middleName;
    QString lastName;
    QString suffix;
    // The honorific ("Dr.").
    QString title;
    QString nickname;
    QString organization;
    QString department;
    QList<ZRContactAddress> addresses;
    // The index of the preferred address, or -1.
    qsizetype primaryAddress = -1;
    // The picture's encoded bytes.
    QByteArray imageData;
};

// The error domain of card reading and its codes.
inline const QString ZRContactCardErrorDomain = QStringLiteral("ZRContactCardErrorDomain");
enum ZRContactCardError : qint64 {
    ZRContactCardErrorUnreadable = 1,
    ZRContactCardErrorTooLarge = 2,
    ZRContactCardErrorNoCard = 3,
};

namespace zr::contacts {

// The largest card file read (a card with a picture stays well below it).
inline constexpr qint64 maximumCardFileSize = 8 * 1024 * 1024;

// The first card of a vCard text (versions 2.1, 3.0 and 4.0): N, NICKNAME,
// ORG, ADR and PHOTO (inline base64 or a data: URI). Null, with the reason in
// `error`, when the text holds no card.
std::optional<ZRContactCard> cardFromVCard(const QByteArray& text, ZRError* error = nullptr);
// The same for a file the user picked; a file above maximumCardFileSize is
// refused without being read.
std::optional<ZRContactCard> cardFromVCardFile(const QString& path, ZRError* error = nullptr);

} // namespace zr::contacts
