#pragma once

#include "ZRFoundation/citations/ZRCSLNode.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// Option values in force at a node of the element tree, by option name.
using ZRCSLOptions = QMap<QString, QString>;

// The CSL option names by context, and the rule for which attributes an
// element passes down to its children.
class ZRCSLConstants {
public:
    ZRCSLConstants() = delete;

    // Each answers a new list in the order CSL lists them.
    static QStringList inheritableNameElementOptionNames();
    static QStringList globalOptionNames();
    static QStringList citationSpecificOptionNames();
    static QStringList bibliographySpecificOptionNames();
    static QStringList styleOptionNames();
    // "publisher" and "original-publisher" count as name variables.
    static QStringList nameVariables();
    // Whether the variable is one of `nameVariables()` (a set made once).
    static bool isNameVariable(const QString& variable);

    // The attributes an element of each kind passes down; made once.
    static const QSet<QString>& inheritableOptionNamesForElementContext();
    static const QSet<QString>& inheritableOptionNamesForNameElementContext();
    static const QSet<QString>& inheritableOptionNamesForNamePartElementContext();
    static const QSet<QString>& inheritableOptionNamesForDatePartElementContext();

    // The element's attributes whose names are in the list, in document order.
    static ZRCSLOptions optionsWithNames(const QStringList& names, const ZRCSLNode* element);
    static ZRCSLOptions optionsWithNames(const QSet<QString>& names, const ZRCSLNode* element);
    // The element's own inheritable options, by the context of its name.
    static ZRCSLOptions inheritableOptionsForElement(const ZRCSLNode* element);
};
