# Compiler settings shared by every target: warnings, ccache, mold, sanitizers.
# Designated initialisers that leave fields at their defaults are intended.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers are passed with -include; ccache needs this sloppiness to
  # cache such compilations at all. Depend mode takes the headers from the
  # compiler's own dependency file: without it every miss (all of them on a new
  # machine) runs the preprocessor once more, over the whole precompiled header.
  set(_launcher ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_DEPEND=1"
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
  add_link_options(-fuse-ld=mold)
endif()

if(TOMELY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Optimised builds with debug information keep line tables only: backtraces
# still name files and lines, and full debug information, which cost a quarter
# of the compile time, comes with -DCMAKE_BUILD_TYPE=Debug. A value set by hand
# in the cache is kept.
# TOMELY_OPTIMIZATION sets the level of the libraries and programs in that
# configuration: the benchmarks want -O2; `make test` asks for -O1, which
# compiles the libraries in two thirds of the time and runs the tests nearly
# as fast.
set(TOMELY_OPTIMIZATION "-O2" CACHE STRING "Optimisation level of the libraries and programs in RelWithDebInfo builds")
foreach(_lang C CXX)
  if(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO MATCHES "^-O[0-3s] -g1? -DNDEBUG$")
    set(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO "${TOMELY_OPTIMIZATION} -g1 -DNDEBUG")
  endif()
endforeach()

# Standard and Qt headers that nearly every file includes. They are compiled
# once for the libraries and once for the test programs (see
# PrecompiledHeaders.cmake), not once per target.
set(TOMELY_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <functional> <limits>
  <map> <memory> <mutex> <optional> <set> <string> <thread> <unordered_map> <utility> <vector>
  <QString> <QStringList> <QVariant> <QVariantMap> <QVariantList> <QByteArray> <QDateTime>
  <QList> <QHash> <QSet> <QMap> <QDir> <QFile> <QFileInfo> <QUrl> <QCoreApplication>
  <QJsonDocument> <QJsonObject> <QJsonArray> <QRegularExpression>)

# Test programs: most of their compile time is code generation for GoogleTest's
# expansions, not our code, and the work they check runs in the optimised
# libraries, so they compile at -O0 in every configuration (a third less time
# than -O1, two thirds less than -O2).
set(TOMELY_TEST_COMPILE_OPTIONS -O0)
