#pragma once

#include "ZRFoundation/foundation/ZRAppServices.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ZRAppHandler;

// What the citation window's lists read of the desktop and the library
// besides the handler. Unset parts ask the desktop and the default library
// store coordinator; tests set their own.
struct ZRListEnvironment {
    // The Alt key held at this moment.
    std::function<bool()> optionKeyDown;
    // The desktop-entry identifier of the default file manager, without
    // ".desktop" ("org.gnome.Nautilus"); empty when none is set.
    std::function<QString()> fileManagerIdentifier;
    // The identifier of the host library application.
    std::function<QString()> hostIdentifier;
    std::function<bool(const QString& key)> libraryMetadataBool;
    std::function<qint64(const QString& key)> libraryMetadataInteger;

    bool isOptionKeyDown() const;
    QString defaultFileManager() const;
    QString host() const;
    bool metadataBool(const QString& key) const;
    qint64 metadataInteger(const QString& key) const;

    // Whether the application is the default file manager (which the lists
    // treat as the desktop's file browser) or the host itself.
    bool isFileManager(const ZRApplicationInfo& app) const;
    bool isHost(const ZRApplicationInfo& app) const;
};

// The English text of the companion's string table for the key, its
// placeholders ("%@", "%ld", "%lu") filled with the arguments in order.
QString ZRQuotivaListText(const char* english, const QStringList& arguments = {});

// "this document", or the manuscript's title between double quotes with
// `prefix` before it (`document ` for the window's status), a title of 24
// characters or more cut to 20 and "...".
QString ZRQuotivaDocumentName(const QString& title, const QString& prefix);

// The handler's class name, and whether it is exactly or a kind of a class
// known only by its name (handler classes of one application share their
// class name's prefix, "ZRPG" for the Pages handlers).
QString ZRHandlerClassName(const ZRAppHandler& handler);
bool ZRHandlerIsKindOfPagesHandler(const ZRAppHandler& handler);

// The application path a row shows for the handler's application; empty
// without one.
QString ZRHandlerApplicationPath(const ZRAppHandler& handler);
