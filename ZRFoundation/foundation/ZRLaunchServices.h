#pragma once

#include <QUrl>

// Questions about items that the desktop answers on other systems.
class ZRLaunchServices {
public:
    // True when the item at the file URL is a package: a folder that is shown
    // and handled as one document. Linux has no package flag, so a folder
    // counts as one when its extension (any case) is a package extension:
    // "tomely3" (a library folder), "app", "bundle", "framework", "plugin",
    // "rtfd", "pages", "numbers" or "key". Links are followed.
    static bool isPackageAtURL(const QUrl& fileURL);
};
