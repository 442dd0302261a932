#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "platform/core/ZRError.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRLibraryMetadataStore;
class ZRPublicationProtocol;
class ZRPublicationStyle;

inline const QString ZRUpdateControllerDidUpdateStylesNotification
    = QStringLiteral("ZR_UpdateController_DidUpdateStyles_Notification");
inline const QString ZRTomelyDidChangePublicationStylesNotification
    = QStringLiteral("ZR_Tomely_DidChangePublicationStyles_Notification");
// Library metadata: the default style's identifier, and the version of the
// style set the last full refresh loaded.
inline const QString ZRDefaultPublicationStyleKey = QStringLiteral("default_publication_style");
inline const QString ZRVersionLoadedStylesKey = QStringLiteral("version_loaded_styles");
// The identifier of the built-in APA style (its info/id).
inline const QString ZRAPAStyleIdentifier = QStringLiteral("http://www.zotero.org/styles/apa");
// Where the identifiers of the user's copies of styles live.
inline const QString ZRDuplicatedStyleIdentifierPrefix = QStringLiteral("http://www.halvorsek.com/csl-styles/");

// The style library: the entity controller of the style records, keeping the
// table in step with the style files (built-in, library and the user's own),
// answering look-ups, keeping the library's default style, adding a file the
// user chooses and making dependent copies of styles.
class ZRPublicationStylesController : public ZRManagedObjectsController {
public:
    using StyleList = QList<std::shared_ptr<ZRPublicationStyle>>;

    static inline const QString controllerClassName = QStringLiteral("ZRPublicationStylesController");

    // The folders the library manager gives the styles (none is made here).
    struct Locations {
        // The local library root + "Styles": "Manifest.json",
        // "Acknowledgements.rtf", "Default", "Additional" and "Locales".
        QString libraryStyles;
        QString libraryDefault;
        QString libraryAdditional;
        QString libraryLocales;
        // The shared library folder + "Styles": the user's styles.
        QString custom;
        // Whose permissions new custom folders take.
        QString localRoot;
        QString sharedFolder;
    };

    // The controller of the shared style database.
    static std::shared_ptr<ZRPublicationStylesController> sharedPublicationStylesController();

    ZRPublicationStylesController(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);
    ~ZRPublicationStylesController() override;

    QString className() const override { return controllerClassName; }
    // The base's, and a refresh whenever the style updater announces new styles.
    void registerForNotifications() override;

    // --- Where things are (the library manager's folders unless set)

    Locations locations() const;
    void setLocations(std::optional<Locations> locations);
    // The library settings; the default library store unless set.
    std::shared_ptr<ZRLibraryMetadataStore> metadataStore() const;
    void setMetadataStore(std::shared_ptr<ZRLibraryMetadataStore> store);

    QString bundledStylesManifestPath() const;
    QString libraryStylesManifestPath() const;
    qint64 bundledStylesVersion() const;
    qint64 libraryStylesVersion() const;
    qint64 loadedStylesVersion() const;

    // --- Look-ups

    // The first record of the identifier; null for none.
    std::shared_ptr<ZRPublicationStyle> publicationStyleForIdentifier(const QString& identifier);
    StyleList allStyles();
    // The short list: the flagged styles by title.
    StyleList defaultStyles();
    // The style the library's setting names; else the built-in APA style,
    // which then becomes the setting (removed when there is no APA either).
    std::shared_ptr<ZRPublicationStyle> defaultPublicationStyle();
    // Stores its identifier as the setting (none removes it) and puts it on
    // the short list.
    void setDefaultPublicationStyle(const std::shared_ptr<ZRPublicationStyle>& style);

    // --- Records and files

    // A new record owned by the caller: temporary, or saved and registered.
    std::shared_ptr<ZRPublicationStyle> newPublicationStyleWithPublication(
        const std::shared_ptr<ZRPublicationProtocol>& publication, bool temporary);
    // The stored record of the file's identifier when it has the same file
    // name, else a temporary record filled from the file; null with an error
    // for a file without identifier or one whose identifier another file has.
    std::shared_ptr<ZRPublicationStyle> temporaryOrExistingPublicationStyleFromPath(
        const QString& path, ZRError* error = nullptr);
    // Stores a record for each style file below the folder not yet stored
    // (flagged as asked), all in one transaction. YES when one was stored.
    bool loadStylesFromDirectory(const QString& folder, bool addToDefaultStylesIfNew);
    bool loadBuiltinStyles();
    bool loadLibraryStyles();
    bool loadUserStyles();

    // Starts a refresh on a background queue (one at a time; none while
    // paused).
    void refreshStyles();
    // The refresh itself, on the calling thread; NO when another one runs or
    // the controller is paused.
    bool performRefresh();

    // Copies a CSL file into the custom folder and stores its record.
    bool loadStyleFromCSLFileAtPath(const QString& path, ZRError* error = nullptr);
    // The user's dependent copy of the style under a new title (the existing
    // one of that title when there is one); null when it cannot be made.
    std::shared_ptr<ZRPublicationStyle> duplicateStyle(
        const std::shared_ptr<ZRPublicationStyle>& style, const QString& title);

    // --- Pausing (the library manager moves the library folder meanwhile)

    void pause();
    // Lifts one pause 2 seconds later on the main queue; the controller runs
    // again once every pause has been lifted.
    void resume();
    bool isPaused() const { return m_pauses.load() > 0; }
    bool didRefreshStyles() const { return m_didRefreshStyles.load(); }

private:
    bool loadStylesFromFiles(const QStringList& paths, bool addToDefaultStylesIfNew);
    StyleList stylesFor(const ObjectList& objects) const;
    bool removeDuplicateIdentifiers();
    void removeStylesWithoutFiles();
    // Makes the folder (and its parents) with the permissions of `model`.
    static bool createFolder(const QString& folder, const QString& model);

    mutable std::mutex m_settingsLock;
    std::optional<Locations> m_locations;
    std::shared_ptr<ZRLibraryMetadataStore> m_metadataStore;
    std::atomic<bool> m_refreshingStyles = false;
    std::atomic<bool> m_didRefreshStyles = false;
    std::atomic<int> m_pauses = 0;
    ZRNotificationCenter::Token m_updateObservation{};
};
