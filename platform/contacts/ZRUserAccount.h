#pragma once

#include <QString>

// The account the process runs under.
namespace zr::account {

// The full name from the account's GECOS field (its first comma-separated
// part, "&" standing for the capitalised login name); empty when unset.
QString fullUserName();
// The full name a GECOS field gives for a login name.
QString fullNameFromGecos(const QString& gecos, const QString& login);
// The login name; empty when the account is unknown.
QString userName();

} // namespace zr::account
