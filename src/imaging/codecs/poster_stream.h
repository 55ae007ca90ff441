#pragma once

// Posters written as one stream of rows: a baseline JPEG and a PNG, each encoded band by band on
// the program's workers and written as it goes, so that the memory held follows the width.

#include <filesystem>
#include <memory>

#include "imaging/codecs/poster_writer.h"

namespace tesserine {

// The largest side of a JPEG poster. The format's limit is 65,535 pixels; a little is kept back
// for readers that allocate a block row past the picture.
inline constexpr int kMaxJpegPosterSide = 65500;

// Throws Error (ErrorKind::kPictureTooLarge, naming the file and the sizes) when a poster of
// width x height cannot be written to `path`: a JPEG past kMaxJpegPosterSide pixels a side (the
// message suggests .tif or .dzi), or any poster wider than a band can be. PNG and TIFF take any
// other size. Nothing is written: a host calls it before it renders anything.
void CheckPosterFits(const std::filesystem::path& path, int width, int height);

// A baseline JPEG (YCbCr, 4:2:0) at options.quality whose bands are cut into strips of whole
// block rows, encoded on the workers and joined with restart markers as they are done: one
// standard file that any reader opens. options.dpi above 0 is the JFIF density in dots per inch.
// Refuses, before anything is written, what CheckPosterFits refuses.
std::unique_ptr<PosterWriter> OpenJpegPosterWriter(const std::filesystem::path& path, int width,
                                                   int height, const PosterOptions& options);

// An 8-bit RGB PNG whose rows are filtered and deflated in pieces on the workers and joined into
// one stream as each band comes (PngRowStream); options.dpi above 0 goes into a pHYs chunk.
std::unique_ptr<PosterWriter> OpenPngPosterWriter(const std::filesystem::path& path, int width,
                                                  int height, const PosterOptions& options);

}  // namespace tesserine
