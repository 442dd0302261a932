#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ZRScriptValue;

// Who a scripting request goes to: a running process, or an application by
// its identifier (whichever is set; the process wins when both are).
struct ZRScriptTarget {
    qint64 processIdentifier = 0;
    QString applicationIdentifier;

    static ZRScriptTarget process(qint64 pid) { return {pid, {}}; }
    static ZRScriptTarget application(const QString& identifier) { return {0, identifier}; }
    bool isEmpty() const { return processIdentifier <= 0 && applicationIdentifier.isEmpty(); }
    bool operator==(const ZRScriptTarget&) const = default;
    QString description() const;
};

// One step of an object path inside an application.
struct ZRScriptSpecifier {
    enum class Kind {
        // Every element of a class ("docu", "cwin") of the object so far.
        Elements,
        // One element of the elements so far, by index: 1 the first, -1 the
        // last; 0 is sent unchanged and left to the application.
        Index,
        // The elements so far whose property equals a value ("whose").
        Filter,
        // A property ("ppth", "bounds") of the object so far.
        Property,
    };
    Kind kind = Kind::Elements;
    QString code;
    qint64 index = 0;
    std::shared_ptr<const ZRScriptValue> value;

    bool operator==(const ZRScriptSpecifier& other) const;
};

// A path to an object of an application: its application and the steps to the
// object. The empty path is the application itself.
class ZRScriptReference {
public:
    ZRScriptReference() = default;
    explicit ZRScriptReference(ZRScriptTarget target) : m_target(std::move(target)) { }

    const ZRScriptTarget& target() const { return m_target; }
    const QList<ZRScriptSpecifier>& path() const { return m_path; }

    ZRScriptReference elements(const QString& classCode) const;
    // elements(classCode) then its index-th.
    ZRScriptReference element(const QString& classCode, qint64 index) const;
    ZRScriptReference at(qint64 index) const;
    ZRScriptReference whose(const QString& propertyCode, const ZRScriptValue& value) const;
    ZRScriptReference property(const QString& propertyCode) const;

    bool operator==(const ZRScriptReference&) const = default;
    // "docu whose ppth = "/a" [0] of <target>", for logs.
    QString description() const;

private:
    ZRScriptReference appended(ZRScriptSpecifier step) const;

    ZRScriptTarget m_target;
    QList<ZRScriptSpecifier> m_path;
};

// A typed answer of a scripted application (and what requests carry): text,
// a number, a boolean, a list, an object reference, the missing value, the
// null object (no such object), or an error the application reported.
class ZRScriptValue {
public:
    enum class Kind { Missing, Null, Text, Number, Boolean, List, Reference, Error };

    ZRScriptValue() = default;
    static ZRScriptValue missing() { return {}; }
    static ZRScriptValue null();
    static ZRScriptValue text(const QString& text);
    static ZRScriptValue number(double number);
    static ZRScriptValue boolean(bool value);
    static ZRScriptValue list(const QList<ZRScriptValue>& items);
    static ZRScriptValue reference(const ZRScriptReference& reference);
    static ZRScriptValue error(int code, const QString& message);

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The value of its kind; the empty value of the type for another kind.
    QString toText() const { return m_kind == Kind::Text || m_kind == Kind::Error ? m_text : QString(); }
    double toNumber() const { return m_kind == Kind::Number ? m_number : 0.0; }
    bool toBoolean() const { return m_kind == Kind::Boolean && m_boolean; }
    const QList<ZRScriptValue>& toList() const;
    std::optional<ZRScriptReference> toReference() const;
    int errorCode() const { return m_kind == Kind::Error ? int(m_number) : 0; }

    bool operator==(const ZRScriptValue& other) const;
    static QString kindName(Kind kind);
    QString description() const;

private:
    Kind m_kind = Kind::Missing;
    QString m_text;
    double m_number = 0.0;
    bool m_boolean = false;
    QList<ZRScriptValue> m_items;
    std::shared_ptr<const ZRScriptReference> m_reference;
};
