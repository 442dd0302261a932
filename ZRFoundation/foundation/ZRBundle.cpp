/*
 * Hands out shared, immutable bundle objects and resolves resource files inside their folders. One
 * registry, guarded by a mutex, caches the main, host and resources bundles, which are built on
 * first request. Setting the main identifier drops the cached main and host bundles, while
 * pointers already handed out stay valid and keep the old identifier. Programs therefore set it
 * before asking for a bundle.
 */
#include "ZRFoundation/foundation/ZRBundle.h"

#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <mutex>

namespace {

const QString resourcesBundleIdentifier = QStringLiteral("com.halvorsek.ZRFoundation");

QString programVersion()
{
    return QStringLiteral(TOMELY_VERSION);
}

struct BundleRegistry {
    std::mutex lock;
    QString mainIdentifier = ZRTomelyBundleIdentifier;
    std::shared_ptr<const ZRBundle> main;
    std::shared_ptr<const ZRBundle> app;
    bool appLookedUp = false;
    std::shared_ptr<const ZRBundle> resources;
};

BundleRegistry& registry()
{
    static BundleRegistry instance;
    return instance;
}

// The caller must hold the registry's lock. appBundle() needs the main bundle while it holds that
// lock, and calling mainBundle() there would lock the non-recursive mutex a second time.
std::shared_ptr<const ZRBundle> mainBundleLocked(BundleRegistry& bundles)
{
    if (!bundles.main)
        bundles.main = std::make_shared<const ZRBundle>(
            ZRBundle::locateResourcesFolder(), bundles.mainIdentifier, programVersion());
    return bundles.main;
}

} // namespace

ZRBundle::ZRBundle(QString resourcePath, QString identifier, QString version)
    : m_resourcePath(std::move(resourcePath))
    , m_identifier(std::move(identifier))
    , m_version(std::move(version))
{ }

std::shared_ptr<const ZRBundle> ZRBundle::mainBundle()
{
    BundleRegistry& bundles = registry();
    const std::lock_guard<std::mutex> guard(bundles.lock);
    return mainBundleLocked(bundles);
}

void ZRBundle::setMainBundleIdentifier(const QString& identifier)
{
    BundleRegistry& bundles = registry();
    const std::lock_guard<std::mutex> guard(bundles.lock);
    bundles.mainIdentifier = identifier;
    // Both of these depend on the main identifier. The resources bundle has a fixed identifier, so
    // it stays cached.
    bundles.main.reset();
    bundles.app.reset();
    bundles.appLookedUp = false;
}

std::shared_ptr<const ZRBundle> ZRBundle::appBundle()
{
    BundleRegistry& bundles = registry();
    const std::lock_guard<std::mutex> guard(bundles.lock);
    if (bundles.appLookedUp)
        return bundles.app;
    // Set before the search so that a null result is remembered too, and a missing folder is
    // logged once rather than at every call.
    bundles.appLookedUp = true;
    const std::shared_ptr<const ZRBundle> main = mainBundleLocked(bundles);
    if (main->bundleIdentifier().startsWith(QLatin1String("com.halvorsek.tomely"))) {
        bundles.app = main;
    } else if (QFileInfo(main->resourcePath()).isDir()) {
        bundles.app
            = std::make_shared<const ZRBundle>(main->resourcePath(), ZRTomelyBundleIdentifier, programVersion());
    } else {
        ZRLogError(QStringLiteral("Could not find Tomely3.app bundle at path %1").arg(main->resourcePath()));
    }
    return bundles.app;
}

std::shared_ptr<const ZRBundle> ZRBundle::resourcesBundle()
{
    BundleRegistry& bundles = registry();
    const std::lock_guard<std::mutex> guard(bundles.lock);
    if (!bundles.resources)
        bundles.resources
            = std::make_shared<const ZRBundle>(locateResourcesFolder(), resourcesBundleIdentifier, programVersion());
    return bundles.resources;
}

QString ZRBundle::locateResourcesFolder()
{
    // The override wins even when its folder does not exist; pathForResource() then finds nothing
    // there and returns null strings.
    const QString overridden = QString::fromLocal8Bit(qgetenv("TOMELY_RESOURCES_DIR"));
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    // The canonical path follows symbolic links, so a linked program is located by its real file:
    // "/opt/t/bin/app" gives "/opt/t/share/tomely/resources".
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!executable.isEmpty()) {
        const QString installed
            = QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../share/tomely/resources"));
        if (QFileInfo(installed).isDir())
            return installed;
    }
    return QStringLiteral(TOMELY_RESOURCES_DIR);
}

bool ZRBundle::isTestContainer() const
{
    return m_identifier.endsWith(QLatin1String(".test"));
}

bool ZRBundle::isQuotivaBundle() const
{
    return m_identifier.toLower().startsWith(ZRQuotivaBundleIdentifier);
}

QString ZRBundle::pathForResource(const QString& name, const QString& type, const QString& subfolder) const
{
    if (name.isEmpty())
        return {};
    QString fileName = name;
    // The type may come with or without its dot: "sql" and ".sql" both turn "name" into
    // "name.sql".
    if (!type.isEmpty())
        fileName += type.startsWith(QLatin1Char('.')) ? type : QLatin1Char('.') + type;
    QDir folder(m_resourcePath);
    // cd() fails for a subfolder that does not exist, so the search never falls back to the top
    // folder.
    if (!subfolder.isEmpty() && !folder.cd(subfolder))
        return {};
    const QString path = folder.filePath(fileName);
    return QFileInfo(path).isFile() ? path : QString();
}
