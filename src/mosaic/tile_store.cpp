#include "mosaic/tile_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/file_io.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

// A new file in `folder` that no name leads to. Where the file system makes no unnamed files, a
// named one is made and its name removed at once: only a kill between those two calls could
// leave it behind.
int OpenUnlinkedFile(const std::filesystem::path& folder, bool unnamed) {
  if (unnamed) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  std::string pattern = (folder / "tesserine-tiles-XXXXXX").string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) ThrowWriteError(folder, errno);
  ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

std::filesystem::path SystemTemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && folder[0] != '\0' ? std::filesystem::path(folder)
                                     : std::filesystem::path("/tmp");
}

TileStore::TileStore(int count, int side, const std::filesystem::path& folder, bool unnamed)
    : folder_(folder),
      count_(count),
      side_(side),
      tile_bytes_(std::size_t{3} * static_cast<std::size_t>(side) * static_cast<std::size_t>(side)),
      file_bytes_(tile_bytes_ * static_cast<std::size_t>(count)) {
  if (count <= 0 || side <= 0) throw Error("a tile store needs room for at least one tile");
  fd_ = OpenUnlinkedFile(folder_, unnamed);
  const auto length = static_cast<off_t>(file_bytes_);
  // Reserving the blocks now makes a full disk fail here rather than half-way through an
  // analysis. File systems that cannot reserve get a file of the size, written as tiles come.
  int error = ::fallocate(fd_, 0, 0, length) == 0 ? 0 : errno;
  if (error == EOPNOTSUPP || error == ENOSYS) error = ::ftruncate(fd_, length) == 0 ? 0 : errno;
  if (error != 0) {
    ::close(fd_);
    ThrowWriteError(folder_, error);
  }
  void* mapping = ::mmap(nullptr, file_bytes_, PROT_READ, MAP_SHARED, fd_, 0);
  if (mapping == MAP_FAILED) {
    error = errno;
    ::close(fd_);
    ThrowWriteError(folder_, error);
  }
  mapping_ = static_cast<std::uint8_t*>(mapping);
}

TileStore::~TileStore() {
  ::munmap(mapping_, file_bytes_);
  ::close(fd_);
}

std::size_t TileStore::Offset(int slot) const {
  if (slot < 0 || slot >= count_)
    throw Error("a tile store was asked for a tile it has no room for");
  return tile_bytes_ * static_cast<std::size_t>(slot);
}

void TileStore::Write(int slot, const ImageView& tile) {
  if (tile.width != side_ || tile.height != side_) {
    throw Error("a tile of another size was written to a tile store");
  }
  const std::size_t row_bytes = std::size_t{3} * static_cast<std::size_t>(side_);
  const std::uint8_t* data = tile.data;
  // A view with gaps between its rows is gathered first, so that a tile is one write.
  thread_local std::vector<std::uint8_t> gathered;
  if (tile.stride != static_cast<std::ptrdiff_t>(row_bytes)) {
    gathered.resize(tile_bytes_);
    for (int y = 0; y < side_; ++y) {
      std::memcpy(gathered.data() + row_bytes * static_cast<std::size_t>(y), tile.Row(y),
                  row_bytes);
    }
    data = gathered.data();
  }
  auto offset = static_cast<off_t>(Offset(slot));
  for (std::size_t left = tile_bytes_; left > 0;) {
    const ssize_t n = ::pwrite(fd_, data, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowWriteError(folder_, n < 0 ? errno : ENOSPC);
    data += n;
    offset += n;
    left -= static_cast<std::size_t>(n);
  }
}

ImageView TileStore::View(int slot) const {
  return {mapping_ + Offset(slot), side_, side_, std::ptrdiff_t{3} * side_};
}

Image TileStore::Copy(int slot) const {
  Image tile(side_, side_);
  std::uint8_t* data = tile.Data();
  auto offset = static_cast<off_t>(Offset(slot));
  for (std::size_t left = tile_bytes_; left > 0;) {
    const ssize_t n = ::pread(fd_, data, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = n < 0 ? std::strerror(errno) : "the file ends early";
      throw Error(ErrorKind::kUnreadableFile,
                  "cannot read the tiles kept in " + folder_.string() + ": " + reason,
                  {folder_.string(), reason});
    }
    data += n;
    offset += n;
    left -= static_cast<std::size_t>(n);
  }
  return tile;
}

void TileStore::ReleasePages() const {
  // On a shared file mapping this only unmaps the pages: the data stays in the page cache and
  // in the file, and a thread reading at the same moment faults its page back in.
  ::madvise(mapping_, file_bytes_, MADV_DONTNEED);
}

}  // namespace tesserine
