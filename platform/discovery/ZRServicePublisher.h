#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// One service this computer announces on the local network.
struct ZRPublishedService {
    QString name;
    // As "_tomely3-sync._tcp." (a trailing dot is allowed).
    QString type;
    QString domain;
    quint16 port = 0;
    QList<QPair<QString, QString>> txtRecord;
};

// Announces services on the local network. The default publisher speaks to
// the Avahi daemon; where there is none, the direct-address publisher takes
// its place: nothing is announced on the network, and peers reach this
// computer by the address its user gives them; the process's own
// direct-address browsers still see what it announces.
class ZRServicePublisher {
public:
    virtual ~ZRServicePublisher();
    // Replaces what this publisher announced before.
    virtual bool publish(const ZRPublishedService& service, ZRError* error) = 0;
    virtual void unpublish() = 0;
    // Whether services are announced on the network at all.
    virtual bool announces() const = 0;

    // The Avahi publisher when a daemon answers, else the direct-address one.
    static std::unique_ptr<ZRServicePublisher> createDefault();
    static std::unique_ptr<ZRServicePublisher> createDirectAddress();

    // The computer's own domain for announcing: the system's domain name, or
    // "local" when there is none (Linux answers "(none)").
    static QString domainForAnnouncing(const QString& systemDomainName);
    static QString systemDomainName();
};
