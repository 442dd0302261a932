// The one source of the library that only exists to build the shared
// precompiled header of the libraries.
