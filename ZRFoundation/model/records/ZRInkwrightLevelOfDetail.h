#pragma once

#include <QtGlobal>

// How much of a record the Inkwright form carries.
enum ZRInkwrightLevelOfDetail : qint64 {
    // For others to see: the class's archive exclusions and every empty text,
    // array or dictionary are left out.
    ZRInkwrightLevelOfDetailPublic = 0,
    // For the archive package: the same exclusions.
    ZRInkwrightLevelOfDetailArchive = 1,
    // Everything, empty values included.
    ZRInkwrightLevelOfDetailFull = 2,
};
