/*
 * Checks picture sizes and implements the storage behind Image, a tightly packed block of 3-byte
 * RGB rows. Public construction passes through the size checks, while Band applies wider limits of
 * its own and then skips them; both end in Allocate, which sets the block and its usable capacity.
 * That capacity is what lets ReshapeWithin and copy assignment put a new picture into memory
 * already held. An image without pixels is kept as 0 x 0, though it may still hold a block for
 * later use.
 */
#include "imaging/image.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/error.h"

namespace tesserine {
namespace {
// Vector loads may read a few bytes past the last pixel; the buffer always has room for them.
constexpr std::size_t kReadSlack = 16;
}  // namespace

void CheckImageDimensions(std::int64_t width, std::int64_t height, const char* what) {
  const std::vector<std::string> args = {what, std::to_string(width), std::to_string(height)};
  if (width <= 0 || height <= 0) {
    throw Error(ErrorKind::kCorruptFile,
                std::string(what) + ": the picture has no pixels (" + std::to_string(width) +
                    " x " + std::to_string(height) + ")",
                {what});
  }
  // The sides are tested first, so the product is formed only from values of at most 65535 and
  // cannot overflow. A 65535 x 4096 picture (268431360 pixels) passes; one more row makes
  // 268496895 and throws.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    throw Error(ErrorKind::kPictureTooLarge,
                std::string(what) + ": a picture of " + std::to_string(width) + " x " +
                    std::to_string(height) +
                    " pixels is too large (at most 65535 pixels a side and 268435456 in all)",
                args);
  }
}

void CheckDecodeMemory(std::int64_t width, std::int64_t height, std::int64_t bytes_per_pixel,
                       const std::string& what) {
  const std::int64_t needed = width * height * bytes_per_pixel;
  // The budget itself is allowed: 2^28 pixels at 6 bytes each need exactly 1536 MiB and pass.
  if (needed <= kDecodeMemoryBudget) return;
  throw Error(ErrorKind::kPictureTooLarge,
              what + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels in this format needs " + std::to_string(needed >> 20) +
                  " MiB to read, more than the " + std::to_string(kDecodeMemoryBudget >> 20) +
                  " MiB allowed",
              {what, std::to_string(width), std::to_string(height)});
}

Image::Image(int width, int height) : width_(width), height_(height) {
  if (width < 0 || height < 0) throw Error("negative image size");
  // A zero side skips the check, which would throw, and gives an empty image instead.
  if (width > 0 && height > 0) CheckImageDimensions(width, height, "image");
  Allocate();
}

Image::Image(int width, int height, Unchecked) : width_(width), height_(height) {
  Allocate();
}

Image Image::Band(int width, int height) {
  // Height has no limit of its own; the 64-bit product bounds it, so a band 2^20 pixels wide may
  // have 256 rows.
  if (width < 0 || height < 0 || width > kMaxBandSide ||
      std::int64_t{width} * height > kMaxImagePixels) {
    throw Error("a band of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large");
  }
  return Image(width, height, Unchecked{});
}

void Image::Allocate() {
  if (width_ > 0 && height_ > 0) {
    pixels_ = PixelMemory(ByteSize() + kReadSlack);
    // The block may be larger than requested, so capacity comes from its real size. The slack is
    // left out, or a later reshape could put pixels in it and leave vector loads no room.
    capacity_ = pixels_.Capacity() - kReadSlack;
  } else {
    width_ = height_ = 0;
  }
}

Image::Image(int width, int height, Colour fill) : Image(width, height) {
  const std::uint8_t rgb[3] = {RedOf(fill), GreenOf(fill), BlueOf(fill)};
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* row = Row(y);
    // Row 0 is complete by now, so the other rows are copied from it whole.
    if (y > 0) {
      std::memcpy(row, Row(0), static_cast<std::size_t>(Stride()));
      continue;
    }
    for (int x = 0; x < width_; ++x) std::memcpy(row + 3 * x, rgb, 3);
  }
}

Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      pixels_(std::move(other.pixels_)) {}

Image& Image::operator=(Image&& other) noexcept {
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  pixels_ = std::move(other.pixels_);
  return *this;
}

bool Image::ReshapeWithin(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height) > capacity_) {
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

Image::Image(const Image& other) : width_(other.width_), height_(other.height_) {
  if (other.pixels_ && !other.Empty()) {
    pixels_ = PixelMemory(other.ByteSize() + kReadSlack);
    // Sized by the source's pixels, not its capacity, so copying a picture reshaped to a smaller
    // size does not carry over its large block.
    capacity_ = pixels_.Capacity() - kReadSlack;
    std::memcpy(pixels_.get(), other.pixels_.get(), other.ByteSize());
  }
}

Image& Image::operator=(const Image& other) {
  if (this == &other) return *this;
  if (other.Empty()) {
    // The block and its capacity stay, ready for the next assignment.
    width_ = height_ = 0;
    return *this;
  }
  // Reuse the memory held when it is large enough: tiles are copied over and over.
  if (!ReshapeWithin(other.width_, other.height_)) {
    // The copy is completed before anything here changes, so a failed allocation leaves this image
    // as it was.
    Image copy(other);
    *this = std::move(copy);
    return *this;
  }
  std::memcpy(pixels_.get(), other.pixels_.get(), other.ByteSize());
  return *this;
}

Colour Image::ReadPixel(int x, int y) const {
  const std::uint8_t* p = Row(y) + 3 * x;
  return MakeColour(p[0], p[1], p[2]);
}

void Image::WritePixel(int x, int y, Colour c) {
  std::uint8_t* p = Row(y) + 3 * x;
  p[0] = RedOf(c);
  p[1] = GreenOf(c);
  p[2] = BlueOf(c);
}

bool Image::operator==(const Image& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  if (Empty()) return true;
  return std::memcmp(pixels_.get(), other.pixels_.get(), ByteSize()) == 0;
}

Image ToImage(const ImageView& view) {
  Image out(view.width, view.height);
  // Row by row, because a view's stride can exceed its width: a 100-pixel-wide Sub of a
  // 1000-pixel-wide image copies 300 bytes and steps 3000.
  for (int y = 0; y < view.height; ++y) {
    std::memcpy(out.Row(y), view.Row(y), static_cast<std::size_t>(view.width) * 3);
  }
  return out;
}

void ReturnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it after the first large free, which is what
  // otherwise leaves freed pictures in the heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace tesserine
