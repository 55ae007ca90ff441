#pragma once

#include <string>
#include <vector>

namespace tesserine {

struct ListedFile {
  std::string path;  // the folder and the file name
  std::string name;  // the file name alone
};

// The picture files of one folder, in the order the file system gives them (not sorted): files
// whose extension, in any case, is that of a format the program reads. Folders are not entered,
// and hidden files (names starting with a dot) are left out. Only the folder's entries are read;
// no file is opened, so a file that holds no picture is listed all the same. Throws Error when
// the folder cannot be listed.
std::vector<ListedFile> ListImageFiles(const std::string& folder);

// The folder and the name with one separator between them, however the folder ends.
std::string JoinFolderAndName(const std::string& folder, const std::string& name);

}  // namespace tesserine
