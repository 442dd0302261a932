#include "ZRFoundation/manuscripts/handlers/generic/ZRGenericAppHandler.h"

#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QFile>

#include <mutex>

namespace {

// A support table is a short list of applications; a bigger file is no table.
constexpr qint64 maximumSupportTableSize = 1 << 20;

struct SupportTable {
    std::mutex mutex;
    bool read = false;
    QString file;
    std::optional<QVariantMap> table;
};

SupportTable& supportTable()
{
    static SupportTable shared;
    return shared;
}

std::optional<QVariantMap> readSupportTable(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (file.size() > maximumSupportTableSize || !file.open(QIODevice::ReadOnly)) {
        ZRLogError(QStringLiteral("Could not read the application support table %1").arg(path));
        return std::nullopt;
    }
    const QVariant value = ZRPropertyList::read(file.read(maximumSupportTableSize));
    if (value.typeId() != QMetaType::QVariantMap) {
        ZRLogError(QStringLiteral("The application support table %1 is no dictionary").arg(path));
        return std::nullopt;
    }
    return value.toMap();
}

} // namespace

ZRAppHandlerClass ZRGenericAppHandler::handlerClass()
{
    return {QStringLiteral("ZRGenericAppHandler"), QStringLiteral(""), {}, {}, {},
            [] { return std::make_shared<ZRGenericAppHandler>(); }};
}

std::optional<ZRApplicationInfo> ZRGenericAppHandler::appDictionary() const
{
    return appServices()->frontWindowApp();
}

std::optional<QVariantMap> ZRGenericAppHandler::appSupportInformation()
{
    SupportTable& shared = supportTable();
    const std::lock_guard lock(shared.mutex);
    if (!shared.read) {
        const QString path = !shared.file.isEmpty()
            ? shared.file
            : ZRBundle::mainBundle()->pathForResource(QStringLiteral("AppSupportInformation"), QStringLiteral("plist"));
        shared.table = readSupportTable(path);
        shared.read = true;
    }
    return shared.table;
}

void ZRGenericAppHandler::setAppSupportInformationFile(const QString& path)
{
    SupportTable& shared = supportTable();
    const std::lock_guard lock(shared.mutex);
    shared.file = path;
    shared.read = false;
    shared.table.reset();
}

bool ZRGenericAppHandler::listedFor(const char* capabilityName) const
{
    const auto table = appSupportInformation();
    if (!table)
        return false;
    const QVariant listed = table->value(zr::stringByMakingSentenceCase(QString::fromLatin1(capabilityName)));
    if (listed.typeId() != QMetaType::QVariantList)
        return false;
    const auto app = appDictionary();
    if (!app)
        return false;
    // An application is named by its desktop entry, or by the identifier
    // the handlers match it by (its alias, else its executable's name).
    const QStringList names{app->desktopEntryIdentifier, app->bundleIdentifier, matchingIdentifier(*app)};
    for (const QVariant& entry : listed.toList()) {
        const QString name = entry.toString();
        if (!name.isEmpty() && names.contains(name))
            return true;
    }
    return false;
}

bool ZRGenericAppHandler::supportsFormattingOfManuscript() const
{
    return listedFor(__func__);
}

bool ZRGenericAppHandler::supportsQueryOfManuscriptInfo() const
{
    return supportsFormattingOfManuscript() || listedFor(__func__);
}

bool ZRGenericAppHandler::supportsInsertionOfCitations() const
{
    return supportsQueryOfManuscriptInfo() || listedFor(__func__);
}

bool ZRGenericAppHandler::supportsInsertionOfFormattedReferences() const
{
    return supportsInsertionOfCitations() || listedFor(__func__);
}
