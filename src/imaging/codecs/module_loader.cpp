#include "imaging/codecs/module_loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <system_error>

#include "imaging/codecs/colour_profile.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/heif_codec.h"
#include "imaging/codecs/library_output.h"
#include "imaging/codecs/magick_codec.h"
#include "imaging/error.h"
#include "imaging/image.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

// Where the modules are, from the executable's folder: the installed layout first, then a build
// tree's (whose programs lie one or two folders below its root). Never the current folder nor a
// path from the environment: what is loaded runs with the program's rights.
constexpr const char* kModuleFolders[] = {TESSERINE_INSTALLED_MODULE_FOLDER, "../lib/tesserine",
                                          "../../lib/tesserine"};

// What the modules call back in the program, which exports it. A program takes from the static
// libraries only what it refers to itself: these references make sure that every program able to
// load a module holds all of it.
[[gnu::used]] void (*const kCalledByModules[])() = {
    reinterpret_cast<void (*)()>(&AddSignalCleanup),
    reinterpret_cast<void (*)()>(&CheckDecodeMemory),
    reinterpret_cast<void (*)()>(&CheckImageDimensions),
    reinterpret_cast<void (*)()>(&ConvertProfileToSrgb),
    reinterpret_cast<void (*)()>(&LooksLikeAvif),
    reinterpret_cast<void (*)()>(&LooksLikeHeic),
    reinterpret_cast<void (*)()>(&MagickFormatKind),
    reinterpret_cast<void (*)()>(&MagickRecognises),
    reinterpret_cast<void (*)()>(&ParallelForDynamic),
    reinterpret_cast<void (*)()>(&SrgbProfile),
    reinterpret_cast<void (*)()>(&WorkerCount),
    reinterpret_cast<void (*)()>(&WriteAll),
};
[[gnu::used]] std::string CaptureForModules() {
  CaptureLibraryOutput capture(false);
  return capture.Finish();
}

struct Loaded {
  const ModuleHeader* table = nullptr;
  std::string file;
  std::string failure;  // empty once loaded
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, Loaded>& Modules() {
  static std::map<std::string, Loaded> modules;
  return modules;
}

// The module's table; throws when it could not be loaded.
const ModuleHeader& TableOf(const Loaded& loaded) {
  if (loaded.table == nullptr) {
    throw Error(ErrorKind::kMissingModule,
                "the program's module " + loaded.file + " " + loaded.failure +
                    ": the program is not completely installed",
                {loaded.file, loaded.failure});
  }
  return *loaded.table;
}

Loaded Open(const std::filesystem::path& file, const std::string& name) {
  Loaded loaded;
  loaded.file = file.string();
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    loaded.failure = "is missing";
    return loaded;
  }
  // Resolved at once, so that a module missing one of its libraries fails here rather than part
  // way through a picture; kept to itself, so that the libraries of two modules never meet.
  void* handle = dlopen(loaded.file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    loaded.failure = std::string("cannot be loaded (") + (reason ? reason : "unknown reason") + ")";
    return loaded;
  }
  // Modules stay loaded for the life of the process: their libraries keep state (ImageMagick's
  // start-up, the HTTP client's) that outlives any one call.
  using Entry = const ModuleHeader* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, "tesserine_module"));
  const ModuleHeader* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->interface != kModuleInterface || table->name == nullptr ||
      name != table->name) {
    loaded.failure = "is not this version's " + name + " module";
    return loaded;
  }
  loaded.table = table;
  return loaded;
}

const ModuleHeader& Load(const std::string& name, const std::filesystem::path& file) {
  const std::lock_guard<std::mutex> guard(Lock());
  auto found = Modules().find(name);
  if (found == Modules().end()) found = Modules().emplace(name, Open(file, name)).first;
  return TableOf(found->second);
}

}  // namespace

std::filesystem::path ModuleFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without the program's own path there is no trusted folder: nothing relative to the current
  // one is tried.
  if (error || !program.is_absolute()) return {};
  const std::filesystem::path beside = program.parent_path();
  for (const char* folder : kModuleFolders) {
    const std::filesystem::path candidate = (beside / folder).lexically_normal();
    if (std::filesystem::is_directory(candidate, error)) return candidate;
  }
  return (beside / kModuleFolders[0]).lexically_normal();
}

const ModuleHeader& LoadModule(const std::string& name) {
  {
    // The usual case, once the module is in: no look at the file system.
    const std::lock_guard<std::mutex> guard(Lock());
    const auto found = Modules().find(name);
    if (found != Modules().end()) return TableOf(found->second);
  }
  const std::filesystem::path folder = ModuleFolder();
  if (folder.empty()) return Load(name, "/proc/self/exe/../lib/tesserine/" + name + ".so");
  return Load(name, folder / (name + ".so"));
}

const ModuleHeader& LoadModuleFile(const std::filesystem::path& file, const std::string& name) {
  return Load(name, file);
}

std::vector<std::string> LoadedModules() {
  const std::lock_guard<std::mutex> guard(Lock());
  std::vector<std::string> names;
  for (const auto& [name, loaded] : Modules()) {
    if (loaded.table != nullptr) names.push_back(name);
  }
  return names;
}

bool ModuleLoaded(const std::string& name) {
  const std::lock_guard<std::mutex> guard(Lock());
  const auto found = Modules().find(name);
  return found != Modules().end() && found->second.table != nullptr;
}

}  // namespace tesserine
