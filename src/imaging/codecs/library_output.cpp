/*
 * Redirects the process's standard output and error into a memory file, then restores them and
 * picks one readable line from what was caught. The constructor takes a process-wide lock and
 * swaps the descriptors; Finish undoes both, and the destructor calls it in case nobody did.
 */
#include "imaging/codecs/library_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace tesserine {
namespace {

std::mutex& CaptureMutex() {
  static std::mutex mutex;
  return mutex;
}

// "ERROR: player.c (495): libwmf: wmf with bizarre record size; bailing..." reads as "wmf with
// bizarre record size".
std::string Readable(std::string line) {
  // The location is cut only after one of these prefixes, so "): " inside other messages stays.
  for (const char* prefix : {"ERROR: ", "WARNING: "}) {
    if (line.rfind(prefix, 0) == 0) {
      line.erase(0, std::char_traits<char>::length(prefix));
      if (auto colon = line.find("): "); colon != std::string::npos) line.erase(0, colon + 3);
    }
  }
  if (line.rfind("libwmf: ", 0) == 0) line.erase(0, 8);
  if (auto end = line.find(";"); end != std::string::npos) line.erase(end);
  while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return line;
}

}  // namespace

CaptureLibraryOutput::CaptureLibraryOutput(bool active) {
  if (!active) return;
  lock_ = std::unique_lock<std::mutex>(CaptureMutex());
  capture_fd_ = ::memfd_create("library-output", MFD_CLOEXEC);
  if (capture_fd_ < 0) return;
  // Text buffered before the capture goes to the real outputs first, or it would be caught as the
  // library's.
  std::fflush(stdout);
  std::fflush(stderr);
  saved_out_ = ::dup(STDOUT_FILENO);
  saved_err_ = ::dup(STDERR_FILENO);
  ::dup2(capture_fd_, STDOUT_FILENO);
  ::dup2(capture_fd_, STDERR_FILENO);
}

CaptureLibraryOutput::~CaptureLibraryOutput() {
  Finish();
}

std::string CaptureLibraryOutput::Finish() {
  // Makes a second call harmless, such as the destructor's after an explicit one, and covers
  // inactive captures.
  if (capture_fd_ < 0) return "";
  // What the library left in stdio's buffers belongs to the capture as well.
  std::fflush(stdout);
  std::fflush(stderr);
  if (saved_out_ >= 0) ::dup2(saved_out_, STDOUT_FILENO), ::close(saved_out_);
  if (saved_err_ >= 0) ::dup2(saved_err_, STDERR_FILENO), ::close(saved_err_);
  saved_out_ = saved_err_ = -1;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  ::lseek(capture_fd_, 0, SEEK_SET);
  // Reading stops once 64 KiB are held, however much was printed.
  while (text.size() < 65536 && (n = ::read(capture_fd_, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(capture_fd_);
  capture_fd_ = -1;
  if (lock_.owns_lock()) lock_.unlock();
  // Errors tell more than the debugging chatter printed before them.
  std::istringstream lines(text);
  std::string line, first;
  while (std::getline(lines, line)) {
    // The first error wins even after other lines; without one, the first line that is not empty
    // is used.
    if (line.rfind("ERROR: ", 0) == 0) return Readable(line);
    if (first.empty()) first = line;
  }
  return Readable(first);
}

}  // namespace tesserine
