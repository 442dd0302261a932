#pragma once

// Entry points every client of the framework can reach without any subsystem.
extern "C" {
// The framework's version as "major.minor.patch"; also the symbol a loader
// looks up to check that the library it opened is this framework.
const char* ZRFoundationVersionString();
}
