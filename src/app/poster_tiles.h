#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include <QObject>
#include <QSize>
#include <QString>

#include "imaging/image.h"

namespace tesserine {

// A level of a poster as the view draws it: a level of the file (`file_level`, 0 the full
// resolution), reduced again by `reduction`, a power of two, where the file has no level as small
// (a PNG has only the one). One of its pixels stands for pixel_width x pixel_height pixels of the
// poster.
struct PosterLevel {
  int file_level = 0;
  int reduction = 1;
  int width = 0;
  int height = 0;
  double pixel_width = 1;
  double pixel_height = 1;
};

// A tile of a level: kTileSide pixels a side, less at the level's right and bottom edges.
struct PosterTileKey {
  int file_level = 0;
  int reduction = 1;
  int column = 0;
  int row = 0;
  bool operator==(const PosterTileKey&) const = default;
  bool operator<(const PosterTileKey& other) const {
    return std::tie(file_level, reduction, row, column) <
           std::tie(other.file_level, other.reduction, other.row, other.column);
  }
};

// The pixels of a poster file for the view, read when they are asked for and never the whole
// poster: the file is opened and its tiles are read on the program's thread pool (the tiles that
// lie side by side in one row in one read), then kept in a cache of a few screens' worth, the
// tile used longest ago dropped first. What is read comes back to the window thread as queued
// calls, so that reading never holds up the event loop. Dropping the object drops the reads still
// waiting; one under way ends on the pool and its pixels are thrown away.
class PosterTiles : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTileSide = 256;
  static constexpr std::size_t kDefaultCacheBytes = std::size_t{160} << 20;
  // What one read takes at most before it is reduced: a level the file lacks is read in strips of
  // rows of this size.
  static constexpr std::size_t kReadBytes = std::size_t{48} << 20;
  // Tiles of one row read together at most: the first tiles are shown before the whole row is in.
  static constexpr int kTilesARead = 8;

  // A width x height poster, written to `path`.
  PosterTiles(std::filesystem::path path, int width, int height,
              std::size_t cache_bytes = kDefaultCacheBytes);
  ~PosterTiles() override;
  PosterTiles(const PosterTiles&) = delete;
  PosterTiles& operator=(const PosterTiles&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Whether the file is open and its levels are known (Opened was sent).
  bool IsOpen() const { return !file_levels_.empty(); }

  // The most reduced level whose pixels are still at least as small as one screen pixel at
  // `scale` (screen pixels a poster pixel). Only once IsOpen().
  PosterLevel LevelFor(double scale) const;

  // The tile if it is held (it is then the last used), else null.
  const Image* Tile(const PosterTileKey& key);
  // The tiles the view lacks, most wanted first. They replace those wanted before; a tile being
  // read is not read again, and one that could not be read is not asked for again.
  void Want(const std::vector<PosterTileKey>& keys);
  // Whether tiles asked for are still to come.
  bool Reading() const;
  // The bytes of the tiles held.
  std::size_t HeldBytes() const { return held_bytes_; }

  // A level's tile's rectangle in the level's pixels.
  static QSize TileSize(const PosterLevel& level, int column, int row);

 signals:
  void Opened();
  // A read has brought tiles into the cache.
  void TilesArrived();
  // The file could not be opened or read, in the user's words.
  void Failed(const QString& message);

 private:
  struct Shared;
  struct Held {
    Image pixels;
    std::list<PosterTileKey>::iterator use;
  };
  // Reads what is wanted until nothing is; runs on the pool.
  static void Drain(const std::shared_ptr<Shared>& shared);
  void StartDrain();
  void Arrive(std::vector<std::pair<PosterTileKey, Image>> tiles);
  void Refused(const std::vector<PosterTileKey>& keys, const QString& message);

  const std::filesystem::path path_;
  const int width_;
  const int height_;
  const std::size_t cache_bytes_;
  std::shared_ptr<Shared> shared_;
  std::vector<QSize> file_levels_;
  std::map<PosterTileKey, Held> held_;
  std::list<PosterTileKey> uses_;  // least recently used first
  std::size_t held_bytes_ = 0;
  std::set<PosterTileKey> refused_;
  bool failure_told_ = false;
};

}  // namespace tesserine
