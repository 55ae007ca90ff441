/*
 * Walks a folder with an explicit stack rather than recursion and turns its entries into a list of
 * picture files, judged by extension and entry type. The library is filled only after the whole
 * walk has succeeded, so a stop or an error part-way leaves it empty. Failure on the starting
 * folder throws, with errno sorted into an error kind; failure further down only shortens the
 * result.
 */
#include "tiles/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "imaging/codecs/image_file.h"
#include "imaging/error.h"
#include "mosaic/tile_library.h"

namespace tesserine {
namespace {

constexpr int kProgressEvery = 256;

using FolderId = std::pair<dev_t, ino_t>;

}  // namespace

Error FolderError(const std::string& what, const std::string& folder, int error_number) {
  const std::string message = what + " " + folder + ": " + std::strerror(error_number);
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return Error(ErrorKind::kFolderNotFound, message, {folder});
    case EACCES:
    case EPERM:
      return Error(ErrorKind::kFolderNotReadable, message, {folder});
    default:
      return Error(message);
  }
}

std::string JoinFolderAndName(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<ListedFile> ListImageFiles(const std::string& folder, const ListingOptions& options) {
  struct Closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::vector<ListedFile> files;
  // Inode numbers are unique only within one file system, so the device is part of the key.
  std::set<FolderId> seen;
  int entries = 0;
  // Folders still to list, the next one last.
  std::vector<std::string> pending{folder};
  bool top = true;
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    const std::unique_ptr<DIR, Closer> dir(::opendir(current.c_str()));
    if (!dir) {
      if (top) throw FolderError("cannot list the folder", current, errno);
      continue;
    }
    // The identity comes from the open handle, so it is that of the folder about to be read, even
    // when the path went through a link.
    if (options.recursive) {
      struct stat info {};
      if (::fstat(::dirfd(dir.get()), &info) != 0 ||
          !seen.insert({info.st_dev, info.st_ino}).second) {
        continue;
      }
    }
    // Kept apart until the folder is read through, then pushed in reverse: with a and b found in
    // that order, b is pushed first and a is popped first.
    std::vector<std::string> subfolders;
    for (;;) {
      // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
      // them apart. A subfolder that fails midway keeps the files already found.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0 && top) {
          throw FolderError("cannot list the folder", current, errno);
        }
        break;
      }
      // Counts entries before any filter and across all folders, so a long run without pictures
      // can still be cancelled.
      if (++entries % kProgressEvery == 0) {
        if (options.cancel) options.cancel->ThrowIfCancelled();
        if (options.progress) options.progress(entries);
      }
      const std::string name = entry->d_name;
      if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
      const bool known = entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN;
      const bool readable_extension = CanReadExtension(LowerExtension(name));
      // Without recursion a folder is of no use, so the name alone rules the entry out and saves a
      // stat. With recursion it may still be a folder.
      if (!readable_extension && !options.recursive) continue;
      if (known && entry->d_type != DT_REG && entry->d_type != DT_DIR) continue;
      if (known && entry->d_type == DT_DIR && !options.recursive) continue;
      if (known && entry->d_type == DT_REG && !readable_extension) continue;
      std::string path = JoinFolderAndName(current, name);
      bool is_file = entry->d_type == DT_REG;
      bool is_folder = entry->d_type == DT_DIR;
      // Links, and file systems that do not say, need the entry's attributes (which opens nothing).
      if (!known) {
        struct stat info {};
        // stat follows links, so a link counts as its target; a dangling one is neither file nor
        // folder and is dropped.
        const bool found = ::stat(path.c_str(), &info) == 0;
        is_file = found && S_ISREG(info.st_mode);
        is_folder = found && S_ISDIR(info.st_mode);
      }
      if (is_folder && options.recursive) {
        subfolders.push_back(std::move(path));
      } else if (is_file && readable_extension) {
        files.push_back({std::move(path), name});
      }
    }
    top = false;
    // The first subfolder is listed next.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
      pending.push_back(std::move(*it));
  }
  return files;
}

void ListIntoLibrary(const std::string& folder, bool recursive, TileLibrary& library,
                     ProgressHost& host) {
  // A destructor clears the status, so it also happens when the listing throws.
  struct StatusScope {
    ProgressHost& host;
    ~StatusScope() { host.SetStatus(""); }
  } status{host};
  library.Clear();
  host.SetStatusCount(kListingStatus, 0);
  ListingOptions options;
  options.recursive = recursive;
  options.cancel = &host.Cancellation();
  options.progress = [&host](int entries) {
    host.SetStatusCount(kListingStatus, entries);
    host.Step();
  };
  for (ListedFile& file : ListImageFiles(folder, options)) {
    library.AddFile(std::move(file.path), std::move(file.name));
  }
}

}  // namespace tesserine
