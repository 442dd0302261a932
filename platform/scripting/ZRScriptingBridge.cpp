/*
 * Routes scripting commands to the first registered backend that serves their target and reduces
 * failures to an empty optional plus a log entry. The typed calls such as get, set and save only
 * assemble a command; perform() sends it and filters out error answers, and send() finds the
 * backend and catches what its send throws. The backend list is the shared state, guarded by a
 * mutex that is released before a command is delivered.
 */
#include "platform/scripting/ZRScriptingBridge.h"

#include "platform/core/ZRLog.h"

#include <exception>

ZRScriptingBackend::~ZRScriptingBackend() = default;

ZRScriptingBridge::ZRScriptingBridge() = default;
ZRScriptingBridge::~ZRScriptingBridge() = default;

ZRScriptingBridge& ZRScriptingBridge::shared()
{
    static ZRScriptingBridge bridge;
    return bridge;
}

void ZRScriptingBridge::addBackend(std::shared_ptr<ZRScriptingBackend> backend)
{
    if (!backend)
        return;
    const std::lock_guard lock(m_mutex);
    // Duplicates are recognised by pointer, so adding the same backend twice keeps its first
    // position. Position matters, because backendFor() prefers earlier entries.
    if (!m_backends.contains(backend))
        m_backends.append(std::move(backend));
}

void ZRScriptingBridge::removeBackend(const std::shared_ptr<ZRScriptingBackend>& backend)
{
    const std::lock_guard lock(m_mutex);
    m_backends.removeAll(backend);
}

std::shared_ptr<ZRScriptingBackend> ZRScriptingBridge::backendFor(const ZRScriptTarget& target) const
{
    if (target.isEmpty())
        return nullptr;
    const std::lock_guard lock(m_mutex);
    // The first match wins, so when two backends serve a target the one added earlier gets its
    // commands. serves() runs with the lock held and should not call back into this bridge. The
    // returned shared_ptr keeps the backend alive even if removeBackend() drops it before the
    // command is sent.
    for (const auto& backend : m_backends) {
        if (backend->serves(target))
            return backend;
    }
    return nullptr;
}

bool ZRScriptingBridge::canAddress(const ZRScriptTarget& target) const
{
    return backendFor(target) != nullptr;
}

std::optional<ZRScriptValue> ZRScriptingBridge::send(const ZRScriptCommand& command)
{
    const auto backend = backendFor(command.target);
    if (!backend) {
        ZRLogInfo(QStringLiteral("Cannot address %1: no scripting backend serves it").arg(command.target.description()));
        return std::nullopt;
    }
    try {
        // The lock is no longer held here, so a slow command does not block registration or other
        // sends. An error the application reports comes back as an ordinary value; only a missing
        // backend or an exception gives an empty optional.
        return backend->send(command);
    } catch (const std::exception& exception) {
        ZRLogError(QStringLiteral("exception raised in %1 : %2").arg(command.name(), QString::fromUtf8(exception.what())));
    } catch (...) {
        ZRLogError(QStringLiteral("exception raised in %1 : %2").arg(command.name(), QStringLiteral("unknown exception")));
    }
    return std::nullopt;
}

std::optional<ZRScriptValue> ZRScriptingBridge::perform(const ZRScriptCommand& command)
{
    auto answer = send(command);
    // This is where an error answer becomes an empty optional, so callers of the typed calls never
    // see Kind::Error. Null and missing answers are not errors and pass through. An empty result
    // from send() was already logged there.
    if (answer && answer->is(ZRScriptValue::Kind::Error)) {
        ZRLogWarning(QStringLiteral("%1 to %2 failed: %3")
                         .arg(command.name(), command.target.description(), answer->description()));
        return std::nullopt;
    }
    return answer;
}

std::optional<ZRScriptValue> ZRScriptingBridge::get(const ZRScriptReference& reference)
{
    return perform({reference.target(), zr::script::coreSuite, zr::script::getCommand,
                    ZRScriptValue::reference(reference), {}});
}

std::optional<ZRScriptValue> ZRScriptingBridge::get(const ZRScriptReference& reference, ZRScriptValue::Kind expected)
{
    auto answer = get(reference);
    // A null or missing answer also counts as a mismatch unless that kind was asked for: expecting
    // Text and receiving Null logs a warning and gives an empty optional.
    if (answer && !answer->is(expected)) {
        ZRLogWarning(QStringLiteral("%1 answered %2 where %3 was asked for")
                         .arg(reference.description(), ZRScriptValue::kindName(answer->kind()),
                              ZRScriptValue::kindName(expected)));
        return std::nullopt;
    }
    return answer;
}

bool ZRScriptingBridge::set(const ZRScriptReference& reference, const ZRScriptValue& value)
{
    // Success means that some answer other than an error arrived. Its content is not examined, so
    // a null answer also yields true.
    return perform({reference.target(), zr::script::coreSuite, zr::script::setCommand,
                    ZRScriptValue::reference(reference), {{zr::script::dataParameter, value}}})
        .has_value();
}

std::optional<qint64> ZRScriptingBridge::count(const ZRScriptReference& reference)
{
    const auto answer = perform({reference.target(), zr::script::coreSuite, zr::script::countCommand,
                                 ZRScriptValue::reference(reference), {}});
    // An empty optional means the count is unknown, whereas a count of 0 is a real answer. The
    // cast drops any fraction, so 2.9 would become 2.
    if (!answer || !answer->is(ZRScriptValue::Kind::Number))
        return std::nullopt;
    return qint64(answer->toNumber());
}

std::optional<ZRScriptValue> ZRScriptingBridge::make(const ZRScriptReference& container, const QString& classCode,
                                                     const QHash<QString, ZRScriptValue>& properties)
{
    QHash<QString, ZRScriptValue> parameters = properties;
    // Inserted after the properties are copied, so classCode replaces any entry the caller put
    // under the same key. The caller's hash stays unchanged.
    parameters.insert(zr::script::classParameter, ZRScriptValue::text(classCode));
    return perform({container.target(), zr::script::coreSuite, zr::script::makeCommand,
                    ZRScriptValue::reference(container), parameters});
}

bool ZRScriptingBridge::remove(const ZRScriptReference& reference)
{
    return perform({reference.target(), zr::script::coreSuite, zr::script::deleteCommand,
                    ZRScriptValue::reference(reference), {}})
        .has_value();
}

bool ZRScriptingBridge::select(const ZRScriptReference& reference)
{
    return perform({reference.target(), zr::script::miscSuite, zr::script::selectCommand,
                    ZRScriptValue::reference(reference), {}})
        .has_value();
}

std::optional<ZRScriptValue> ZRScriptingBridge::open(const ZRScriptTarget& target, const QString& path)
{
    // The direct object is the path as text, not a reference, so the target has to be passed
    // separately; the other typed calls take it from their reference.
    return perform({target, zr::script::requiredSuite, zr::script::openCommand, ZRScriptValue::text(path), {}});
}

std::optional<ZRScriptValue> ZRScriptingBridge::save(const ZRScriptReference& reference, const std::optional<QString>& in)
{
    QHash<QString, ZRScriptValue> parameters;
    // Without a destination the parameter is left out entirely, so a backend can tell a plain save
    // from a save to a given path.
    if (in)
        parameters.insert(zr::script::inParameter, ZRScriptValue::text(*in));
    return perform({reference.target(), zr::script::coreSuite, zr::script::saveCommand,
                    ZRScriptValue::reference(reference), parameters});
}

std::optional<ZRScriptValue> ZRScriptingBridge::close(const ZRScriptReference& reference)
{
    return perform({reference.target(), zr::script::coreSuite, zr::script::closeCommand,
                    ZRScriptValue::reference(reference), {}});
}

std::optional<ZRScriptValue> ZRScriptingBridge::command(const ZRScriptTarget& target, const QString& eventClass,
                                                        const QString& eventID,
                                                        const std::optional<ZRScriptValue>& directObject,
                                                        const QHash<QString, ZRScriptValue>& parameters)
{
    // The event codes and the optional direct object go through as given. Using perform() gives
    // custom commands the same logging and error handling as the standard ones.
    return perform({target, eventClass, eventID, directObject, parameters});
}
