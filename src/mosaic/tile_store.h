#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "imaging/image.h"

namespace tesserine {

// Where the program keeps files of its own while it runs: $TMPDIR when it is set, else /tmp.
std::filesystem::path SystemTemporaryFolder();

// Tiles of one size kept in a temporary file instead of one picture each, for tile libraries
// whose tiles would take more memory than a mosaic may hold. The file has no name (O_TMPFILE),
// or loses it the moment it is made where the file system cannot make unnamed files, so nothing
// is left on disk whatever ends the program. Tiles go to the file as they are written, so whoever
// fills the store holds only the tile in hand, and are read through one read-only shared mapping
// of the file, whose resident pages the reader drops now and then (ReleasePages).
class TileStore {
 public:
  // Room for `count` tiles of side x side in a new file in `folder`, its space reserved at once
  // where the file system can, so that a full disk is found before any tile is made. `unnamed`
  // false goes straight to the named file removed at once, as on a file system without unnamed
  // files. Throws Error (ErrorKind::kCannotWrite, kDiskFull) naming the folder.
  TileStore(int count, int side, const std::filesystem::path& folder, bool unnamed = true);
  ~TileStore();
  TileStore(const TileStore&) = delete;
  TileStore& operator=(const TileStore&) = delete;

  int Count() const { return count_; }
  int Side() const { return side_; }

  // Writes tile `slot` (a side x side picture). Several threads may write different slots at
  // once. Throws Error as the constructor does.
  void Write(int slot, const ImageView& tile);
  // Tile `slot`'s pixels, through the mapping: readable from any thread while the store lives.
  ImageView View(int slot) const;
  // A copy of tile `slot` read from the file, not through the mapping, so that reading every
  // tile once (to save it elsewhere, to scale it again) leaves no page of the mapping resident.
  Image Copy(int slot) const;
  // Drops the mapping's resident pages. Views stay valid: their pages come back from the page
  // cache when they are read again. Safe while other threads read through the mapping.
  void ReleasePages() const;

 private:
  std::size_t Offset(int slot) const;

  std::filesystem::path folder_;  // what failures name
  int count_ = 0;
  int side_ = 0;
  std::size_t tile_bytes_ = 0;
  std::size_t file_bytes_ = 0;
  int fd_ = -1;
  std::uint8_t* mapping_ = nullptr;
};

}  // namespace tesserine
