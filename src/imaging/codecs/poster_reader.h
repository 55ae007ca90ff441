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

// Opens a poster: a tiled TIFF (each page of its chain that is a reduced image of the one before
// is a level, and a region reads only the tiles it needs), a JPEG or a PNG (one level each; a
// region is read by decoding the rows down to its bottom and keeping its columns alone). Other
// files are ErrorKind::kUnknownFormat. A missing file, one of another format than its extension
// says, or a TIFF that is not tiled 8-bit RGB are errors naming the file.
std::unique_ptr<PosterReader> OpenPosterReader(const std::filesystem::path& path);

}  // namespace tesserine
