# Each area of a library lists its own files in a "sources.cmake" beside them,
# setting <AREA>_SOURCES (library files) and <AREA>_TESTS (test files, relative
# to the area's mirror under tests/). tomely_collect_area() pulls one in, so
# areas grow without anyone editing a shared list.
function(tomely_collect_areas lib_dir test_dir out_sources out_tests)
  set(_sources)
  set(_tests)
  file(GLOB _fragments CONFIGURE_DEPENDS "${lib_dir}/*/sources.cmake")
  foreach(_fragment IN LISTS _fragments)
    get_filename_component(_area_dir "${_fragment}" DIRECTORY)
    get_filename_component(_area "${_area_dir}" NAME)
    set(AREA_SOURCES)
    set(AREA_TESTS)
    include("${_fragment}")
    foreach(_f IN LISTS AREA_SOURCES)
      list(APPEND _sources "${_area_dir}/${_f}")
    endforeach()
    foreach(_f IN LISTS AREA_TESTS)
      list(APPEND _tests "${test_dir}/${_area}/${_f}")
    endforeach()
  endforeach()
  set(${out_sources} ${_sources} PARENT_SCOPE)
  set(${out_tests} ${_tests} PARENT_SCOPE)
endfunction()

# Standard and Qt headers that nearly every file includes, compiled once per target.
set(TOMELY_PCH_HEADERS
  <algorithm> <atomic> <functional> <memory> <mutex> <optional> <string> <vector>
  <QString> <QStringList> <QVariant> <QVariantMap> <QVariantList> <QByteArray> <QDateTime>)
