#pragma once

#include <QByteArray>

// The TeX character conversion table the framework was built with (the JSON
// that scripts/make-tex-conversion-table writes at build time).
QByteArray builtInTeXConversionTable();
