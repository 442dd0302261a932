#pragma once

#include <QString>

// Who this machine is, as libraries record it.
//
// The operating system's own identifiers (the machine id, a network hardware
// address) are never written anywhere: a synchronised library and the names
// of its folders travel to other machines and services, and a raw serial
// number or MAC address identifies the computer, and often its owner, for
// good. What libraries keep instead is hostID(): a digest of the machine's
// identifier keyed for this application, which tells machines apart as well
// but cannot be turned back into the identifier, nor matched against what
// other applications derive from it.
class ZRHostIdentity {
public:
    // The machine's identifier as the system keeps it under `systemRoot`:
    // "etc/machine-id", else "var/lib/dbus/machine-id"; without either, the
    // hardware address of the first network interface (by name) that has a
    // device behind it, else of the first other one that is not the loopback
    // interface. Empty when there is none of these.
    static QString machineIdentifier(const QString& systemRoot = QStringLiteral("/"));

    // HMAC-SHA-256 of the identifier under this application's key, as 64
    // lower-case hexadecimal digits.
    static QString hostIDForMachineIdentifier(const QString& machineIdentifier);

    // This machine's host identifier, made once per process from
    // machineIdentifier() (from the host name when the system offers no
    // identifier at all).
    static QString hostID();
};
