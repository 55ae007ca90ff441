#pragma once

#include <mutex>
#include <string>

namespace tesserine {

// Catches what a C library prints on the process's standard output and error while this lives,
// for the libraries that print and offer no way to stop them (libwmf under ImageMagick): the
// program's own output stays clean and the text can be folded into our error message. Standard
// output and error are shared by the whole process, so captures are taken one at a time and
// anything other threads print meanwhile is caught too; keep them short and rare.
class CaptureLibraryOutput {
 public:
  // `active` false makes a capture that does nothing, for code paths that need none.
  explicit CaptureLibraryOutput(bool active = true);
  ~CaptureLibraryOutput();
  CaptureLibraryOutput(const CaptureLibraryOutput&) = delete;
  CaptureLibraryOutput& operator=(const CaptureLibraryOutput&) = delete;

  // Puts standard output and error back and returns the first line worth showing a user of what
  // was caught ("" when nothing was), without the library's source locations.
  std::string Finish();

 private:
  std::unique_lock<std::mutex> lock_;
  int capture_fd_ = -1;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

}  // namespace tesserine
