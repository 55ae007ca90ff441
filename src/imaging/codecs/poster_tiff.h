#pragma once

#include <filesystem>
#include <memory>

#include "imaging/codecs/poster_writer.h"

namespace tesserine {

// The side of the square tiles of a pyramidal TIFF poster.
inline constexpr int kPosterTileSide = 256;

// The size of the offsets in a pyramidal TIFF: 32 bits (classic TIFF) unless the file could pass
// 4 GB, or 64 bits (BigTIFF) whatever its size.
enum class TiffOffsets { kBySize, kBig };

// A poster as a tiled (256 x 256) pyramidal TIFF: level 0 is the picture, each next level is the
// one before halved (BandPyramid's halving) down to the first that fits in one tile, and every
// level is a page of the file's one chain, the reduced ones marked as such (NewSubfileType 1),
// which is what libvips, libtiff's tools and slide viewers read as a pyramid. Tiles are JPEG
// (YCbCr with 2 x 2 chroma subsampling at options.quality, the tables shared by the page) or
// Deflate with the horizontal predictor, as options.tiff_compression says; options.dpi above 0
// is recorded as the resolution in pixels per inch.
//
// Bands are kPosterTileSide rows high. Each band's tiles, and those of the smaller levels it
// completes, are encoded on the program's workers and written in order as they are done, so the
// memory held is about a band of each level whatever the poster's height. The bytes depend only
// on the pixels and the options, never on the number of workers. The file is the target only
// once Commit() has returned; a stop (options.cancel, checked at every band) throws Cancelled.
std::unique_ptr<PosterWriter> OpenTiffPosterWriter(const std::filesystem::path& path, int width,
                                                   int height, const PosterOptions& options,
                                                   TiffOffsets offsets = TiffOffsets::kBySize);

}  // namespace tesserine
