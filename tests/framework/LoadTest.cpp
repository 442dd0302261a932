#include <dlfcn.h>

#include <gtest/gtest.h>

// The framework is loaded at run time by the companion and by hosts; make sure
// the built library resolves all its symbols and exposes its entry point.
TEST(FrameworkLibrary, LoadsWithAllSymbolsResolvedAndAnswersItsVersion)
{
    void* handle = dlopen(ZRFOUNDATION_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using VersionFunction = const char* (*)();
    auto version = reinterpret_cast<VersionFunction>(dlsym(handle, "ZRFoundationVersionString"));
    ASSERT_NE(version, nullptr) << dlerror();
    EXPECT_STRNE(version(), "");
    EXPECT_NE(std::string(version()).find('.'), std::string::npos);
    dlclose(handle);
}
