/*
 * Runs citeproc-js as a separate Node.js process and brings its answer back as a ReferenceResult.
 * The request travels as a JSON file in a temporary folder, whose path is the script's only
 * argument, and the answer comes back as one JSON object on standard output. Failures of the
 * check, the files, the process or the parsing end in an empty result with a reason.
 */
#include "tools/csl-compare/CSLReference.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace csl::compare {

namespace {

// The path is fixed when the program is built, so the script and its node_modules are looked for
// in that source tree, wherever the program itself is run from.
QString toolFolder()
{
    return QStringLiteral(TOMELY_SOURCE_DIR "/tools/csl-compare");
}

// Rendering 10,000 items twice takes citeproc-js a few minutes at most.
constexpr int referenceTimeoutMilliseconds = 30 * 60 * 1000;

} // namespace

QString installedLocalesFolder()
{
    return QStringLiteral("/usr/share/citation-style-language/locales");
}

// Looks only for the program on the search path and for the package's own description file;
// nothing is started, so it is cheap to call.
std::optional<QString> referenceUnavailable()
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        return QStringLiteral("Node.js (the program \"node\") is not installed");
    if (!QFileInfo::exists(QDir(toolFolder()).filePath(QStringLiteral("node_modules/citeproc/package.json"))))
        return QStringLiteral("the npm package citeproc is not installed: run \"npm ci\" in %1").arg(toolFolder());
    return std::nullopt;
}

std::optional<ReferenceResult> runReference(const ReferenceRequest& request, QString* error)
{
    // The caller may pass a null error when it does not need the reason.
    auto failed = [error](const QString& reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (const std::optional<QString> reason = referenceUnavailable())
        return failed(*reason);
    // Lives until the function returns, so the request file is there for as long as Node.js runs
    // and goes away on every way out.
    QTemporaryDir folder;
    if (!folder.isValid())
        return failed(QStringLiteral("no temporary folder: %1").arg(folder.errorString()));
    const QJsonObject requestObject{{"style", request.stylePath}, {"locales", installedLocalesFolder()},
        {"items", request.itemsPath}, {"bibliography", request.bibliography},
        {"citations", request.citations ? QStringLiteral("each") : QString()}, {"repeat", request.repeat}};
    const QString requestPath = folder.filePath(QStringLiteral("request.json"));
    QFile requestFile(requestPath);
    if (!requestFile.open(QIODevice::WriteOnly) || requestFile.write(QJsonDocument(requestObject).toJson()) < 0)
        return failed(QStringLiteral("cannot write %1").arg(requestPath));
    // Closing writes out what is still buffered; without it the script could read a cut-off
    // request.
    requestFile.close();

    QProcess node;
    node.setProgram(QStandardPaths::findExecutable(QStringLiteral("node")));
    node.setArguments({QDir(toolFolder()).filePath(QStringLiteral("reference.js")), requestPath});
    node.start();
    // Also false when the program could not be started, which the error string tells apart from a
    // timeout. Output is collected during the wait, so a long bibliography does not block the
    // script on a full pipe.
    if (!node.waitForFinished(referenceTimeoutMilliseconds)) {
        node.kill();
        node.waitForFinished();
        return failed(QStringLiteral("the reference did not finish: %1").arg(node.errorString()));
    }
    // The exit code means something only after a normal exit, so a crash is tested first. What the
    // script wrote to standard error becomes the reason.
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        return failed(QString::fromUtf8(node.readAllStandardError()).trimmed());

    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(node.readAllStandardOutput(), &parseError);
    if (!answer.isObject())
        return failed(QStringLiteral("the reference answered no JSON object: %1").arg(parseError.errorString()));
    // Only an answer that is not an object counts as a failure; a missing key leaves an empty
    // text, an empty list or 0.
    const QJsonObject object = answer.object();
    ReferenceResult result;
    result.bibliography = object.value("bibliography").toString();
    for (const QJsonValue& id : object.value("entryIds").toArray())
        result.entryIds.append(id.toString());
    for (const QJsonValue& citation : object.value("citations").toArray())
        result.citations.append(citation.toString());
    result.milliseconds = object.value("milliseconds").toDouble();
    result.peakMegabytes = object.value("peakKilobytes").toDouble() / 1024.0;
    result.version = object.value("version").toString();
    return result;
}

} // namespace csl::compare
