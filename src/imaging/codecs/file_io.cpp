#include "imaging/codecs/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>

#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

std::string Name(const std::filesystem::path& path) {
  return path.string();
}

[[noreturn]] void ThrowReadError(const std::filesystem::path& path, int error) {
  if (error == ENOENT) {
    throw Error(ErrorKind::kFileNotFound, "cannot open " + Name(path) + ": the file does not exist",
                {Name(path)});
  }
  if (error == ENOMEM) {
    throw Error(ErrorKind::kOutOfMemory, "cannot read " + Name(path) + ": not enough memory",
                {Name(path)});
  }
  const std::string reason = std::strerror(error);
  throw Error(ErrorKind::kUnreadableFile, "cannot read " + Name(path) + ": " + reason,
              {Name(path), reason});
}

const char* KindOfSpecialFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

[[noreturn]] void ThrowNotRegular(const std::filesystem::path& path, mode_t mode) {
  throw Error(
      ErrorKind::kNotRegularFile,
      "cannot open " + Name(path) + ": it is " + KindOfSpecialFile(mode) + ", not a picture file",
      {Name(path)});
}

// The temporary files that a signal must remove. The handler may run on any thread at any moment,
// so the table is fixed in size and each slot is published with an atomic state: 0 free, 1 being
// filled, 2 holding a path the handler may unlink.
constexpr int kSlots = 64;
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
Slot g_slots[kSlots];
// The same for temporary folders, removed with what they hold.
constexpr int kFolderSlots = 16;
Slot g_folder_slots[kFolderSlots];

template <int kCount>
int Register(Slot (&slots)[kCount], const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kCount; ++i) {
    int expected = 0;
    if (slots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(2);
      return i;
    }
  }
  return -1;  // more files under way than slots: this one is only removed by its owner
}

// Frees slot `slot` of a table of `count` (a slot of -1 was never taken).
void Unregister(Slot* slots, int count, int slot) {
  if (slot >= 0 && slot < count) slots[slot].state.store(0);
}

// Removes everything in the folder open as `fd`, folders within it included. It runs in the
// signal handler too, so it allocates nothing and calls only async-signal-safe system calls; the
// depth is bounded so that a deep tree cannot exhaust the stack.
void EmptyFolder(int fd, int depth) {
  constexpr int kMaxDepth = 16;
  alignas(dirent64) char buffer[4096];
  // Entries removed while the folder is read may hide others from the same pass: it is read again
  // until a pass removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    for (;;) {
      const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (entry->d_type != DT_DIR && ::unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (depth >= kMaxDepth) continue;
        const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        EmptyFolder(sub, depth + 1);
        ::close(sub);
        if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

void RemoveFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  EmptyFolder(fd, 0);
  ::close(fd);
  ::rmdir(path);
}

// Threads that hold the handler off (HeldSignals). They block signals meanwhile, but a signal sent
// to the process may run its handler on another thread, which waits for them.
std::atomic<int> g_recording{0};

// Signals blocked on this thread, and the handler on any other thread kept waiting, while it
// lives: for the moment between creating a temporary file and recording it, and for the renames
// that put a temporary folder's files in place.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
    ++g_recording;
  }
  ~HeldSignals() {
    --g_recording;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

constexpr int kCleanups = 4;
std::atomic<void (*)()> g_cleanups[kCleanups];

extern "C" void OnEndingSignal(int signal_number) {
  while (g_recording.load() > 0) {
  }
  for (Slot& slot : g_slots) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  for (Slot& slot : g_folder_slots) {
    if (slot.state.load() == 2) RemoveFolder(slot.path);
  }
  for (auto& cleanup : g_cleanups) {
    if (void (*run)() = cleanup.load()) run();
  }
  ::_exit(128 + signal_number);
}

}  // namespace

void ThrowWriteError(const std::filesystem::path& target, int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    const char* reason =
        error == EFBIG ? "the file would exceed the size allowed here" : "the disk is full";
    throw Error(ErrorKind::kDiskFull, "cannot write " + Name(target) + ": " + reason,
                {Name(target)});
  }
  const std::string reason = std::strerror(error);
  throw Error(ErrorKind::kCannotWrite, "cannot write " + Name(target) + ": " + reason,
              {Name(target), reason});
}

bool IsRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int OpenRegularFile(const std::filesystem::path& path) {
  // Looking first keeps the open from ever touching a device (opening some has effects); the
  // non-blocking open and the check of what was opened catch a file swapped in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ThrowReadError(path, errno);
  if (!S_ISREG(info.st_mode)) ThrowNotRegular(path, info.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowReadError(path, errno);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    if (S_ISREG(info.st_mode)) ThrowReadError(path, error);
    ThrowNotRegular(path, info.st_mode);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {

// Opens `path` and reads its size, refusing a file larger than `max_bytes`; then `read_into`
// is given the descriptor and the size.
template <typename ReadInto>
void ReadSizedFile(const std::filesystem::path& path, std::uint64_t max_bytes,
                   ReadInto&& read_into) {
  const int fd = OpenRegularFile(path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowReadError(path, errno);
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size > max_bytes) {
    throw Error(ErrorKind::kPictureTooLarge,
                "cannot read " + Name(path) + ": the file is too large to be a picture (" +
                    std::to_string(size >> 20) + " MiB, at most " +
                    std::to_string(max_bytes >> 20) + " MiB)",
                {Name(path)});
  }
  read_into(fd, static_cast<std::size_t>(size));
}

// Reads up to `size` bytes into `data`; returns how many there were.
std::size_t ReadUpTo(int fd, std::uint8_t* data, std::size_t size,
                     const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowReadError(path, errno);
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

FileBytes ReadWholeFile(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileBytes file;
  ReadSizedFile(path, max_bytes, [&](int fd, std::size_t size) {
    try {
      file.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
      ThrowReadError(path, ENOMEM);
    }
    file.size = ReadUpTo(fd, file.data.get(), size, path);
  });
  return file;
}

std::span<const std::uint8_t> ReadWholeFileInto(const std::filesystem::path& path,
                                                std::uint64_t max_bytes,
                                                std::vector<std::uint8_t>& buffer) {
  std::size_t read = 0;
  ReadSizedFile(path, max_bytes, [&](int fd, std::size_t size) {
    try {
      if (buffer.size() < size) buffer.resize(size);
    } catch (const std::bad_alloc&) {
      ThrowReadError(path, ENOMEM);
    }
    read = ReadUpTo(fd, buffer.data(), size, path);
  });
  return {buffer.data(), read};
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& target) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(target, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

AtomicFile::AtomicFile(const std::filesystem::path& target) : target_(target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    throw Error(
        ErrorKind::kCannotWrite,
        "cannot write " + Name(target) + ": the folder " + folder.string() + " does not exist",
        {Name(target), "the folder does not exist"});
  }
  if (!S_ISDIR(info.st_mode)) {
    throw Error(ErrorKind::kCannotWrite,
                "cannot write " + Name(target) + ": " + folder.string() + " is not a folder",
                {Name(target), "not a folder"});
  }
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw Error(ErrorKind::kCannotWrite,
                "cannot write " + Name(target) + ": it is " + KindOfSpecialFile(info.st_mode) +
                    ", which a picture cannot replace",
                {Name(target), KindOfSpecialFile(info.st_mode)});
  }
  // A short name of its own: the target's name may already be as long as a name can be.
  std::string pattern = (folder / ".tesserine-XXXXXX").string();
  // Held while the name is recorded, so a signal cannot leave a file it does not know of.
  int error = 0;
  {
    const HeldSignals held;
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    error = errno;
    if (fd_ >= 0) {
      path_ = pattern;
      slot_ = Register(g_slots, path_);
    }
  }
  if (fd_ < 0) ThrowWriteError(target, error);
}

AtomicFile::~AtomicFile() {
  // The name first, while the file is open: that takes no time, and the blocks are freed only
  // when it is closed, which for gigabytes takes a large part of a second. A stopped poster
  // returns at once and leaves the freeing to the pool.
  if (!path_.empty()) ::unlink(path_.c_str());
  Unregister(g_slots, kSlots, slot_);
  if (stream_ != nullptr) {
    std::FILE* stream = stream_;
    RunInBackground([stream] { std::fclose(stream); });
  } else if (fd_ >= 0) {
    const int fd = fd_;
    RunInBackground([fd] { ::close(fd); });
  }
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
  WriteAll(fd_, bytes, target_);
  written_ += bytes.size();
  constexpr std::uint64_t kStep = std::uint64_t{32} << 20;
  if (written_ - sent_ < kStep) return;
  // The step sent before is waited for, so that at most two are on their way at once: the file
  // reaches the disk as it is written, and the commit's sync has little left to do.
  if (sent_ > on_disk_) {
    ::sync_file_range(
        fd_, static_cast<off64_t>(on_disk_), static_cast<off64_t>(sent_ - on_disk_),
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    on_disk_ = sent_;
  }
  ::sync_file_range(fd_, static_cast<off64_t>(sent_), static_cast<off64_t>(written_ - sent_),
                    SYNC_FILE_RANGE_WRITE);
  sent_ = written_;
}

std::FILE* AtomicFile::Stream() {
  if (stream_ == nullptr) {
    stream_ = ::fdopen(fd_, "wb");
    if (stream_ == nullptr) ThrowWriteError(target_, errno);
  }
  return stream_;
}

void AtomicFile::Commit() {
  if (stream_ != nullptr && std::fflush(stream_) != 0) ThrowWriteError(target_, errno);
  // Files made by mkostemp are private to their owner: a replaced file keeps its mode, a new one
  // gets the mode any new file would.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0) {
    ::fchmod(fd_, existing.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  // Without the sync a crash soon after the rename could leave an empty file in the target's
  // place, losing the old picture as well as the new one.
  if (::fsync(fd_) != 0) ThrowWriteError(target_, errno);
  int closed = 0;
  if (stream_ != nullptr) {
    closed = std::fclose(stream_);
    stream_ = nullptr;
  } else {
    closed = ::close(fd_);
  }
  fd_ = -1;
  if (closed != 0) ThrowWriteError(target_, errno);
  if (std::rename(path_.c_str(), target_.c_str()) != 0) ThrowWriteError(target_, errno);
  // Forgotten by the handler only after the rename: a signal in between finds no file to remove.
  path_.clear();
  Unregister(g_slots, kSlots, slot_);
  slot_ = -1;
}

TemporaryFolder::TemporaryFolder(const std::filesystem::path& parent,
                                 const std::filesystem::path& target) {
  const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw Error(
        ErrorKind::kCannotWrite,
        "cannot write " + Name(target) + ": the folder " + folder.string() + " does not exist",
        {Name(target), "the folder does not exist"});
  }
  std::string pattern = (folder / ".tesserine-XXXXXX").string();
  int error = 0;
  {
    const HeldSignals held;
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      slot_ = Register(g_folder_slots, pattern);
    } else {
      error = errno;
    }
  }
  if (path_.empty()) ThrowWriteError(target, error);
}

namespace {

std::atomic<bool> g_folders_in_background{false};
std::mutex g_removals_mutex;
std::condition_variable g_removals_done;
int g_removals_pending = 0;

}  // namespace

void RemoveTemporaryFoldersInBackground(bool on) {
  g_folders_in_background.store(on);
}

void FinishTemporaryFolderRemovals() {
  std::unique_lock<std::mutex> lock(g_removals_mutex);
  g_removals_done.wait(lock, [] { return g_removals_pending == 0; });
}

TemporaryFolder::~TemporaryFolder() {
  if (!g_folders_in_background.load()) {
    RemoveFolder(path_.c_str());
    Unregister(g_folder_slots, kFolderSlots, slot_);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(g_removals_mutex);
    ++g_removals_pending;
  }
  RunInBackground([path = path_.string(), slot = slot_] {
    RemoveFolder(path.c_str());
    Unregister(g_folder_slots, kFolderSlots, slot);
    const std::lock_guard<std::mutex> lock(g_removals_mutex);
    --g_removals_pending;
    g_removals_done.notify_all();
  });
}

void WithCleanupHeld(const std::function<void()>& moves) {
  const HeldSignals held;
  moves();
}

void AddSignalCleanup(void (*cleanup)()) {
  for (auto& slot : g_cleanups) {
    void (*expected)() = nullptr;
    if (slot.compare_exchange_strong(expected, cleanup)) return;
  }
}

void InstallSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigfillset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    ::sigaction(signal_number, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tesserine
