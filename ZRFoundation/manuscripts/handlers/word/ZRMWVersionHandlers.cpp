/*
 * Describes each Word version as a record holding a name, the bundle identifier shared with
 * ZRMWHandler, a bundle path or a build prefix, and a factory for the handler. The static
 * handlerClass functions fill these records through one helper. Behaviour differs in two places:
 * the 2004 handler builds its manuscript URL from the model's path and name, and the 2011 handler
 * sets its insertion workaround on construction.
 */
#include "ZRFoundation/manuscripts/handlers/word/ZRMWVersionHandlers.h"

#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"

namespace {

ZRAppHandlerClass wordClass(const QString& name, const QString& path, const QString& buildPrefix,
                            std::function<std::shared_ptr<ZRAppHandler>()> make)
{
    return {name, ZRMWHandler::handlerClass().appBundleIdentifier, path, buildPrefix, {}, std::move(make)};
}

} // namespace

ZRAppHandlerClass ZRMW2004Handler::handlerClass()
{
    return wordClass(QStringLiteral("ZRMW2004Handler"), bundlePath, {},
                     [] { return std::make_shared<ZRMW2004Handler>(); });
}

QUrl ZRMW2004Handler::manuscriptURL() const
{
    const auto model = documentModel();
    if (!model)
        return {};
    const QVariant path = model->documentPath();
    const QVariant name = model->documentName();
    // Both values come as variants, so anything but two strings gives an empty URL instead of a
    // half-built path.
    if (path.typeId() != QMetaType::QString || name.typeId() != QMetaType::QString)
        return {};
    // A path "Disk:Papers" and a name "Thesis" give "Disk:Papers:Thesis". Only ":%1" goes through
    // arg(), so a percent sign in the path stays as it is.
    return fileURLOfColonPath(path.toString() + QStringLiteral(":%1").arg(name.toString()));
}

ZRAppHandlerClass ZRMW2004AlternativeHandler::handlerClass()
{
    return wordClass(QStringLiteral("ZRMW2004AlternativeHandler"), bundlePath, {},
                     [] { return std::make_shared<ZRMW2004AlternativeHandler>(); });
}

ZRAppHandlerClass ZRMW2008Handler::handlerClass()
{
    return wordClass(QStringLiteral("ZRMW2008Handler"), {}, QStringLiteral("12."),
                     [] { return std::make_shared<ZRMW2008Handler>(); });
}

ZRMW2011Handler::ZRMW2011Handler()
{
    const bool worksAround = ZRUserDefaults::standardUserDefaults()->boolForKey(workAroundDefaultsKey);
    // Set for false as well as true, so the default decides in both cases.
    setWorksAroundStyledTextInsertion(worksAround);
    if (worksAround)
        ZRLogInfo(QStringLiteral("Working around issue with styled text insertion in MS Word 2011"));
}

ZRAppHandlerClass ZRMW2011Handler::handlerClass()
{
    return wordClass(QStringLiteral("ZRMW2011Handler"), {}, QStringLiteral("14."),
                     [] { return std::make_shared<ZRMW2011Handler>(); });
}

ZRAppHandlerClass ZRMW2016Handler::handlerClass()
{
    return wordClass(QStringLiteral("ZRMW2016Handler"), {}, QStringLiteral("15."),
                     [] { return std::make_shared<ZRMW2016Handler>(); });
}

ZRAppHandlerClass ZRMW2016_Handler::handlerClass()
{
    return wordClass(QStringLiteral("ZRMW2016_Handler"), {}, QStringLiteral("16."),
                     [] { return std::make_shared<ZRMW2016_Handler>(); });
}
