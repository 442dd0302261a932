#pragma once

#include "platform/xml/ZRXMLNode.h"

#include <QList>
#include <QString>

// Readings of the node list an XPath evaluation answers.
using ZRXMLNodeList = QList<ZRXMLNode>;

namespace zr {

// The string value of the first node; a null string for an empty list.
QString firstStringValue(const ZRXMLNodeList& nodes);
// The string value of the last node; a null string for an empty list.
QString lastStringValue(const ZRXMLNodeList& nodes);
// The leading integer of the first string value (after white space and an
// optional sign); 0 for an empty list or text without one.
qint64 firstIntegerValue(const ZRXMLNodeList& nodes);

} // namespace zr
