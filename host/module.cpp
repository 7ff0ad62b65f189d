// SPDX-License-Identifier: MIT
#include "duvoz/host/module.h"

#include "duvoz/host/error.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#ifndef DUVOZ_MODULE_LINK
// Finds the decoder module, loads it and takes its routines into a table of typed pointers. find()
// settles on a path and the constructor opens it, looks up VwGetRtns and passes that to
// takeTable(); linked() feeds takeTable() a function the caller already has. A Module owns its
// library handle and a move passes it on, so the entries taken from a loaded library may be called
// only while the owning object lives.
#define DUVOZ_MODULE_LINK "libduvoz_oza.so"
#endif
#ifndef DUVOZ_MODULE_FILE
#define DUVOZ_MODULE_FILE "libduvoz_oza.so"
#endif
#ifndef DUVOZ_MODULE_SONAME
#define DUVOZ_MODULE_SONAME "libduvoz_oza.so.1"
#endif
#ifndef DUVOZ_INSTALLED_MODULE
#define DUVOZ_INSTALLED_MODULE "../lib/libduvoz_oza.so.1"
#endif

namespace duvoz::host {
namespace {

// The table must have room for every entry VwGetRtns may write (0 to 18).
constexpr uint16_t kTableSize = 19;

// Changes only the pointer's type: the call is right only if the entry's declared signature is
// that of the routine in that slot.
template <typename F>
F typed(VwRtn r) {
  return reinterpret_cast<F>(r);
}

// Follows the kernel's link to the running program, so neither the working directory nor the way
// it was started matters. An empty result makes find() skip the places beside the executable.
std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

bool isFile(const std::string &path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Asks the loader which file holds the given address, then resolves links, so the result is the
// real folder. Empty when either step fails.
std::string folderOfCode(const void *code) {
  Dl_info info{};
  if (dladdr(code, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string{} : file.parent_path().string();
}

Module::Module(const std::string &path) : path_(path) {
  // Clears an older error, so that the message read below belongs to this load.
  dlerror();
  // RTLD_NOW makes unresolved functions fail here and not at a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char *why = dlerror();
    throw HostError("module not loadable: " + path + ": " + (why ? why : "unknown reason"));
  }
  void *sym = dlsym(handle_, "VwGetRtns");
  if (sym == nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw HostError("module not loadable: " + path + ": no entry point VwGetRtns");
  }
  // The destructor does not run for a constructor that throws, so the handle must be closed here.
  try {
    takeTable(reinterpret_cast<GetRtns>(sym));
  } catch (...) {
    dlclose(handle_);
    handle_ = nullptr;
    throw;
  }
}

Module Module::linked(GetRtns getRtns, const std::string &name) {
  Module module;
  module.path_ = name;
  module.takeTable(getRtns);
  return module;
}

void Module::takeTable(GetRtns getRtns) {
  // Zeroed first, so that a slot the module leaves unwritten is caught as empty below.
  VwRtn table[kTableSize] = {};
  getRtns(table, kTableSize);
  entry_.streamOpen = typed<decltype(entry_.streamOpen)>(table[0]);
  entry_.streamSection = typed<decltype(entry_.streamSection)>(table[1]);
  entry_.streamRead = typed<decltype(entry_.streamRead)>(table[2]);
  entry_.streamTell = typed<decltype(entry_.streamTell)>(table[3]);
  entry_.streamSeek = typed<decltype(entry_.streamSeek)>(table[4]);
  entry_.getInfo = typed<decltype(entry_.getInfo)>(table[5]);
  entry_.getData = typed<decltype(entry_.getData)>(table[6]);
  entry_.setData = typed<decltype(entry_.setData)>(table[7]);
  entry_.localUp = typed<decltype(entry_.localUp)>(table[8]);
  entry_.localDown = typed<decltype(entry_.localDown)>(table[9]);
  entry_.allocProc = typed<decltype(entry_.allocProc)>(table[10]);
  entry_.freeProc = typed<decltype(entry_.freeProc)>(table[11]);
  entry_.setUser = typed<decltype(entry_.setUser)>(table[12]);
  entry_.setSoRtn = typed<decltype(entry_.setSoRtn)>(table[13]);
  entry_.streamClose = typed<decltype(entry_.streamClose)>(table[14]);
  // Entries 0 to 14 are required; anything written to 15 to 18 is ignored.
  for (int i = 0; i <= 14; ++i) {
    if (table[i] == nullptr)
      throw HostError("module not loadable: " + path_ + ": entry " + std::to_string(i) +
                      " of its table is empty");
  }
}

Module Module::find(const std::string &explicitPath, const std::vector<std::string> &firstPlaces) {
  if (!explicitPath.empty()) {
    if (!isFile(explicitPath)) throw HostError("module not found: " + explicitPath);
    return Module(explicitPath);
  }
  // DUVOZ_MODULE, when set, is the only place: a wrong value must not be
  // hidden by a module found elsewhere.
  if (const char *env = std::getenv("DUVOZ_MODULE"); env != nullptr && *env != '\0') {
    if (!isFile(env)) throw HostError(std::string("module not found: ") + env + " (from DUVOZ_MODULE)");
    return Module(env);
  }
  // Each place is looked at as soon as it is made: the usual first hit
  // then costs one path (making them all cost a tenth of the tool's start).
  std::string tried;
  // Keeps each missed place for the final error message.
  auto holdsModule = [&tried](const std::string &place) {
    if (isFile(place)) return true;
    tried += place + ", ";
    return false;
  };
  // The first file that exists decides: if it fails to load, the constructor throws and no later
  // place is tried.
  for (const auto &place : firstPlaces)
    if (holdsModule(place)) return Module(place);
  if (auto dir = executableDir(); !dir.empty()) {
    // Next to the executable under any of its names: the plain one (a tool
    // copied with the module beside it), the soname, the versioned file.
    for (const char *name : {DUVOZ_MODULE_LINK, DUVOZ_MODULE_SONAME, DUVOZ_MODULE_FILE}) {
      const std::string place = (dir / name).string();
      if (holdsModule(place)) return Module(place);
    }
    // With the default macro, a program in /opt/x/bin gives /opt/x/lib/libduvoz_oza.so.1.
    const std::string installed = (dir / DUVOZ_INSTALLED_MODULE).lexically_normal().string();
    if (holdsModule(installed)) return Module(installed);
  }
  // Last, the system's library path (an installed package).
  if (void *probe = dlopen(DUVOZ_MODULE_SONAME, RTLD_LAZY | RTLD_LOCAL); probe != nullptr) {
    // The probe only shows that the loader can find the name; the constructor opens it again and
    // takes the table.
    dlclose(probe);
    return Module(DUVOZ_MODULE_SONAME);
  }
  tried += DUVOZ_MODULE_SONAME " on the system library path";
  throw HostError("module not found (tried " + tried + "; use --module or DUVOZ_MODULE)");
}

// The source's handle becomes null, so its destructor closes nothing.
Module::Module(Module &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      entry_(other.entry_) {}

Module &Module::operator=(Module &&other) noexcept {
  // Without this test, assigning an object to itself would close the library its entries point
  // into.
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    entry_ = other.entry_;
  }
  return *this;
}

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace duvoz::host
