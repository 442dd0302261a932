#pragma once

#include "ZRFoundation/manuscripts/handlers/word/ZRMWHandler.h"

// The Word handlers of particular Word versions, told apart by the
// application's bundle path (2004) or the build version's prefix. A Word no
// version class matches is served by ZRMWHandler itself, which the citation
// window treats as an unsupported version.

// Word 2004 names its document by folder path and file name: the URL is the
// colon path "path:name".
class ZRMW2004Handler : public ZRMWHandler {
public:
    static inline const QString bundlePath = QStringLiteral("/Applications/Microsoft Office 2004/Microsoft Word");
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
    QUrl manuscriptURL() const override;
};

// The same Word 2004 installed as an application folder.
class ZRMW2004AlternativeHandler : public ZRMW2004Handler {
public:
    static inline const QString bundlePath = QStringLiteral("/Applications/Microsoft Office 2004/Microsoft Word.app");
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
};

class ZRMW2008Handler : public ZRMWHandler {
public:
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
};

// Word 2011 may need visible text pasted another way; the user default
// decides, read once when the handler is made.
class ZRMW2011Handler : public ZRMWHandler {
public:
    static inline const QString workAroundDefaultsKey =
        QStringLiteral("ZRMW2011HandlerWorksAroundStlyedTextInsertion");
    ZRMW2011Handler();
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
};

class ZRMW2016Handler : public ZRMWHandler {
public:
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
};

class ZRMW2016_Handler : public ZRMW2016Handler {
public:
    static ZRAppHandlerClass handlerClass();
    ZRAppHandlerClass appHandlerClass() const override { return handlerClass(); }
};
