#include "tiles/thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_header.h"
#include "imaging/error.h"
#include "imaging/resample.h"

namespace tesserine {
namespace {

// No photo comes near this; a larger file is not worth reading for a thumbnail.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

}  // namespace

ThumbnailSize FitThumbnail(int width, int height, int side) {
  if (width <= side && height <= side) return {width, height};
  if (width >= height)
    return {side, std::max(1, static_cast<int>(std::int64_t{height} * side / width))};
  return {std::max(1, static_cast<int>(std::int64_t{width} * side / height)), side};
}

Image MakeThumbnail(const std::filesystem::path& path, int side) {
  const FileBytes file = ReadWholeFile(path, kMaxFileBytes);
  const std::span<const std::uint8_t> bytes = file.Span();
  Image picture;
  if (LooksLikeJpeg(bytes)) {
    // The decoder scales by whole eighths in the DCT, so a photo is decoded at little more than
    // the thumbnail's size and its full-size pixels never exist.
    ThumbnailSize least{side, side};
    if (const std::optional<JpegFrame> frame = ReadJpegFrame(bytes)) {
      least = FitThumbnail(frame->width, frame->height, side);
    }
    picture = DecodeJpeg(bytes, path.string(), least.width, least.height);
  } else {
    picture = ReadImageMemory(bytes, LowerExtension(path), path.string());
  }
  const ThumbnailSize size = FitThumbnail(picture.Width(), picture.Height(), side);
  if (size.width == picture.Width() && size.height == picture.Height()) return picture;
  // On the calling thread: thumbnails are made by several workers already, and a picture this
  // small gains nothing from more.
  const Resampler resampler(picture.View(), size.width, size.height, ResampleFilter::kBicubic);
  Image thumbnail(size.width, size.height);
  resampler.RowsInto(0, size.height, thumbnail.Data(), thumbnail.Stride());
  return thumbnail;
}

}  // namespace tesserine
