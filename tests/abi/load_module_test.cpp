// SPDX-License-Identifier: MIT
// The module loaded at run time the way a host loads it.
#include "duvoz_oza.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

// Loads the built module with dlopen afresh for each fixture test and reaches it by symbol name
// alone. The tests compare the exported names with a list file, check that some internal names do
// not resolve, match the routine table against the exports and make one query. The last test loads
// nothing: it compares the size of ImgSave in C++ with the size a C function reports.
extern "C" size_t duvozCHeaderSaveSize(void);

// The scan line is read-only for the host.
static_assert(std::is_same_v<SoScanLineRtn, void (*)(const uint8_t *, VwUser, VwUser)>);
static_assert(sizeof(VwUser) == sizeof(void *));

namespace {

class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // module's names out of the global scope.
    module = dlopen(DUVOZ_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, so the handle can be null here.
    if (module != nullptr) dlclose(module);
  }
  void *sym(const char *name) { return dlsym(module, name); }

  void *module = nullptr;
};

TEST_F(LoadedModule, EveryEntryPointIsFoundByName) {
  std::ifstream list(DUVOZ_SYMBOL_LIST);
  std::vector<std::string> names;
  for (std::string name; std::getline(list, name);)
    if (!name.empty()) names.push_back(name);
  // A list that cannot be opened yields no names, and the loop below would then pass without
  // checking anything.
  ASSERT_FALSE(names.empty());
  for (const std::string &name : names) EXPECT_NE(sym(name.c_str()), nullptr) << name;
}

TEST_F(LoadedModule, InternalNamesStayHidden) {
  for (const char *name : {"noOutput", "_Z11allocZeroedjP7ImgProc", "kFileTypes", "_ZN5duvoz9heapAllocEm",
                           "_ZN5duvoz13allocFailHookE"})
    EXPECT_EQ(sym(name), nullptr) << name;
}

TEST_F(LoadedModule, TableEntriesAreTheExportedEntryPoints) {
  auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(sym("VwGetRtns"));
  ASSERT_NE(getRtns, nullptr);
  VwRtn table[19] = {};
  getRtns(table, 19);
  const char *names[19] = {"VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell", "VwStreamSeek",
                           "VwGetInfo",    "VwGetData",       "VwSetData",    "VwLocalUp",    "VwLocalDown",
                           "VwAllocProc",  "VwFreeProc",      "VwSetUser",    "VwSetSoRtn",   "VwStreamClose",
                           nullptr,        nullptr,           "VwStreamReadRecord", "VwDoSpecial"};
  for (int i = 0; i < 19; ++i) {
    // Slots 15 and 16 have no name and must be null.
    void *expected = names[i] == nullptr ? nullptr : sym(names[i]);
    EXPECT_EQ(reinterpret_cast<void *>(table[i]), expected) << "entry " << i;
  }
}

TEST_F(LoadedModule, AnswersAnInfoQuery) {
  auto getInfo = reinterpret_cast<decltype(&VwGetInfo)>(sym("VwGetInfo"));
  ASSERT_NE(getInfo, nullptr);
  int16_t id = 0;
  EXPECT_EQ(getInfo(&id, 7, 0), 1);
  EXPECT_EQ(id, IMG_FILE_ID);
}

TEST(PublicHeader, SameRecordSizesFromC) { EXPECT_EQ(duvozCHeaderSaveSize(), sizeof(ImgSave)); }

}  // namespace
