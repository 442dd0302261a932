# TeX: the character conversion between Unicode and TeX and the decoder of
# TeX-marked text. The conversion table is generated at build time from
# biber's LaTeX recode data (Debian package biber) and built into the library.
set(AREA_SOURCES
  BDSKConverter.cpp
  ZRTeXConverter.cpp)
set(AREA_TESTS
  BDSKConverterTest.cpp
  ZRTeXConverterTest.cpp)

find_file(TOMELY_TEX_RECODE_DATA recode_data.xml PATHS /usr/share/perl5/Biber/LaTeX NO_DEFAULT_PATH)
find_program(TOMELY_PYTHON3 python3 REQUIRED)
if(NOT TOMELY_TEX_RECODE_DATA)
  message(FATAL_ERROR "biber's LaTeX recode data is missing: run scripts/install-deps")
endif()
set(_tex_generated ${CMAKE_CURRENT_BINARY_DIR}/generated/tex)
add_custom_command(
  OUTPUT ${_tex_generated}/Data/BibTeXCharacterConversion.json ${_tex_generated}/BuiltInConversionTable.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_tex_generated}/Data
  COMMAND ${TOMELY_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/make-tex-conversion-table ${TOMELY_TEX_RECODE_DATA}
          ${_tex_generated}/Data/BibTeXCharacterConversion.json ${_tex_generated}/BuiltInConversionTable.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-tex-conversion-table ${TOMELY_TEX_RECODE_DATA}
  COMMENT "Generating the TeX character conversion table"
  VERBATIM)
list(APPEND ZRFOUNDATION_SOURCES ${_tex_generated}/BuiltInConversionTable.cpp)
