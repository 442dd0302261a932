#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QString>

#include <optional>

// This computer's own TLS identity: a self-signed certificate and its private
// key, made once and kept in a folder (the key a file only the user may read,
// 0600), so peers that pinned the certificate know the computer again after a
// restart.
struct ZRTLSIdentity {
    QByteArray certificatePEM;
    QByteArray privateKeyPEM;

    // The DER of the certificate.
    QByteArray certificateDER() const;

    // Loads "certificate.pem" and "key.pem" from the folder, or makes them
    // (an EC P-256 key and a certificate valid for ten years with the common
    // name) when either is missing or unreadable. None with the error when
    // the folder cannot hold them.
    static std::optional<ZRTLSIdentity> loadOrCreate(const QString& folder, const QString& commonName, ZRError* error);
};
