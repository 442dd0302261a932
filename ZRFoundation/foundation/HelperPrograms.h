#pragma once

#include <QString>

namespace zr {

// The helper program `name` that the framework starts (the index server, the
// BibTeX reader, the web-page renderer): next to the framework library in a
// build, else in the libexec folder beside the library's folder in an
// installation. Empty when neither holds an executable of that name.
QString installedHelperProgramPath(const QString& name);

} // namespace zr
