// A process whose static destructors still read the standard user defaults, as
// a background block running at exit or a static object of another library
// may.
//
//   defaults_exit_helper FILE
//       Stores a value in the standard defaults kept in FILE and returns from
//       main(); an object destroyed after every later static reads the value
//       back. Exits 0 when it read back what was stored, 3 otherwise.

#include "platform/defaults/ZRUserDefaults.h"

#include <cstdio>
#include <cstdlib>

namespace {

const QString key = QStringLiteral("kept");
const QString value = QStringLiteral("through the end");

// Made before the defaults, so destroyed after them and whatever they made.
class LateReader {
public:
    LateReader() = default;
    LateReader(const LateReader&) = delete;
    LateReader& operator=(const LateReader&) = delete;
    ~LateReader()
    {
        if (ZRUserDefaults::standardUserDefaults()->stringForKey(key) == value)
            return;
        std::fprintf(stderr, "defaults_exit_helper: the value did not read back at exit\n");
        std::_Exit(3);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: defaults_exit_helper FILE\n");
        return 2;
    }
    static LateReader reader;
    ZRUserDefaults::setStandardUserDefaultsPath(QString::fromLocal8Bit(argv[1]));
    ZRUserDefaults::standardUserDefaults()->setString(value, key);
    return 0;
}
