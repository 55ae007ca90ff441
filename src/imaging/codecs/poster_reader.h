#pragma once

// Shows a poster on screen without holding it: the pixels of any rectangle of any of its levels,
// read from the file when they are asked for.

#include <filesystem>
#include <memory>

#include "imaging/image.h"

namespace tesserine {

// A poster file open for reading regions. Level 0 is the full resolution; each next level, where
// the file has them, is the one before halved. Every reader takes memory in proportion to the
// regions asked for, never to the file.
//
// ReadRegion may be called from several threads at once (a view reads regions in the
// background): each call reads the file at its own positions and decodes with its own state.
class PosterReader {
 public:
  virtual ~PosterReader();
  virtual int Levels() const = 0;
  virtual int LevelWidth(int level) const = 0;
  virtual int LevelHeight(int level) const = 0;
  // The w x h pixels at (x, y) of the level. Throws Error for a level or a rectangle that the
  // poster does not have, and when the file cannot be read (ErrorKind::kCorruptFile,
  // kTruncatedFile, ... naming it).
  virtual Image ReadRegion(int level, int x, int y, int w, int h) const = 0;

 protected:
  // Throws Error unless the rectangle lies within the level.
  void CheckRegion(int level, int x, int y, int w, int h) const;
};

// Opens a poster:
// - a tiled TIFF: each page of its chain that is a reduced image of the one before is a level,
//   and a region reads and decodes only the tiles it needs, on the workers;
// - a JPEG: four levels, the picture and libjpeg's decodes at 1/2, 1/4 and 1/8 of its size. A
//   region is read by decoding rows in order and keeping its columns alone (libjpeg-turbo's
//   cropped and skipped rows). When the restart intervals are whole rows of blocks, as the
//   program's JPEG posters have them, the file is read through once on opening for its restart
//   markers, and a region's rows are then decoded in pieces on the workers, each from the marker
//   just above it, instead of from the top;
// - a PNG: one level, whose regions are read by decoding every row from the top down to theirs
//   (deflate cannot start part way), keeping the region's columns.
// - a Deep Zoom export (.dzi): its levels, each region read from the tiles it covers
// (DeepZoomReader). Other extensions are ErrorKind::kUnknownFormat. A file of another of these
// formats than its extension says is read as what it is. A missing file, a TIFF that is not tiled
// 8-bit RGB and an interlaced PNG are errors naming the file.
std::unique_ptr<PosterReader> OpenPosterReader(const std::filesystem::path& path);

}  // namespace tesserine
