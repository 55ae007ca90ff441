#pragma once

#include <filesystem>

#include "imaging/image.h"

namespace tesserine {

// The picture of a file scaled to fit a square of `side` pixels, its proportions kept; a picture
// that already fits keeps its size. Throws Error when the file cannot be read as a picture.
Image MakeThumbnail(const std::filesystem::path& path, int side);

// The size a width x height picture takes when fitted into a square of `side` pixels.
struct ThumbnailSize {
  int width = 0;
  int height = 0;
};
ThumbnailSize FitThumbnail(int width, int height, int side);

}  // namespace tesserine
