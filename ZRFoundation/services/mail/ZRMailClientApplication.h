#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace zr::mail {

// The desktop's handler of "mailto:" addresses, as the desktop entry that
// `xdg-mime query default x-scheme-handler/mailto` names.
struct ZRMailClientApplication {
    QString desktopId;     // "thunderbird.desktop"; empty when nothing handles mailto
    QString entryPath;     // the desktop entry file; empty when it cannot be found
    QString executable;    // the program its Exec line starts, absolute when on the PATH
    QString iconName;      // its Icon value: a theme icon name or an absolute path
};

// The launch services' default for "mailto:" (the association files and
// desktop entries of the XDG folders, as xdg-mime reads them) and the entry
// it names. Entries over 64 KiB are not read.
ZRMailClientApplication defaultMailClientApplication();

// The desktop entry's Exec program and Icon, read from the file.
ZRMailClientApplication readMailClientEntry(const QString& desktopId, const QString& entryPath);

// What a program run without a shell ended with. `errorNumber` is the exit
// status (0 success; -1 when it could not start or crashed), `errorMessage`
// the text it wrote on its error output (or why it did not run).
struct ZRProgramResult {
    bool started = false;
    int errorNumber = 0;
    QString errorMessage;
};

// Runs the program with the argument list, no shell in between, and waits at
// most `timeout` for it to end. A program still running then is left to run
// on (a mail client started in the foreground) and counts as a success.
ZRProgramResult runProgram(const QString& program, const QStringList& arguments,
    std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace zr::mail
