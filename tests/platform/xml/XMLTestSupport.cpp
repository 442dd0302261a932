/*
 * Loads XML fixtures for the tests and flattens node lists to strings for comparison.
 */
#include "tests/platform/xml/XMLTestSupport.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zr::test {

ZRXMLDocument xmlFixture(const QString& name, ZRXMLDocument::ParseOptions options)
{
    ZRError error;
    ZRXMLDocument document = ZRXMLDocument::fromFile(fixturesPath() + QStringLiteral("/xml/") + name, options, &error);
    // EXPECT does not return, so a null document still reaches the caller, who has to check it
    // before use.
    EXPECT_FALSE(document.isNull()) << error.debugDescription().toStdString();
    return document;
}

QStringList stringValues(const QList<ZRXMLNode>& nodes)
{
    QStringList values;
    for (const ZRXMLNode& node : nodes)
        values.append(node.stringValue());
    return values;
}

} // namespace zr::test
