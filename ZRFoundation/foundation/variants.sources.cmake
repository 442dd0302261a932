# Questions about dynamic values that several subsystems ask.
set(AREA_SOURCES
  VariantNumbers.cpp)
