#pragma once

// The one place where the program touches files: reading a whole file, writing all of a buffer,
// and replacing a file atomically. Every reader, writer, the folder listing and the tile analysis
// go through it, so special files, size limits, signals and error wording are handled once.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tesserine {

// A whole file in memory. The buffer is not zeroed first: every byte is read into it.
struct FileBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;

  std::span<const std::uint8_t> Span() const { return {data.get(), size}; }
};

// Opens `path` for reading without ever blocking: a FIFO, a device, a socket or a folder is
// refused at once (ErrorKind::kNotRegularFile), whatever the path resolves to at the moment of the
// open, so a file replaced between a listing and its reading is caught too. A missing file is
// ErrorKind::kFileNotFound. Returns a descriptor in blocking mode, closed on exec.
int OpenRegularFile(const std::filesystem::path& path);

// The whole of a regular file. A file larger than `max_bytes` is refused
// (ErrorKind::kPictureTooLarge) before anything is read.
FileBytes ReadWholeFile(const std::filesystem::path& path, std::uint64_t max_bytes);

// As ReadWholeFile, into `buffer`, which grows as needed and is never shrunk: for reading many
// files one after the other without a fresh allocation (and its first-touch page faults) each.
// The span is the file's bytes at the start of the buffer, valid until the buffer changes.
std::span<const std::uint8_t> ReadWholeFileInto(const std::filesystem::path& path,
                                                std::uint64_t max_bytes,
                                                std::vector<std::uint8_t>& buffer);

// True when `path` names a regular file or a link to one; nothing is opened.
bool IsRegularFile(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, retrying short writes and interruptions. Throws Error naming
// `target` (ErrorKind::kDiskFull when the disk or the file-size limit is reached, else
// kCannotWrite).
void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& target);

// The failure to write `target` for the errno value `error`, worded once with the file's name.
[[noreturn]] void ThrowWriteError(const std::filesystem::path& target, int error);

// A file that replaces `target` only once it is complete. The data goes to a temporary file with
// a short name in the target's folder (so any name legal for the target works); Commit() syncs it
// to disk and renames it over the target, keeping the mode of a file it replaces. Dropped without
// a commit, or when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE (see
// InstallSignalCleanup), the temporary file is removed and the target is left as it was.
//
// What Write() adds is sent to the disk as the file grows, a few tens of megabytes at a time, so
// that the commit of a file of gigabytes (a poster) does not wait seconds for its sync. A dropped
// file's name goes at once; its blocks, which take a while to free when there are gigabytes of
// them, are freed on the thread pool.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  int Fd() const { return fd_; }
  const std::filesystem::path& Target() const { return target_; }
  // A stdio stream over the file for writers that want one; the file is then closed through it.
  std::FILE* Stream();
  void Write(std::span<const std::uint8_t> bytes);
  void Commit();

 private:
  std::filesystem::path target_;
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;  // the signal handler's record of the temporary file
  std::FILE* stream_ = nullptr;
  // Bytes added by Write, those sent to the disk, and those known to be on it.
  std::uint64_t written_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t on_disk_ = 0;
};

// A folder for a set of files that replace others only once all of them are complete (the
// description, page and tiles of a Deep Zoom export). It is made with a short hidden name in
// `parent`; the files are moved out of it into place (under WithCleanupHeld). Dropped, or when the
// process is ended by one of InstallSignalCleanup's signals, it is removed with everything still
// in it. `target` names the output in error messages.
class TemporaryFolder {
 public:
  TemporaryFolder(const std::filesystem::path& parent, const std::filesystem::path& target);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  int slot_ = -1;  // the signal handler's record of the folder
};

// A program whose windows must not wait on a disk (the desktop program) has the folders of
// TemporaryFolder removed on the thread pool when they are dropped: a Deep Zoom export stopped
// part way may hold tens of thousands of files. The folder stays known to the signal handler
// until it is gone. Such a program finishes those removals before it ends.
void RemoveTemporaryFoldersInBackground(bool on);
void FinishTemporaryFolderRemovals();

// Runs `moves` with the ending signals held off until it returns: for the renames that put the
// files of a TemporaryFolder in place, so that a signal never finds half of them moved (it then
// ends the process once they all are, removing what is left in the folder).
void WithCleanupHeld(const std::function<void()>& moves);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every temporary file of an unfinished
// AtomicFile and every TemporaryFolder with what it holds, then end the process with status
// 128 + the signal's number; ignores SIGXFSZ so that a file-size limit fails a write like a full
// disk. Called once at start by each program.
void InstallSignalCleanup();

// Adds a function that the same signals run before the process ends, for a library's own
// temporary files (ImageMagick's pixel caches on disk). It must be async-signal-safe. At most a
// few are kept; the rest are ignored.
void AddSignalCleanup(void (*cleanup)());

}  // namespace tesserine
