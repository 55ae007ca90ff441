#include "tiles/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "imaging/codecs/image_file.h"
#include "imaging/error.h"

namespace tesserine {

std::string JoinFolderAndName(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<ListedFile> ListImageFiles(const std::string& folder) {
  struct Closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, Closer> dir(::opendir(folder.c_str()));
  if (!dir) throw Error("cannot list the folder " + folder + ": " + std::strerror(errno));
  std::vector<ListedFile> files;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw Error("cannot list the folder " + folder + ": " + std::strerror(errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
    if (!CanReadExtension(LowerExtension(name))) continue;
    std::string path = JoinFolderAndName(folder, name);
    bool is_file = entry->d_type == DT_REG;
    // Links, and file systems that do not say, need the entry's attributes (which opens nothing).
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      is_file = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    if (!is_file) continue;
    files.push_back({std::move(path), name});
  }
  return files;
}

}  // namespace tesserine
