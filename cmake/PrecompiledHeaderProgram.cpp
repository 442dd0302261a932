// The one source of the program that only exists to build the shared
// precompiled header of the test programs. It defines nothing on the command
// line: GCC refuses a precompiled header in a compilation that lacks one of the
// definitions it was built with.
int main() { return 0; }
