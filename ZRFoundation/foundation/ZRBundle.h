#pragma once

#include <QString>

#include <memory>

// The identity of the running program and the folder its resources live in.
// Identifiers are set by the program at start (the library application keeps
// the default, the companion sets its own, tests may set one ending ".test").
class ZRBundle {
public:
    ZRBundle(QString resourcePath, QString identifier, QString version);

    // The running program: the identifier from setMainBundleIdentifier() (by
    // default "com.halvorsek.tomely3") and the resources folder of
    // locateResourcesFolder().
    static std::shared_ptr<const ZRBundle> mainBundle();
    static void setMainBundleIdentifier(const QString& identifier);

    // The host library application: the main bundle when its identifier begins
    // with "com.halvorsek.tomely". For another program (the companion) the host
    // is the installation it runs from: its resources folder under the host's
    // identifier, when that folder exists; otherwise null, with the log line
    // "Could not find Tomely3.app bundle at path %@". Made once for each main
    // identifier.
    static std::shared_ptr<const ZRBundle> appBundle();

    // The framework's resources (SQL scripts under "Data", styles, tables...),
    // found once.
    static std::shared_ptr<const ZRBundle> resourcesBundle();

    // Where the resources folder is, decided at each call: the environment
    // variable TOMELY_RESOURCES_DIR when set; else "../share/tomely/resources"
    // beside the running executable when that folder exists; else the source
    // tree's resources folder the build was made from.
    static QString locateResourcesFolder();

    const QString& resourcePath() const { return m_resourcePath; }
    const QString& bundleIdentifier() const { return m_identifier; }
    // The program's version, the counterpart of "CFBundleVersion".
    const QString& bundleVersionString() const { return m_version; }

    // True when the identifier ends with ".test".
    bool isTestContainer() const;
    // True when the lower-cased identifier begins with "com.halvorsek.quotiva".
    bool isQuotivaBundle() const;

    // The path of the resource "name.type" (just "name" when `type` is empty)
    // in the resources folder or in its `subfolder`; a null string when there
    // is no such file.
    QString pathForResource(const QString& name, const QString& type, const QString& subfolder = {}) const;

private:
    QString m_resourcePath;
    QString m_identifier;
    QString m_version;
};

inline const QString ZRTomelyBundleIdentifier = QStringLiteral("com.halvorsek.tomely3");
inline const QString ZRQuotivaBundleIdentifier = QStringLiteral("com.halvorsek.quotiva");
