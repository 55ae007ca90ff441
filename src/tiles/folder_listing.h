#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imaging/cancel.h"

namespace tesserine {

struct ListedFile {
  std::string path;  // the folder and the file name
  std::string name;  // the file name alone
};

struct ListingOptions {
  // Subfolders too, at any depth, each folder's files before its subfolders'. A folder reached
  // again through a link is not listed twice, so links that loop end.
  bool recursive = false;
  // Checked between entries; a stop throws Cancelled.
  const CancelToken* cancel = nullptr;
  // Told the number of entries seen so far, every few hundred entries.
  std::function<void(int entries)> progress;
};

// The picture files of a folder, in the order the file system gives them (not sorted): files
// whose extension, in any case, is that of a format the program reads. Hidden files and folders
// (names starting with a dot) are left out. Only the folders' entries are read; no file is opened,
// so a file that holds no picture is listed all the same. Throws Error when the folder cannot be
// listed; a subfolder that cannot be entered is passed over.
std::vector<ListedFile> ListImageFiles(const std::string& folder,
                                       const ListingOptions& options = {});

// The folder and the name with one separator between them, however the folder ends.
std::string JoinFolderAndName(const std::string& folder, const std::string& name);

}  // namespace tesserine
