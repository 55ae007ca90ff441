#pragma once

// Deep Zoom exports of posters: a pyramid of 256-pixel JPEG tiles that a browser shows zoomable,
// with a page that opens from the file system, and the reader that shows an export in the
// program by reading only the tiles in view.
//
// OUT.dzi is written with OUT_files/<level>/<column>_<row>.jpeg, level 0 being a single pixel and
// level N = ceil(log2(max(width, height))) the full resolution, and OUT.html, the page, which
// shows the tiles through the OpenSeadragon viewer copied into OUT_files/viewer/.

#include <filesystem>
#include <memory>
#include <string>

#include "imaging/codecs/poster_reader.h"
#include "imaging/codecs/poster_writer.h"
#include "imaging/image.h"

namespace tesserine {

// Side of the tiles of the exports written here.
inline constexpr int kDeepZoomTileSize = 256;

// The folder of OpenSeadragon's script and pictures beside the running program:
// <program's folder>/../share/tesserine/openseadragon, where the build tree and an installation
// keep it. Empty when the program's own path cannot be read.
std::filesystem::path DeepZoomViewerFolder();

// A writer of OUT.dzi, OUT_files and OUT.html, where OUT is `dzi_path` without its extension.
// Everything goes into a temporary folder beside them, moved into place on Commit: an older
// export of the same name stays whole until the new one is complete. The tiles of each band are
// encoded on the thread pool at options.quality and written as they are made, so the memory
// taken is about a band of each level whatever the height. options.viewer_folder must hold
// OpenSeadragon (openseadragon.min.js and images/), else the writer is refused
// (ErrorKind::kMissingModule); options.credits are listed on the page.
std::unique_ptr<PosterWriter> OpenDeepZoomWriter(const std::filesystem::path& dzi_path, int width,
                                                 int height, const PosterOptions& options);

// An export read back, level by level (level 0 is the full resolution, each next level half the
// one before, down to a single pixel). Only the tiles a region covers are read. Every method may
// be called from several threads at once.
class DeepZoomReader : public PosterReader {
 public:
  // Reads the description; a missing file is ErrorKind::kFileNotFound, one that is not a Deep
  // Zoom description ErrorKind::kCorruptFile, both naming the file.
  static std::unique_ptr<DeepZoomReader> Open(const std::filesystem::path& dzi);

  int Levels() const override { return levels_; }
  int LevelWidth(int level) const override;
  int LevelHeight(int level) const override;
  // The w x h pixels of `level` from (x, y), which must lie inside it. A missing or broken tile
  // is an Error naming the tile's file.
  Image ReadRegion(int level, int x, int y, int w, int h) const override;

 private:
  DeepZoomReader() = default;

  std::filesystem::path tiles_;  // OUT_files
  std::string format_;           // the tiles' extension
  int width_ = 0;
  int height_ = 0;
  int tile_size_ = 0;
  int overlap_ = 0;
  int levels_ = 0;
};

}  // namespace tesserine
