/*
 * Looks up the desktop's handler of "mailto:" addresses and runs programs without a shell. The
 * lookup goes from the launch services' default address to the application found there, whose id
 * and path are passed on to have its desktop entry read. A lookup step that finds nothing ends the
 * search with the fields filled so far, so callers must expect empty ones. Running a program is
 * independent of the lookup and reports failure in its result.
 */
#include "ZRFoundation/services/mail/ZRMailClientApplication.h"

#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace zr::mail {

namespace {

constexpr qint64 maximumProgramOutput = 64 * 1024;

} // namespace

ZRMailClientApplication readMailClientEntry(const QString& desktopId, const QString& entryPath)
{
    ZRMailClientApplication application;
    application.desktopId = desktopId;
    application.entryPath = entryPath;
    const auto values = entryPath.isEmpty() ? std::nullopt : ZRLaunchServices::desktopEntryValues(entryPath);
    // Id and path stay set when the entry can't be read, so the client can still be recognised by
    // its id.
    if (!values)
        return application;
    application.iconName = values->value(QStringLiteral("Icon"));
    const QString program = ZRLaunchServices::programOfExecValue(values->value(QStringLiteral("Exec")));
    if (program.isEmpty())
        return application;
    if (QFileInfo(program).isAbsolute()) {
        application.executable = program;
    } else {
        // A bare "thunderbird" becomes, say, "/usr/bin/thunderbird"; when the PATH lacks it, the
        // bare name is kept.
        const QString found = QStandardPaths::findExecutable(program);
        application.executable = found.isEmpty() ? program : found;
    }
    return application;
}

ZRMailClientApplication defaultMailClientApplication()
{
    // The desktop's default for "mailto:", read from the same association
    // files and desktop entries `xdg-mime query default` reads.
    const QUrl client = ZRLaunchServices::defaultEmailClient();
    if (client.isEmpty())
        return {};
    const std::optional<ZRDesktopApplication> application = ZRLaunchServices::applicationAtURL(client);
    if (!application)
        return {};
    return readMailClientEntry(application->desktopId, application->path);
}

ZRProgramResult runProgram(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    ZRProgramResult result;
    // On the heap because it may have to outlive this call: destroying a QProcess kills a program
    // that is still running.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // A program that reads its input gets end of file at once instead of waiting for text until
    // the timeout.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(5000)) {
        result.errorNumber = -1;
        result.errorMessage = process->errorString();
        delete process;
        return result;
    }
    result.started = true;
    if (!process->waitForFinished(static_cast<int>(timeout.count()))) {
        // Still running: it owns the message now. The object goes once the
        // program ends; without an event loop it stays for the process.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        ZRLogInfo(QStringLiteral("%1 goes on running in the background").arg(program));
        return result;
    }
    if (process->exitStatus() != QProcess::NormalExit) {
        result.errorNumber = -1;
        result.errorMessage = QStringLiteral("%1 crashed").arg(QFileInfo(program).fileName());
    } else {
        // The exit code means something only after a normal exit, hence the test before: a program
        // ending with 3 gives error number 3.
        result.errorNumber = process->exitCode();
        result.errorMessage = QString::fromUtf8(process->readAllStandardError().left(maximumProgramOutput)).trimmed();
    }
    delete process;
    return result;
}

} // namespace zr::mail
