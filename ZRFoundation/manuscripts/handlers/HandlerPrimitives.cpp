// The primitives every handler has: the front document through the scripting
// bridge (standard terms only: document, window, path, file, text, modified,
// bounds; open, save [in], close, count), key presses in the served
// application, and pasting through the general pasteboard.

#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "platform/core/ZRLog.h"
#include "platform/keyboard/ZRKeyboard.h"
#include "platform/operations/ZRClock.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "platform/scripting/ZRScriptingBridge.h"
#include "platform/x11/ZRWindowActivation.h"

#include <QFileInfo>

#include <chrono>

namespace {

using Kind = ZRScriptValue::Kind;

using zr::script::boundsProperty;
using zr::script::documentClass;
using zr::script::fileProperty;
using zr::script::modifiedProperty;
using zr::script::pathProperty;
using zr::script::textProperty;
using zr::script::windowClass;

// Scrivener reads the pasteboard after the paste has been answered.
const QString scrivenerIdentifierPrefix = QStringLiteral("com.literatureandlatte.scrivener");

// How long pasted text stays on the pasteboard after the key press before the earlier contents
// return. The key press only asks for a paste; the application reads the pasteboard in its own
// time, so a wait that is too short would make it paste the earlier contents.
constexpr auto plainTextPasteWait = std::chrono::milliseconds(1000);
constexpr auto styledTextPasteWait = std::chrono::milliseconds(500);

// Serves the log messages only: a path such as /usr/bin/writer gives "writer", and no application
// gives an empty string.
QString executableName(const std::optional<ZRApplicationInfo>& app)
{
    return app ? QFileInfo(app->path).fileName() : QString();
}

} // namespace

// Gives the caller a private copy of the tools with empty slots filled by the platform defaults.
// The defaults go into the copy and not into m_desktop, so they are chosen afresh on each call.
// The find pasteboard gets no default and may still be null in the result.
ZRAppHandlerDesktop ZRAppHandler::desktop() const
{
    ZRAppHandlerDesktop desktop;
    {
        // The lock covers only the copy, so the default factories below run without holding
        // m_mutex.
        const std::lock_guard lock(m_mutex);
        desktop = m_desktop;
    }
    if (!desktop.bridge)
        desktop.bridge = &ZRScriptingBridge::shared();
    if (!desktop.keys)
        desktop.keys = ZRKeyPoster::xtest();
    if (!desktop.activation)
        desktop.activation = ZRWindowActivation::x11();
    if (!desktop.generalPasteboard)
        desktop.generalPasteboard = ZRClipboardPasteboard::general();
    if (!desktop.keyCodeForCharacter)
        desktop.keyCodeForCharacter = [](char16_t character) { return keyCodeForCharacter(character); };
    return desktop;
}

// Replaces the whole set at once: a field left empty here does not keep its former value but falls
// back to the platform default at the next desktop() call. Copies already handed out are not
// affected.
void ZRAppHandler::setDesktop(ZRAppHandlerDesktop desktop)
{
    const std::lock_guard lock(m_mutex);
    m_desktop = std::move(desktop);
}

// Addresses the application by process number, so there is no reference unless it is known and has
// a positive one. Callers take the empty result as "nothing to ask".
std::optional<ZRScriptReference> ZRAppHandler::applicationScriptReference() const
{
    const auto app = appDictionary();
    if (!app || app->processIdentifier <= 0)
        return std::nullopt;
    return ZRScriptReference(ZRScriptTarget::process(app->processIdentifier));
}

// --- The front document

namespace {

// A text property of the front document, asked as text.
std::optional<QString> frontDocumentText(ZRScriptingBridge& bridge, const std::optional<ZRScriptReference>& app,
                                         const QString& property)
{
    if (!app)
        return std::nullopt;
    // Documents are asked for by position, and the reading methods use position 1 for the front
    // one.
    const auto answer = bridge.get(app->element(documentClass, 1).property(property), Kind::Text);
    if (!answer)
        return std::nullopt;
    return answer->toText();
}

// Folds "no answer" and "empty path" into one empty URL, so that callers need a single isEmpty()
// test to decide whether to try another property.
QUrl fileURL(const std::optional<QString>& path)
{
    return path && !path->isEmpty() ? QUrl::fromLocalFile(*path) : QUrl();
}

} // namespace

QUrl ZRAppHandler::manuscriptURLUsingApplescriptPathProperty() const
{
    return fileURL(frontDocumentText(*desktop().bridge, applicationScriptReference(), pathProperty));
}

QUrl ZRAppHandler::manuscriptURLUsingApplescriptFileProperty() const
{
    return fileURL(frontDocumentText(*desktop().bridge, applicationScriptReference(), fileProperty));
}

QUrl ZRAppHandler::manuscriptURL() const
{
    // The application is looked up once for both questions.
    ZRScriptingBridge& bridge = *desktop().bridge;
    const auto app = applicationScriptReference();
    QUrl url;
    // An application the bridge cannot address is not asked at all; the URL stays empty and is
    // still logged.
    if (app && bridge.canAddress(app->target())) {
        url = fileURL(frontDocumentText(bridge, app, pathProperty));
        if (url.isEmpty())
            url = manuscriptURLUsingApplescriptFileProperty();
    }
    ZRLogInfo(QStringLiteral("manuscriptURL = %1").arg(url.toString()));
    return url;
}

// No value means that there was no application or no answer; an empty string is a real answer from
// a document without text.
std::optional<QString> ZRAppHandler::manuscriptStringFromAppleScript() const
{
    return frontDocumentText(*desktop().bridge, applicationScriptReference(), textProperty);
}

// Has three outcomes that callers must keep apart: no value when the question could not be asked
// or answered, a null script value when the application answered that no such document is open,
// and a reference when one matched.
std::optional<ZRScriptValue> ZRAppHandler::documentReferenceForURL(const QUrl& url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const auto app = applicationScriptReference();
    ZRScriptingBridge* bridge = desktop().bridge;
    if (!app || !bridge->canAddress(app->target()))
        return std::nullopt;
    const ZRScriptValue path = ZRScriptValue::text(url.toLocalFile());
    ZRScriptReference selection = app->elements(documentClass).whose(pathProperty, path);
    std::optional<qint64> count = bridge->count(selection);
    // Only a definite zero leads to the second question, by file. A failed count is an empty
    // optional, which does not equal 0, so it skips this step and is returned as "no answer"
    // below.
    if (count == 0) {
        selection = app->elements(documentClass).whose(fileProperty, path);
        count = bridge->count(selection);
    }
    if (!count)
        return std::nullopt;
    if (*count < 1)
        return ZRScriptValue::null();
    // Index 0 as the application has always been sent it.
    return ZRScriptValue::reference(selection.at(0));
}

// Goes through the windows in the order the application lists them and returns the first whose
// document has this path. A window with no readable document path is passed over and does not end
// the search.
std::optional<ZRScriptReference> ZRAppHandler::windowReferenceForURL(const QUrl& url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const auto app = applicationScriptReference();
    if (!app)
        return std::nullopt;
    ZRScriptingBridge* bridge = desktop().bridge;
    const auto windows = bridge->get(app->elements(windowClass), Kind::List);
    if (!windows)
        return std::nullopt;
    const QString path = url.toLocalFile();
    for (const ZRScriptValue& item : windows->toList()) {
        const auto window = item.toReference();
        if (!window)
            continue;
        const auto documentPath = bridge->get(window->property(documentClass).property(pathProperty), Kind::Text);
        // The comparison is exact text: neither side is normalised, so another spelling of the
        // same file, such as one through a symbolic link, does not match.
        if (documentPath && documentPath->toText() == path)
            return window;
    }
    return std::nullopt;
}

bool ZRAppHandler::openURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const auto app = appDictionary();
    if (!app)
        return false;
    // Sandboxing is reported only for a running application, so one without a process number falls
    // through to the check below and gives false.
    if (appIsSandboxed()) {
        // A confined application opens files handed to it from outside.
        appServices()->openURLs({url}, *app);
        // True here means that the request was passed on, not that the document is known to have
        // opened.
        return true;
    }
    if (app->processIdentifier <= 0)
        return false;
    return desktop().bridge->open(ZRScriptTarget::process(app->processIdentifier), url.toLocalFile()).has_value();
}

bool ZRAppHandler::saveAndCloseDocumentWithURL(const QUrl& url)
{
    const auto document = documentReferenceForURL(url);
    if (!document)
        return false;
    const auto reference = document->toReference();
    if (!reference)
        return true;  // not open: nothing to save or close
    ZRScriptingBridge* bridge = desktop().bridge;
    const auto modified = bridge->get(reference->property(modifiedProperty));
    // Only a clear "not modified" skips the save. A missing or non-boolean answer counts as
    // modified, because closing without saving could lose text. If the save fails, the document is
    // left open.
    if (!modified || !modified->is(Kind::Boolean) || modified->toBoolean()) {
        if (!bridge->save(*reference))
            return false;
    }
    return bridge->close(*reference).has_value();
}

bool ZRAppHandler::saveFrontDocument()
{
    const auto app = applicationScriptReference();
    if (!app)
        return false;
    return desktop().bridge->save(app->element(documentClass, 0)).has_value();
}

bool ZRAppHandler::saveCopyOfDocumentWithURL(const QUrl& url, const QUrl& target, bool onlyIfModified)
{
    if (appIsSandboxed()) {
        // A confined application cannot write outside its sandbox: the
        // document itself is saved, and no copy is made.
        saveFrontDocument();
        return false;
    }
    const auto document = documentReferenceForURL(url);
    const auto reference = document ? document->toReference() : std::nullopt;
    if (!reference)
        return false;
    ZRScriptingBridge* bridge = desktop().bridge;
    if (onlyIfModified) {
        const auto modified = bridge->get(reference->property(modifiedProperty));
        // Here too an unclear answer counts as modified, so the copy is still made; only a
        // definite false ends the call. False from this method therefore means "no copy was made",
        // not necessarily that something failed.
        if (modified && modified->is(Kind::Boolean) && !modified->toBoolean())
            return false;
    }
    if (!target.isLocalFile())
        return false;
    return bridge->save(*reference, target.toLocalFile()).has_value();
}

bool ZRAppHandler::appIsSandboxed() const
{
    const auto app = appDictionary();
    if (!app || app->processIdentifier <= 0)
        return false;
    return appServices()->isSandboxed(*app);
}

// The bounds arrive as left, top, right and bottom, while QRectF wants a width and a height.
// Anything but exactly four numbers gives no value, so callers never get a half-filled frame.
std::optional<QRectF> ZRAppHandler::frameValueForDocumentWithURL(const QUrl& url) const
{
    const auto window = windowReferenceForURL(url);
    if (!window)
        return std::nullopt;
    const auto bounds = desktop().bridge->get(window->property(boundsProperty), Kind::List);
    if (!bounds || bounds->toList().size() != 4)
        return std::nullopt;
    float edges[4];
    for (int i = 0; i < 4; ++i) {
        const ZRScriptValue& edge = bounds->toList()[i];
        if (!edge.is(Kind::Number))
            return std::nullopt;
        edges[i] = float(edge.toNumber());
    }
    // Bounds of 10, 20, 810, 620 become the position 10, 20 with the size 800 by 600.
    return QRectF(edges[0], edges[1], double(edges[2]) - edges[0], double(edges[3]) - edges[1]);
}

void ZRAppHandler::setFrameValueForDocumentWithURL(const QRectF& frame, const QUrl& url)
{
    // QRectF calls a rectangle null when both width and height are zero, whatever its position, so
    // a frame carrying only a position leaves the window alone.
    if (frame.isNull())
        return;
    const auto window = windowReferenceForURL(url);
    if (!window)
        return;
    // The reverse of the conversion in frameValueForDocumentWithURL: position 10, 20 with size 800
    // by 600 is sent as 10, 20, 810, 620.
    const QList<ZRScriptValue> bounds{
        ZRScriptValue::number(float(frame.x())), ZRScriptValue::number(float(frame.y())),
        ZRScriptValue::number(float(frame.x() + frame.width())), ZRScriptValue::number(float(frame.y() + frame.height()))};
    desktop().bridge->set(window->property(boundsProperty), ZRScriptValue::list(bounds));
}

// --- Key presses

bool ZRAppHandler::activateAppWithBundleIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return false;
    qint64 pid = 0;
    // The served process is preferred so that, with several instances of one application running,
    // the one this handler works with is raised. The first running instance is used only when the
    // served application has another identifier or no process number.
    const auto served = appDictionary();
    if (served && served->bundleIdentifier == identifier)
        pid = served->processIdentifier;
    if (pid <= 0) {
        const QList<ZRApplicationInfo> running = appServices()->runningAppsWithBundleIdentifier(identifier);
        if (!running.isEmpty())
            pid = running.first().processIdentifier;
    }
    return pid > 0 && desktop().activation->activateProcess(pid);
}

bool ZRAppHandler::pressKeyCode(quint16 keyCode, quint64 flags)
{
    // 0 is the A key; "no key" is the one code never pressed.
    if (keyCode == zr::keys::noKey) {
        ZRLogWarning(QStringLiteral("No key types the character asked for; nothing is pressed"));
        return false;
    }
    const ZRAppHandlerDesktop tools = desktop();
    QString reason;
    // Checked before activation, so that no window is brought forward when keys cannot be pressed
    // anyway.
    if (!tools.keys->isAvailable(&reason)) {
        ZRLogWarning(QStringLiteral("Cannot press keys: %1").arg(reason));
        return false;
    }
    const auto app = appDictionary();
    if (!app || app->bundleIdentifier.isEmpty() || app->processIdentifier <= 0
        || !activateAppWithBundleIdentifier(app->bundleIdentifier)) {
        ZRLogError(QStringLiteral("Could not activate application '%1'").arg(executableName(app)));
        return false;
    }
    // The window may have lost the focus since: a press going elsewhere
    // would type there (a terminal runs what it is pasted).
    const auto focused = tools.activation->focusedProcess();
    if (focused != app->processIdentifier) {
        ZRLogError(QStringLiteral("The keyboard focus is no longer with application '%1'; no key is pressed")
                       .arg(executableName(app)));
        return false;
    }
    return tools.keys->post(keyCode, flags);
}

bool ZRAppHandler::pressKey(char16_t character, quint64 flags)
{
    // The current layout is asked first, since a letter may sit on another key than on a US
    // keyboard. If the US lookup finds nothing either, the code stays noKey and pressKeyCode
    // refuses it.
    quint16 code = desktop().keyCodeForCharacter(character);
    if (code == zr::keys::noKey) {
        // Toolkits match shortcuts by the US letter's key when the layout
        // types no such letter (Cyrillic, Greek).
        if (const auto us = zr::keys::usKeyCodeForLetter(character))
            code = *us;
    }
    return pressKeyCode(code, flags);
}

bool ZRAppHandler::pressLeftArrow()
{
    return pressKeyCode(zr::keys::leftArrowKey, 0);
}

bool ZRAppHandler::pressRightArrow()
{
    return pressKeyCode(zr::keys::rightArrowKey, 0);
}

bool ZRAppHandler::pressCommandUpArrow()
{
    return pressKeyCode(zr::keys::upArrowKey, zr::keys::commandFlag);
}

bool ZRAppHandler::pressCommandG()
{
    return pressKey(u'g', zr::keys::commandFlag);
}

bool ZRAppHandler::pressShiftCommandG()
{
    return pressKey(u'g', zr::keys::shiftFlag | zr::keys::commandFlag);
}

bool ZRAppHandler::pressCommandV()
{
    return pressKey(u'v', zr::keys::commandFlag);
}

bool ZRAppHandler::pressShiftCommandV()
{
    return pressKey(u'v', zr::keys::shiftFlag | zr::keys::commandFlag);
}

// --- Pasting

bool ZRAppHandler::insertPlainText(const QString& text)
{
    if (text.isEmpty())
        return false;
    const std::shared_ptr<ZRPasteboard> pasteboard = desktop().generalPasteboard;
    // Must be taken before the new text is set, as setting it replaces what the user had there.
    const ZRPasteboardRepresentation saved = pasteboard->savedRepresentation();
    pasteboard->setPlainText(text);
    if (!pressCommandV())
        return false;
    const auto app = appDictionary();
    const bool readsLate = app
        && (app->bundleIdentifier.startsWith(scrivenerIdentifierPrefix)
            || matchingIdentifier(*app).startsWith(scrivenerIdentifierPrefix));
    // For an application that reads late, the text is left on the pasteboard on purpose: restoring
    // after a fixed wait could make it paste the user's earlier contents. The user's contents are
    // then not put back.
    if (!readsLate) {
        // The time the application is given to read the pasteboard.
        clock()->sleepFor(plainTextPasteWait);
        pasteboard->restoreWithRepresentation(saved);
    }
    return true;
}

bool ZRAppHandler::insertStyledText(const ZRMutableStyledString& text)
{
    if (text.string().isEmpty())
        return false;
    const std::shared_ptr<ZRPasteboard> pasteboard = desktop().generalPasteboard;
    const ZRPasteboardRepresentation saved = pasteboard->savedRepresentation();
    pasteboard->setPlainText(text.string());
    if (!pressCommandV())
        return false;
    // The wait has to stand between the key press and the restore, for the same reason as in
    // insertPlainText.
    clock()->sleepFor(styledTextPasteWait);
    pasteboard->restoreWithRepresentation(saved);
    return true;
}

// The range is not used, so the search depends on the text alone. True means that the keys were
// posted, not that the text was found or selected.
bool ZRAppHandler::findAndSelectText(const QString& text, ZRCiteRange)
{
    const std::shared_ptr<ZRPasteboard> find = desktop().findPasteboard;
    if (!find) {
        ZRLogWarning(QStringLiteral("There is no find pasteboard to search the document for \"%1\"").arg(text));
        return false;
    }
    // The text must be in place before the keys are pressed, because the key presses themselves
    // carry no search text.
    find->setPlainText(text);
    if (!pressCommandUpArrow())
        return false;
    if (!pressCommandG())
        return pressShiftCommandG();
    return true;
}
