# Compiler settings shared by every target: warnings, ccache, mold, sanitizers.
# Designated initialisers that leave fields at their defaults are intended.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers are passed with -include; ccache needs this sloppiness to
  # cache such compilations at all.
  set(_launcher ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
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

# Standard and Qt headers that nearly every file includes. They are compiled
# once for all libraries and once for all executables (see PrecompiledHeaders.cmake),
# not once per target.
set(TOMELY_PCH_HEADERS
  <algorithm> <atomic> <functional> <memory> <mutex> <optional> <string> <vector>
  <QString> <QStringList> <QVariant> <QVariantMap> <QVariantList> <QByteArray> <QDateTime>)
