#include "ZRFoundation/manuscripts/handlers/editors/ZREditorHandlers.h"

#include "platform/core/ZRLog.h"
#include "platform/keyboard/ZRKeyboard.h"
#include "platform/operations/ZRClock.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "platform/scripting/ZRScriptingBridge.h"
#include "platform/x11/ZRX11Windows.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace {

using Kind = ZRScriptValue::Kind;

// Manuscripts' window controllers and their editor view controller.
const QString mainWindowControllersProperty = QStringLiteral("MWCs");
const QString editorViewControllerProperty = QStringLiteral("EdVC");

// The time Emacs is given to yank the pasteboard before it is put back.
constexpr auto emacsYankWait = std::chrono::milliseconds(500);

template <typename Handler>
ZRAppHandlerClass editorClass(const char* name, const QString& identifier, const QString& releasePrefix = {})
{
    return {QString::fromLatin1(name), identifier, {}, {}, releasePrefix,
            [] { return std::make_shared<Handler>(); }};
}

// The served application when the bridge can address it; none otherwise.
std::optional<ZRScriptReference> addressableApplication(const ZRAppHandler& handler, ZRScriptingBridge& bridge)
{
    const auto app = handler.applicationScriptReference();
    if (!app || !bridge.canAddress(app->target()))
        return std::nullopt;
    return app;
}

// The documents whose property equals the value: a reference to the first,
// the null object for none, nothing when the count is no number.
std::optional<ZRScriptValue> documentWhose(ZRScriptingBridge& bridge, const ZRScriptReference& app,
                                           const QString& property, const ZRScriptValue& value)
{
    const ZRScriptReference selection = app.elements(zr::script::documentClass).whose(property, value);
    const std::optional<qint64> count = bridge.count(selection);
    if (!count)
        return std::nullopt;
    if (*count < 1)
        return ZRScriptValue::null();
    return ZRScriptValue::reference(selection.at(0));
}

QUrl existingFileURL(const QString& folder, const QString& name)
{
    QString path = QDir(folder).filePath(name);
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    path = QDir::cleanPath(path);
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

} // namespace

// --- Identities

ZRAppHandlerClass ZRPG5Handler::handlerClass()
{
    return editorClass<ZRPG5Handler>("ZRPG5Handler", QStringLiteral("com.apple.iWork.Pages"));
}

ZRAppHandlerClass ZRPG56Handler::handlerClass()
{
    return editorClass<ZRPG56Handler>("ZRPG56Handler", QStringLiteral("com.apple.iWork.Pages"), QStringLiteral("5.6"));
}

ZRAppHandlerClass ZRTEHandler::handlerClass()
{
    return editorClass<ZRTEHandler>("ZRTEHandler", QStringLiteral("com.apple.TextEdit"));
}

ZRAppHandlerClass ZRTMHandler::handlerClass()
{
    return editorClass<ZRTMHandler>("ZRTMHandler", QStringLiteral("com.macromates.textmate"));
}

ZRAppHandlerClass ZRTWHandler::handlerClass()
{
    return editorClass<ZRTWHandler>("ZRTWHandler", QStringLiteral("com.barebones.textwrangler"));
}

ZRAppHandlerClass ZRBBHandler::handlerClass()
{
    return editorClass<ZRBBHandler>("ZRBBHandler", QStringLiteral("com.barebones.bbedit"));
}

ZRAppHandlerClass ZRIAWHandler::handlerClass()
{
    return editorClass<ZRIAWHandler>("ZRIAWHandler", QStringLiteral("jp.informationarchitects.WriterForMacOSX"));
}

ZRAppHandlerClass ZRIAW3Handler::handlerClass()
{
    return editorClass<ZRIAW3Handler>("ZRIAW3Handler", QStringLiteral("pro.writer.mac"));
}

ZRAppHandlerClass ZRTXSHandler::handlerClass()
{
    return editorClass<ZRTXSHandler>("ZRTXSHandler", QStringLiteral("TeXShop"));
}

ZRAppHandlerClass ZRSEEHandler::handlerClass()
{
    return editorClass<ZRSEEHandler>("ZRSEEHandler", QStringLiteral("de.codingmonkeys.SubEthaEdit"));
}

ZRAppHandlerClass ZRWRHandler::handlerClass()
{
    return editorClass<ZRWRHandler>("ZRWRHandler", QStringLiteral("com.hogbaysoftware.WriteRoom.mac"));
}

ZRAppHandlerClass ZREMHandler::handlerClass()
{
    return editorClass<ZREMHandler>("ZREMHandler", QStringLiteral("org.gnu.Emacs"));
}

ZRAppHandlerClass ZRCOTHandler::handlerClass()
{
    return editorClass<ZRCOTHandler>("ZRCOTHandler", QStringLiteral("com.aynimac.CotEditor"));
}

ZRAppHandlerClass ZRMVHandler::handlerClass()
{
    return editorClass<ZRMVHandler>("ZRMVHandler", QStringLiteral("org.vim.MacVim"));
}

ZRAppHandlerClass ZRBWHandler::handlerClass()
{
    return editorClass<ZRBWHandler>("ZRBWHandler", QStringLiteral("com.metaclassy.byword"));
}

ZRAppHandlerClass ZRKYHandler::handlerClass()
{
    return editorClass<ZRKYHandler>("ZRKYHandler", QStringLiteral("com.apple.iWork.Keynote"));
}

ZRAppHandlerClass ZRPWHandler::handlerClass()
{
    return editorClass<ZRPWHandler>("ZRPWHandler", QStringLiteral("com.microsoft.Powerpoint"));
}

ZRAppHandlerClass MNAppHandler::handlerClass()
{
    return editorClass<MNAppHandler>("MNAppHandler", QStringLiteral("com.manuscripts.Manuscripts"));
}

ZRAppHandlerClass MNSAAppHandler::handlerClass()
{
    return editorClass<MNSAAppHandler>("MNSAAppHandler", QStringLiteral("com.manuscripts.Manuscripts-setapp"));
}

ZRAppHandlerClass MNMASAppHandler::handlerClass()
{
    return editorClass<MNMASAppHandler>("MNMASAppHandler", QStringLiteral("com.manuscripts.Manuscripts-mas"));
}

QList<ZRAppHandlerClass> zr::editors::handlerClasses()
{
    return {ZRPG5Handler::handlerClass(), ZRPG56Handler::handlerClass(), ZRTEHandler::handlerClass(),
            ZRTMHandler::handlerClass(), ZRTWHandler::handlerClass(), ZRBBHandler::handlerClass(),
            ZRIAWHandler::handlerClass(), ZRIAW3Handler::handlerClass(), ZRTXSHandler::handlerClass(),
            ZRSEEHandler::handlerClass(), ZRWRHandler::handlerClass(), ZREMHandler::handlerClass(),
            ZRCOTHandler::handlerClass(), ZRMVHandler::handlerClass(), ZRBWHandler::handlerClass(),
            ZRKYHandler::handlerClass(), ZRPWHandler::handlerClass(), MNAppHandler::handlerClass(),
            MNSAAppHandler::handlerClass(), MNMASAppHandler::handlerClass()};
}

// --- TextEdit

QString ZRTEHandler::homeFolder() const
{
    return m_home.isEmpty() ? QDir::homePath() : m_home;
}

void ZRTEHandler::setHomeFolder(const QString& path)
{
    m_home = path;
}

bool ZRTEHandler::supportsFormattingOfManuscript() const
{
    return manuscriptIsPlainText() || manuscriptIsRTF() || manuscriptIsRTFD();
}

QUrl ZRTEHandler::manuscriptURL() const
{
    const QUrl url = ZRAppHandler::manuscriptURL();
    if (!url.isLocalFile())
        return url;
    QString path = url.toLocalFile();
    const qsizetype segment = path.indexOf(containerSegment);
    if (segment < 0)
        return url;
    path.remove(segment, containerSegment.size());
    return QUrl::fromLocalFile(path);
}

std::optional<ZRScriptValue> ZRTEHandler::documentReferenceForURL(const QUrl& url) const
{
    ZRScriptingBridge& bridge = *desktop().bridge;
    const auto app = url.isLocalFile() ? addressableApplication(*this, bridge) : std::nullopt;
    if (!app)
        return std::nullopt;
    const QString path = url.toLocalFile();
    const auto found = documentWhose(bridge, *app, zr::script::pathProperty, ZRScriptValue::text(path));
    if (!found || !found->is(Kind::Null))
        return found;
    const QString home = QDir::cleanPath(homeFolder());
    if (!path.startsWith(home + u'/'))
        return ZRScriptValue::null();
    // TextEdit may report the file at its container path.
    const QString rest = path.mid(home.size() + 1);
    const QString contained = QDir(QDir(home).filePath(containerSegment)).filePath(rest);
    const auto second = documentWhose(bridge, *app, zr::script::pathProperty, ZRScriptValue::text(contained));
    return second && second->is(Kind::Reference) ? *second : ZRScriptValue::null();
}

// --- TextMate

bool ZRTMHandler::insertPlainText(const QString& text)
{
    return desktop()
        .bridge
        ->command(ZRScriptTarget::application(QStringLiteral("TextMate")), insertCommand, insertCommand,
                  ZRScriptValue::text(text))
        .has_value();
}

// --- TextWrangler and BBEdit

QUrl ZRTWHandler::manuscriptURL() const
{
    const auto app = applicationScriptReference();
    if (!app)
        return {};
    const auto file = desktop().bridge->get(app->element(zr::script::documentClass, 1).property(zr::script::fileProperty), Kind::Text);
    if (!file || file->toText().isEmpty())
        return {};
    return QUrl::fromLocalFile(file->toText());
}

// --- iA Writer

std::optional<ZRScriptValue> ZRIAWHandler::documentReferenceForURL(const QUrl& url) const
{
    ZRScriptingBridge& bridge = *desktop().bridge;
    const auto app = url.isLocalFile() ? addressableApplication(*this, bridge) : std::nullopt;
    if (!app)
        return std::nullopt;
    // A file reference is the file's URL, not its path text.
    return documentWhose(bridge, *app, zr::script::fileProperty, ZRScriptValue::text(url.toString(QUrl::FullyEncoded)));
}

// --- Emacs

bool ZREMHandler::insertPlainText(const QString& text)
{
    if (text.isEmpty())
        return false;
    const std::shared_ptr<ZRPasteboard> pasteboard = desktop().generalPasteboard;
    const ZRPasteboardRepresentation saved = pasteboard->savedRepresentation();
    // X programs like Emacs ask for the plain string (UTF8_STRING), which
    // the toolkit offers only for "text/plain".
    const QByteArray utf8 = text.toUtf8();
    pasteboard->setContents({{plainStringType, utf8}, {ZRPasteboard::plainTextType, utf8}});
    const auto app = appDictionary();
    // Debian marks its repacked sources "+1": "24.1+1" is Emacs 24.1.
    if (app && app->releaseVersion.section(u'+', 0, 0) == lateReadingVersion)
        return true;
    const bool pressed = pressKey(u'y', zr::keys::controlFlag);
    clock()->sleepFor(emacsYankWait);
    pasteboard->restoreWithRepresentation(saved);
    return pressed;
}

bool ZREMHandler::insertStyledText(const ZRMutableStyledString& text)
{
    return insertPlainText(text.string());
}

// --- MacVim

QUrl ZRMVHandler::fileURLOfWindowTitle(const QString& title)
{
    const qsizetype close = title.lastIndexOf(u')');
    if (close < 0)
        return {};
    const QString cut = title.left(close);
    ZRLogInfo(QStringLiteral("windowName = %1").arg(cut));
    for (qsizetype open = cut.indexOf(u'(', 1); open >= 1; open = cut.indexOf(u'(', open + 1)) {
        if (open == cut.size() - 1)
            return {};
        const QString folder = cut.mid(open + 1);
        if (const QUrl url = existingFileURL(folder, cut.left(open - 1)); !url.isEmpty())
            return url;
        // A changed file: " + " between the name and the parenthesis.
        if (open >= 4) {
            if (const QUrl url = existingFileURL(folder, cut.left(open - 3)); !url.isEmpty())
                return url;
        }
    }
    return {};
}

std::optional<QString> ZRMVHandler::windowTitleOfProcess(qint64 processIdentifier)
{
    const auto connection = zr::x11::Connection::open();
    if (!connection || processIdentifier <= 0)
        return std::nullopt;
    // The active window when it is the editor's, else its first.
    std::optional<zr::x11::Window> chosen;
    const auto active = zr::x11::activeWindow(*connection);
    if (active && zr::x11::declaredWindowPid(*connection, *active) == processIdentifier)
        chosen = active;
    if (!chosen) {
        for (const zr::x11::Window window : zr::x11::clientWindows(*connection, maximumClientWindows)) {
            if (zr::x11::declaredWindowPid(*connection, window) == processIdentifier) {
                chosen = window;
                break;
            }
        }
    }
    return chosen ? zr::x11::windowName(*connection, *chosen) : std::nullopt;
}

QUrl ZRMVHandler::manuscriptURLUsingApplescriptFileProperty() const
{
    const auto app = applicationScriptReference();
    if (!app)
        return {};
    ZRScriptingBridge& bridge = *desktop().bridge;
    // gvim answers no scripting: its window title is read from the display.
    const auto name = bridge.canAddress(app->target())
        ? bridge.get(app->element(zr::script::windowClass, 1).property(zr::script::nameProperty), Kind::Text)
        : [&]() -> std::optional<ZRScriptValue> {
              const auto title = windowTitleOfProcess(app->target().processIdentifier);
              return title ? std::optional(ZRScriptValue::text(*title)) : std::nullopt;
          }();
    if (!name)
        return {};
    ZRLogInfo(QStringLiteral("windowName = %1").arg(name->toText()));
    const QUrl url = fileURLOfWindowTitle(name->toText());
    ZRLogInfo(QStringLiteral("manuscriptURL = %1").arg(url.toString()));
    return url;
}

QUrl ZRMVHandler::manuscriptURL() const
{
    const auto app = applicationScriptReference();
    if (app && !desktop().bridge->canAddress(app->target()))
        return manuscriptURLUsingApplescriptFileProperty();
    return ZRAppHandler::manuscriptURL();
}

// --- Manuscripts

QUrl MNAppHandler::manuscriptURL() const
{
    const ZRScriptReference app(ZRScriptTarget::application(appHandlerClass().appBundleIdentifier));
    const auto file = desktop().bridge->get(app.element(zr::script::documentClass, 1).property(zr::script::fileProperty));
    if (!file || file->is(Kind::Missing))
        return {};
    if (file->is(Kind::Text) && !file->toText().isEmpty())
        return QUrl::fromLocalFile(file->toText());
    return {};
}

bool MNAppHandler::insertText(const ZRMutableStyledString&, const QString& metadata)
{
    const ZRScriptReference app(ZRScriptTarget::application(appHandlerClass().appBundleIdentifier));
    const ZRScriptReference editor = app.element(zr::script::documentClass, 1)
                                         .property(mainWindowControllersProperty)
                                         .property(editorViewControllerProperty);
    const auto answer = desktop().bridge->command(app.target(), citeEventClass, citeEventID,
                                                  ZRScriptValue::reference(editor),
                                                  {{citationStringParameter, ZRScriptValue::text(metadata)},
                                                   {formatParameter, ZRScriptValue::text(citationXMLFormat)}});
    if (!answer || answer->is(Kind::Missing)) {
        ZRLogError(QStringLiteral("ERROR: command sent by Manuscripts AppleScript bridge didn't return any result"));
        return false;
    }
    return true;
}
