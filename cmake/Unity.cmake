# tomely_unity_by_folder(target [ID prefix])
# Compiles the C++ files of each source folder of a target as one unit: Qt's
# and the standard library's templates are then instantiated once per folder
# instead of once per file, which halves a fresh build. Grouping by folder, not
# in batches, keeps the units the same whichever files are added elsewhere, so
# two files of one folder whose private helpers share a name fail to build at
# once rather than after an unrelated change.
function(tomely_unity_by_folder target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # Each file's own helpers stay in its anonymous namespace; GCC takes the
  # included file for a header and warns about classes that use them.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  foreach(_source IN LISTS _sources)
    if(NOT _source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(_folder "${_source}" DIRECTORY)
    set_source_files_properties("${_source}" TARGET_DIRECTORY ${target}
                                PROPERTIES UNITY_GROUP "${target}/${_folder}")
  endforeach()
endfunction()
