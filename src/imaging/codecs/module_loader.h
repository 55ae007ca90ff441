#pragma once

// The heavy libraries (ImageMagick, the HEIF and JPEG XL codecs, LibRaw, the HTTP client) live in
// modules of their own, loaded the first time a picture or a request needs them, so that a run
// that never touches them does not pay for loading and starting them. A module is a shared object
// in the program's module folder, found from the executable's own path only: `../lib/tesserine`
// beside the installed programs, `lib/tesserine` at the root of a build tree. Each exports one
// function, `tesserine_module`, returning its table of entry points, which starts with a
// ModuleHeader.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tesserine {

// Raised whenever a module's tables change, so that a stale module is refused rather than called.
inline constexpr std::uint32_t kModuleInterface = 1;

struct ModuleHeader {
  std::uint32_t interface = kModuleInterface;
  const char* name;  // the module's own name, as given to LoadModule
};

// The table of the named module ("magick", "heif"...), loaded on the first call (once, whatever
// the threads). Throws Error of kind kMissingModule, naming the module's file, when it is missing
// or cannot be loaded, and on every later call.
const ModuleHeader& LoadModule(const std::string& name);

template <typename Table>
const Table& LoadModuleTable(const std::string& name) {
  return static_cast<const Table&>(LoadModule(name));
}

// Loads the module held in `file`: the path of the module folder's file for `name` goes through
// here, and tests give their own. Throws as LoadModule does.
const ModuleHeader& LoadModuleFile(const std::filesystem::path& file, const std::string& name);

// The modules loaded so far in this process, by name.
std::vector<std::string> LoadedModules();
bool ModuleLoaded(const std::string& name);

// The folder the modules are loaded from: the first of the installed and the build tree's
// layouts that exists beside the executable; the installed one when neither does; empty when
// the executable's own path cannot be read.
std::filesystem::path ModuleFolder();

}  // namespace tesserine

// Every module defines it.
extern "C" const tesserine::ModuleHeader* tesserine_module();
