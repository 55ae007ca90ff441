#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tesserine {

// What went wrong, so that a host can word the failure in its own language. The English message
// stays the command line's text; the desktop program words the kind with the arguments.
enum class ErrorKind {
  kGeneric,            // no better kind: the host shows the English message
  kCancelled,          // the user stopped the work
  kFileNotFound,       // args: file
  kNotRegularFile,     // args: file
  kUnreadableFile,     // args: file, reason
  kTruncatedFile,      // args: file
  kCorruptFile,        // args: file
  kUnknownFormat,      // args: file (or extension)
  kPictureTooLarge,    // args: file, width, height
  kOutOfMemory,        // args: file
  kCannotWrite,        // args: file, reason
  kDiskFull,           // args: file
  kNoPictureInFolder,  // args: folder
  kFolderNotFound,     // args: folder; it is not there, or is no folder
  kFolderNotReadable,  // args: folder; the user may not read or enter it
  kNoReadableTile,     // args: number of pictures, none of which could be read
  kNoNetwork,          // args: address
  kRateLimited,        // args: address, seconds to wait
  kSiteRefused,        // args: address, status line
  kUnexpectedReply,    // args: address
  kMissingModule,      // args: module file, reason; a part of the program is missing or broken
};

// Every failure a user can act on: the message says what failed and why, naming the file or
// address involved; the kind and arguments let a host word it again.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  Error(ErrorKind kind, const std::string& message, std::vector<std::string> args = {})
      : std::runtime_error(message), kind_(kind), args_(std::move(args)) {}

  ErrorKind kind() const { return kind_; }
  const std::vector<std::string>& args() const { return args_; }

 private:
  ErrorKind kind_ = ErrorKind::kGeneric;
  std::vector<std::string> args_;
};

}  // namespace tesserine
