/*
 * Looks up the passwd entry of the process's real user and derives the login and full name from
 * it, anew at each call.
 */
#include "platform/contacts/ZRUserAccount.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

struct AccountNames {
    QString login;
    QString gecos;
};

AccountNames accountNames()
{
    passwd entry{};
    passwd* found = nullptr;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1, hence the fallback size.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    // The entry's strings lie in the local buffer, so they are copied into QStrings before it
    // goes.
    return {QFile::decodeName(found->pw_name ? found->pw_name : ""),
        QString::fromUtf8(found->pw_gecos ? found->pw_gecos : "")};
}

} // namespace

namespace zr::account {

QString fullNameFromGecos(const QString& gecos, const QString& login)
{
    // With the login lee, "Pat &,Room 2" gives "Pat Lee".
    QString full = gecos.section(QLatin1Char(','), 0, 0).trimmed();
    if (full.contains(QLatin1Char('&')))
        full.replace(QLatin1Char('&'), login.left(1).toUpper() + login.mid(1));
    return full;
}

QString fullUserName()
{
    const AccountNames names = accountNames();
    return fullNameFromGecos(names.gecos, names.login);
}

QString userName()
{
    return accountNames().login;
}

} // namespace zr::account
