#pragma once

#include <QString>

#include <stdexcept>

// Programming errors raise these named exceptions; they are not for conditions
// a user can cause.
class ZRException : public std::logic_error {
public:
    ZRException(const char* name, const QString& reason)
        : std::logic_error(reason.toStdString()), m_name(name)
    {
    }
    const char* name() const noexcept { return m_name; }
    QString reason() const { return QString::fromStdString(what()); }

private:
    const char* m_name;
};

// Raised by a base-class method that a subclass must override.
class ZRAbstractMethodException : public ZRException {
public:
    explicit ZRAbstractMethodException(const QString& reason = QStringLiteral("Implement in subclass"))
        : ZRException("ZRAbstractMethodException", reason)
    {
    }
};

// Raised when an object is made through anything but its designated initializer.
class ZRInvalidInitializerException : public ZRException {
public:
    ZRInvalidInitializerException(const QString& className, const QString& designatedInitializer)
        : ZRException("ZRInvalidInitializerException",
                      QStringLiteral("The designated initializer for %1 is %2").arg(className, designatedInitializer))
    {
    }
};

class ZRInvalidInitException : public ZRException {
public:
    explicit ZRInvalidInitException(const QString& reason) : ZRException("ZRInvalidInitException", reason) {}
};

class ZRInvalidArgumentException : public ZRException {
public:
    explicit ZRInvalidArgumentException(const QString& reason) : ZRException("ZRInvalidArgumentException", reason) {}
};

class ZRNilPointerException : public ZRException {
public:
    explicit ZRNilPointerException(const QString& reason) : ZRException("ZRNilPointerException", reason) {}
};

// An object's state contradicts what the operation needs (a row's type names a
// class outside the queried entity's family).
class ZRInvalidStateException : public ZRException {
public:
    explicit ZRInvalidStateException(const QString& reason) : ZRException("ZRInvalidStateException", reason) {}
};

// Raised by a hook of a base class that a member must supply before it can be
// run; carries no reason.
class ZRUnimplementedMethodException : public ZRException {
public:
    ZRUnimplementedMethodException() : ZRException("ZRUnimplementedMethodException", QString()) { }
};
