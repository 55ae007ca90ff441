#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/error.h"
#include "imaging/progress_host.h"

namespace tesserine {

class TileLibrary;

// Status key of a folder's listing, shown with the number of entries seen (the host words it).
inline constexpr char kListingStatus[] = "listing";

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

// Fills `library`, emptied first, with the picture files of `folder` (and its subfolders when
// `recursive`). The host is told the entries seen every few hundred entries, lets its events run
// then, and stops the listing with its token (Cancelled); its status is cleared however the
// listing ends. Throws Error when the folder cannot be listed.
void ListIntoLibrary(const std::string& folder, bool recursive, TileLibrary& library,
                     ProgressHost& host);

// The failure to list or enter `folder`, from the errno value of the call that failed: of kind
// kFolderNotFound when the folder is not there (or is no folder), kFolderNotReadable when it may
// not be read, of no particular kind otherwise. The message is "`what` FOLDER: REASON".
Error FolderError(const std::string& what, const std::string& folder, int error_number);

// The folder and the name with one separator between them, however the folder ends.
std::string JoinFolderAndName(const std::string& folder, const std::string& name);

}  // namespace tesserine
