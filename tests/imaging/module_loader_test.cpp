// Loading the modules that hold the heavy libraries, and failing clearly when one is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/codecs/module_loader.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// The path of a shared library mapped into this process, by the start of its file name.
fs::path MappedLibrary(const std::string& name) {
  // A line of /proc/self/maps ends with the path of the mapped file, so everything from the first
  // slash on is the path. Anonymous mappings have no slash and are skipped.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos &&
        fs::path(line.substr(slash)).filename().string().starts_with(name)) {
      return line.substr(slash);
    }
  }
  // An empty path means that no mapping matched; the caller has to check for it.
  return {};
}

TEST(ModuleLoaderTest, EveryCodecModuleLoadsBesideTheProgram) {
  const fs::path folder = ModuleFolder();
  for (const char* name : {"magick", "heif", "jxl", "raw"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / (std::string(name) + ".so"))) << folder << " " << name;
    EXPECT_EQ(LoadModule(name).name, std::string(name));
    EXPECT_TRUE(ModuleLoaded(name));
  }
}

TEST(ModuleLoaderTest, AModuleThatCannotServeIsAClearErrorEveryTime) {
  // The process id keeps apart the folders of test programs running at the same time.
  const fs::path dir =
      fs::temp_directory_path() / ("tesserine-modules-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "garbage.so") << "not a shared object";
  // This case needs a genuine shared library that is not a module, and one already mapped here has
  // a path known to exist.
  const fs::path zlib = MappedLibrary("libz.so");
  ASSERT_FALSE(zlib.empty());
  struct Case {
    fs::path file;
    std::string name;
    std::string says;
  };
  const Case cases[] = {
      {dir / "absent.so", "absent", "is missing"},
      {dir / "garbage.so", "garbage", "cannot be loaded"},
      {zlib, "zlib", "is not this version's zlib module"},
      // A module of this program, but not the one asked for.
      {ModuleFolder() / "raw.so", "not-raw", "is not this version's not-raw module"},
  };
  for (const Case& c : cases) {
    // The second attempt checks that an earlier failure changes neither the kind of error nor its
    // message.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        LoadModuleFile(c.file, c.name);
        ADD_FAILURE() << c.name << " loaded";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::kMissingModule) << e.what();
        // This has to be an ASSERT, because args()[0] is read on the next line.
        ASSERT_EQ(e.args().size(), 2u) << e.what();
        EXPECT_EQ(e.args()[0], c.file.string());
        const std::string message = e.what();
        EXPECT_NE(message.find(c.file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
      }
    }
    // Neither failed attempt may leave the name registered as loaded.
    EXPECT_FALSE(ModuleLoaded(c.name)) << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tesserine
