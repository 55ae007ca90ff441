#include "app/poster_tiles.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <utility>

#include "app/error_text.h"
#include "imaging/block_reduction.h"
#include "imaging/codecs/poster_reader.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

int CeilDiv(int value, int divisor) {
  return (value + divisor - 1) / divisor;
}

// The poster pixels one level pixel stands for along a side: the power of two that halving gives
// (sides rounded up, as every pyramid written here and libjpeg's scaling round them), else the
// plain ratio.
double PixelSize(int poster_side, int level_side) {
  const double ratio = static_cast<double>(poster_side) / level_side;
  const double power = std::exp2(std::round(std::log2(ratio)));
  if (CeilDiv(poster_side, static_cast<int>(power)) == level_side) return power;
  return ratio;
}

using Tiles = std::vector<std::pair<PosterTileKey, Image>>;

// The next read: the first tile wanted and those wanted right after it in its row, at most
// kTilesARead, taken out of `wanted`.
std::vector<PosterTileKey> TakeRead(std::vector<PosterTileKey>& wanted) {
  std::vector<PosterTileKey> read{wanted.front()};
  wanted.erase(wanted.begin());
  while (static_cast<int>(read.size()) < PosterTiles::kTilesARead) {
    PosterTileKey next = read.back();
    ++next.column;
    const auto found = std::find(wanted.begin(), wanted.end(), next);
    if (found == wanted.end()) break;
    read.push_back(next);
    wanted.erase(found);
  }
  return read;
}

// Reads tiles side by side in one row of a level: one region of the file's level, or strips of
// rows reduced as they come when the level is reduced again.
Tiles ReadTiles(const PosterReader& reader, const std::vector<PosterTileKey>& keys) {
  const PosterTileKey& first = keys.front();
  const int level = first.file_level;
  const int factor = first.reduction;
  const int file_width = reader.LevelWidth(level);
  const int file_height = reader.LevelHeight(level);
  const int span = PosterTiles::kTileSide * factor;
  const int x0 = first.column * span;
  const int x1 = std::min((keys.back().column + 1) * span, file_width);
  const int y0 = first.row * span;
  const int y1 = std::min((first.row + 1) * span, file_height);
  Image row;
  if (factor == 1) {
    row = reader.ReadRegion(level, x0, y0, x1 - x0, y1 - y0);
  } else {
    BlockReduction reduction(x1 - x0, y1 - y0, factor);
    const std::size_t row_bytes = static_cast<std::size_t>(x1 - x0) * 3;
    const int strip =
        std::max(factor, static_cast<int>(PosterTiles::kReadBytes / row_bytes) / factor * factor);
    for (int y = y0; y < y1; y += strip) {
      const Image rows = reader.ReadRegion(level, x0, y, x1 - x0, std::min(strip, y1 - y));
      reduction.Add(rows.View(), y - y0);
    }
    row = reduction.Take();
  }
  Tiles tiles;
  if (keys.size() == 1) {
    tiles.emplace_back(first, std::move(row));
    return tiles;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int left = static_cast<int>(i) * PosterTiles::kTileSide;
    const int width = std::min(PosterTiles::kTileSide, row.Width() - left);
    Image tile(width, row.Height());
    for (int y = 0; y < row.Height(); ++y) {
      std::copy_n(row.Row(y) + 3 * left, 3 * width, tile.Row(y));
    }
    tiles.emplace_back(keys[i], std::move(tile));
  }
  return tiles;
}

}  // namespace

// What the window thread and the task on the pool share. The task alone touches the reader.
struct PosterTiles::Shared {
  std::filesystem::path path;
  std::shared_ptr<const PosterReader> reader;
  bool open_tried = false;
  std::mutex mutex;
  // Guarded by the mutex: the owner, null once it is gone, is sent results only under it.
  PosterTiles* owner = nullptr;
  std::vector<PosterTileKey> wanted;
  std::set<PosterTileKey> reading;
  bool running = false;
};

PosterTiles::PosterTiles(std::filesystem::path path, int width, int height, std::size_t cache_bytes)
    : path_(std::move(path)),
      width_(width),
      height_(height),
      cache_bytes_(cache_bytes),
      shared_(std::make_shared<Shared>()) {
  shared_->path = path_;
  shared_->owner = this;
  // The file is opened on the pool: a JPEG is read through once for its restart markers.
  StartDrain();
}

PosterTiles::~PosterTiles() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->owner = nullptr;
  shared_->wanted.clear();
}

void PosterTiles::StartDrain() {
  // Called with the mutex held or before the task can run.
  if (shared_->running) return;
  shared_->running = true;
  RunInBackground([shared = shared_] { Drain(shared); });
}

void PosterTiles::Drain(const std::shared_ptr<Shared>& shared) {
  if (!shared->open_tried) {
    shared->open_tried = true;
    std::vector<QSize> levels;
    QString failure;
    try {
      shared->reader = OpenPosterReader(shared->path);
      for (int level = 0; level < shared->reader->Levels(); ++level) {
        levels.emplace_back(shared->reader->LevelWidth(level), shared->reader->LevelHeight(level));
      }
    } catch (const std::exception& error) {
      shared->reader.reset();
      failure = ErrorText(error);
    }
    const std::lock_guard<std::mutex> lock(shared->mutex);
    if (PosterTiles* owner = shared->owner) {
      QMetaObject::invokeMethod(
          owner,
          [owner, levels, failure] {
            if (!failure.isNull()) {
              owner->Refused({}, failure);
              return;
            }
            owner->file_levels_ = levels;
            emit owner->Opened();
          },
          Qt::QueuedConnection);
    }
  }
  for (;;) {
    std::vector<PosterTileKey> keys;
    {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->owner == nullptr || shared->wanted.empty() || !shared->reader) {
        shared->running = false;
        return;
      }
      keys = TakeRead(shared->wanted);
      shared->reading.insert(keys.begin(), keys.end());
    }
    auto tiles = std::make_shared<Tiles>();
    QString failure;
    try {
      *tiles = ReadTiles(*shared->reader, keys);
    } catch (const std::exception& error) {
      failure = ErrorText(error);
    }
    const std::lock_guard<std::mutex> lock(shared->mutex);
    for (const PosterTileKey& key : keys) shared->reading.erase(key);
    if (PosterTiles* owner = shared->owner) {
      QMetaObject::invokeMethod(
          owner,
          [owner, tiles, keys, failure] {
            if (failure.isNull()) {
              owner->Arrive(std::move(*tiles));
            } else {
              owner->Refused(keys, failure);
            }
          },
          Qt::QueuedConnection);
    }
  }
}

PosterLevel PosterTiles::LevelFor(double scale) const {
  // Poster pixels a screen pixel stands for, with room for rounding.
  const double target = (1.0 / scale) * (1 + 1e-9);
  const auto level = [this](int file_level, int reduction) {
    PosterLevel made;
    made.file_level = file_level;
    made.reduction = reduction;
    const QSize file = file_levels_[static_cast<std::size_t>(file_level)];
    made.width = CeilDiv(file.width(), reduction);
    made.height = CeilDiv(file.height(), reduction);
    made.pixel_width = PixelSize(width_, made.width);
    made.pixel_height = PixelSize(height_, made.height);
    return made;
  };
  PosterLevel best = level(0, 1);
  for (int l = 1; l < static_cast<int>(file_levels_.size()); ++l) {
    const QSize file = file_levels_[static_cast<std::size_t>(l)];
    const double pixel = PixelSize(width_, file.width());
    if (pixel > target) continue;
    // A later level as coarse as an earlier one is read from fewer pixels.
    if (pixel >= best.pixel_width) best = level(l, 1);
  }
  // Past the file's own levels, halve again while a pixel still stands for no more than a screen
  // pixel.
  const QSize file = file_levels_[static_cast<std::size_t>(best.file_level)];
  int reduction = 1;
  while (best.pixel_width * 2 * reduction <= target && file.width() >= 2 * reduction &&
         file.height() >= 2 * reduction) {
    reduction *= 2;
  }
  return reduction == 1 ? best : level(best.file_level, reduction);
}

QSize PosterTiles::TileSize(const PosterLevel& level, int column, int row) {
  return {std::min(kTileSide, level.width - column * kTileSide),
          std::min(kTileSide, level.height - row * kTileSide)};
}

const Image* PosterTiles::Tile(const PosterTileKey& key) {
  const auto found = held_.find(key);
  if (found == held_.end()) return nullptr;
  uses_.splice(uses_.end(), uses_, found->second.use);
  return &found->second.pixels;
}

void PosterTiles::Want(const std::vector<PosterTileKey>& keys) {
  std::vector<PosterTileKey> missing;
  for (const PosterTileKey& key : keys) {
    if (!held_.contains(key) && !refused_.contains(key)) missing.push_back(key);
  }
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->wanted.clear();
  for (const PosterTileKey& key : missing) {
    if (!shared_->reading.contains(key)) shared_->wanted.push_back(key);
  }
  if (!shared_->wanted.empty()) StartDrain();
}

bool PosterTiles::Reading() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return !shared_->wanted.empty() || !shared_->reading.empty();
}

void PosterTiles::Arrive(std::vector<std::pair<PosterTileKey, Image>> tiles) {
  for (auto& [key, pixels] : tiles) {
    if (const auto was = held_.find(key); was != held_.end()) {
      held_bytes_ -= was->second.pixels.ByteSize();
      uses_.erase(was->second.use);
      held_.erase(was);
    }
    held_bytes_ += pixels.ByteSize();
    const auto use = uses_.insert(uses_.end(), key);
    held_.emplace(key, Held{std::move(pixels), use});
  }
  while (held_bytes_ > cache_bytes_ && uses_.size() > 1) {
    const auto oldest = held_.find(uses_.front());
    held_bytes_ -= oldest->second.pixels.ByteSize();
    held_.erase(oldest);
    uses_.pop_front();
  }
  emit TilesArrived();
}

void PosterTiles::Refused(const std::vector<PosterTileKey>& keys, const QString& message) {
  refused_.insert(keys.begin(), keys.end());
  // Told once: the view goes on showing the reduced copy where the file cannot be read.
  if (!failure_told_) {
    failure_told_ = true;
    emit Failed(message);
  }
}

}  // namespace tesserine
