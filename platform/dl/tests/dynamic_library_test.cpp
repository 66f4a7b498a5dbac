#include "platform/dl/dynamic_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kProbe = MORVIK_BINARY_DIR "/platform/dl/tests/libmorvik_dl_probe.so";
const std::string kUnresolved = MORVIK_BINARY_DIR "/platform/dl/tests/libmorvik_dl_unresolved.so";

using ProbeFn = int (*)();

TEST(DynamicLibrary, BindsSymbolsAndCountsReferences) {
  const int before = platform::OpenLibraryReferences();
  void *first = platform::OpenLibrary(kProbe.c_str());
  ASSERT_NE(first, nullptr) << platform::LoaderMessage();
  void *second = platform::OpenLibrary(kProbe.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(platform::OpenLibraryReferences(), before + 2);

  auto probe = reinterpret_cast<ProbeFn>(platform::LibrarySymbol(first, "morvik_dl_probe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 42);
  EXPECT_EQ(platform::LibrarySymbol(first, "morvik_dl_absent"), nullptr);
  // A null handle is not the global scope.
  EXPECT_EQ(platform::LibrarySymbol(nullptr, "morvik_dl_probe"), nullptr);
  EXPECT_EQ(platform::LibrarySymbol(nullptr, "malloc"), nullptr);

  EXPECT_EQ(platform::CloseLibrary(second), 0);
  EXPECT_EQ(platform::CloseLibrary(first), 0);
  EXPECT_EQ(platform::CloseLibrary(nullptr), -1);
  EXPECT_EQ(platform::OpenLibraryReferences(), before);
}

TEST(DynamicLibrary, SymbolsStayLocalAndCodeStaysMapped) {
  void *library = platform::OpenLibrary(kProbe.c_str());
  ASSERT_NE(library, nullptr) << platform::LoaderMessage();
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "morvik_dl_probe"), nullptr);
  ASSERT_EQ(platform::CloseLibrary(library), 0);
  // Closed for good, yet still loaded: a library that registered descriptors must never be
  // mapped a second time.
  void *resident = dlopen(kProbe.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(resident, nullptr);
  if (resident != nullptr) dlclose(resident);
}

TEST(DynamicLibrary, EverySymbolIsBoundWhenOpened) {
  const int before = platform::OpenLibraryReferences();
  EXPECT_EQ(platform::OpenLibrary(kUnresolved.c_str()), nullptr);
  EXPECT_NE(std::string(platform::LoaderMessage()).find("morvik_dl_missing"), std::string::npos)
      << platform::LoaderMessage();
  EXPECT_EQ(platform::OpenLibraryReferences(), before);
}

TEST(DynamicLibrary, MissingFileIsReported) {
  const std::string missing = MORVIK_BINARY_DIR "/platform/dl/tests/libnone.so";
  EXPECT_EQ(platform::OpenLibrary(missing.c_str()), nullptr);
  EXPECT_NE(std::string(platform::LoaderMessage()).find(missing), std::string::npos)
      << platform::LoaderMessage();
}

}  // namespace
