#pragma once

#include "platform/xml/ZRXMLDocument.h"

#include <QStringList>

namespace zr::test {

// A document from tests/fixtures/xml; fails the calling test when it does not parse.
ZRXMLDocument xmlFixture(const QString& name, ZRXMLDocument::ParseOptions options = ZRXMLDocument::NoParseOptions);

// The string values of the nodes, in order.
QStringList stringValues(const QList<ZRXMLNode>& nodes);

} // namespace zr::test
