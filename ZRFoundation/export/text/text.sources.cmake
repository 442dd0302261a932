# Texts several exporters write alike: cleaned values, people's names, and the
# file address of a publication's primary file.
set(AREA_SOURCES
  ZRExportText.cpp)
