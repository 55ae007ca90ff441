#pragma once

// Faults of the file system that a test can bring about without special mounts: a disk that fills
// up and a folder that cannot be written to.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace tesserine {

// Files cannot grow past `bytes` while this lives: writes fail with EFBIG as on a full disk.
class DiskFull {
 public:
  explicit DiskFull(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit small = old_limit_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~DiskFull() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  DiskFull(const DiskFull&) = delete;
  DiskFull& operator=(const DiskFull&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = nullptr;
};

// The folder is read-only while this lives. Permissions do not bind the superuser, so when the
// tests run as root the process also acts as the unprivileged user "nobody" meanwhile.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    struct stat st {};
    ::stat(folder_.c_str(), &st);
    old_mode_ = st.st_mode & 07777;
    ::chmod(folder_.c_str(), 0555);
    if (::geteuid() == 0) {
      was_root_ = true;
      constexpr uid_t kNobody = 65534;
      ::setegid(kNobody);
      ::seteuid(kNobody);
    }
  }
  ~ReadOnlyFolder() {
    if (was_root_) {
      ::seteuid(0);
      ::setegid(0);
    }
    ::chmod(folder_.c_str(), old_mode_);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  std::filesystem::path folder_;
  mode_t old_mode_ = 0700;
  bool was_root_ = false;
};

}  // namespace tesserine
