/*
 * Checks the error value type and the exception classes that share the base ZRException. The error
 * tests build values, copy or nest them, and read back domain, code and texts. The exception test
 * throws each class from a table and catches it through the base, so name and reason must come
 * from the object actually thrown.
 */
#include "platform/core/ZRError.h"
#include "platform/core/ZRExceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ZRError, SenderClassNameBecomesTheDomainAndTextsAreKept)
{
    ZRError error = ZRError::errorWithSender(QStringLiteral("ZRSQLiteDatabase"), 5, QStringLiteral("locked"),
                                             QStringLiteral("busy"), QStringLiteral("try later"));
    EXPECT_EQ(error.domain(), QStringLiteral("ZRSQLiteDatabase"));
    EXPECT_EQ(error.code(), 5);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("locked"));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("busy"));
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("try later"));
    EXPECT_TRUE(bool(error));
    // A default-constructed error means no error and converts to false.
    EXPECT_FALSE(bool(ZRError()));
}

TEST(ZRError, UnderlyingErrorSurvivesCopiesAndShowsInTheDebugText)
{
    ZRError inner(QStringLiteral("NSPOSIXErrorDomain"), 2, QStringLiteral("No such file"));
    ZRError outer(QStringLiteral("ZRZIPArchive"), 1, QStringLiteral("cannot unzip"));
    outer.setUnderlyingError(inner);
    ZRError copy = outer;
    // Changing inner after it was attached must not reach outer or its copy: both keep "No such
    // file". The nested error is therefore held as a value of its own, not as a reference to the
    // caller's object.
    inner.setDescription(QStringLiteral("changed later"));
    ASSERT_NE(copy.underlyingError(), nullptr);
    EXPECT_EQ(copy.underlyingError()->localizedDescription(), QStringLiteral("No such file"));
    // The debug text shows the underlying error as its domain followed by its code in brackets.
    EXPECT_TRUE(copy.debugDescription().contains(QStringLiteral("NSPOSIXErrorDomain (2)")));
}

TEST(ZRError, OutParameterHelperIgnoresMissingTarget)
{
    ZRError out;
    zrSetError(&out, ZRError(QStringLiteral("D"), 3));
    EXPECT_EQ(out.code(), 3);
    zrSetError(nullptr, ZRError(QStringLiteral("D"), 4)); // must not crash
}

TEST(ZRExceptions, NamesAndMessages)
{
    struct Case {
        std::function<void()> raise;
        const char* name;
        QString message;
    };
    // Each throw sits in a lambda, so it happens inside the try block below and not while the
    // table is built. ZRInvalidInitializerException composes its message from a class name and an
    // initializer name; the abstract-method one brings a fixed text.
    const std::vector<Case> cases = {
        {[] { throw ZRAbstractMethodException(); }, "ZRAbstractMethodException", QStringLiteral("Implement in subclass")},
        {[] { throw ZRInvalidInitializerException(QStringLiteral("ZRPlugin"), QStringLiteral("initWithIdentifier:")); },
         "ZRInvalidInitializerException",
         QStringLiteral("The designated initializer for ZRPlugin is initWithIdentifier:")},
        {[] { throw ZRInvalidInitException(QStringLiteral("no")); }, "ZRInvalidInitException", QStringLiteral("no")},
        {[] { throw ZRInvalidArgumentException(QStringLiteral("bad")); }, "ZRInvalidArgumentException", QStringLiteral("bad")},
        {[] { throw ZRNilPointerException(QStringLiteral("nil")); }, "ZRNilPointerException", QStringLiteral("nil")},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Reached only if raise() returns normally. An exception not derived from ZRException
            // is not caught here and leaves the loop, so later cases would not run.
            ADD_FAILURE() << "no exception for " << c.name;
        } catch (const ZRException& e) {
            EXPECT_STREQ(e.name(), c.name);
            EXPECT_EQ(e.reason(), c.message);
        }
    }
}

} // namespace
