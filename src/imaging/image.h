#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/colour.h"
#include "imaging/pixel_memory.h"

namespace tesserine {

// Largest picture the program accepts: a side of 65,535 pixels and 2^28 pixels in all. Decoders
// check declared sizes against these before they allocate anything.
inline constexpr int kMaxImageSide = 65535;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;
// Widest band of rows of a picture written as a stream (Image::Band).
inline constexpr int kMaxBandSide = 1 << 20;

// Throws Error naming `what` when width x height is not a picture the program can hold.
void CheckImageDimensions(std::int64_t width, std::int64_t height, const char* what);

// Memory that reading one picture may take, the decoding library's own buffers included: the
// largest picture (2^28 pixels, 768 MiB) with room for a decoder's working copy. Decoders whose
// libraries need more than the picture itself check their estimate against it from the header.
inline constexpr std::int64_t kDecodeMemoryBudget = std::int64_t{1536} << 20;

// Throws Error (ErrorKind::kPictureTooLarge) naming `what` and the size when decoding a picture of
// width x height at `bytes_per_pixel` would pass kDecodeMemoryBudget.
void CheckDecodeMemory(std::int64_t width, std::int64_t height, std::int64_t bytes_per_pixel,
                       const std::string& what);

// A read-only window onto rows of 3-byte RGB pixels (a whole image or a rectangle of one).
struct ImageView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;  // bytes from one row to the next

  const std::uint8_t* Row(int y) const { return data + y * stride; }
  ImageView Sub(int left, int top, int w, int h) const {
    return {data + top * stride + left * 3, w, h, stride};
  }
};

// A 24-bit RGB picture, 8 bits a channel, rows stored top to bottom without padding.
class Image {
 public:
  Image() = default;
  // Pixels are left uninitialised: callers write every pixel. A large picture's memory is
  // huge-page backed and may be a block another picture of the same run has just freed.
  Image(int width, int height);
  Image(int width, int height, Colour fill);
  // A band of rows of a picture too large to hold (a poster): wider than kMaxImageSide allows,
  // up to kMaxBandSide, and no more than kMaxImagePixels in all. Pixels are left uninitialised.
  static Image Band(int width, int height);
  Image(const Image& other);
  Image& operator=(const Image& other);
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  std::ptrdiff_t Stride() const { return std::ptrdiff_t{width_} * 3; }
  std::size_t ByteSize() const { return static_cast<std::size_t>(Stride()) * height_; }

  std::uint8_t* Data() { return pixels_.get(); }
  const std::uint8_t* Data() const { return pixels_.get(); }
  std::uint8_t* Row(int y) { return pixels_.get() + y * Stride(); }
  const std::uint8_t* Row(int y) const { return pixels_.get() + y * Stride(); }

  ImageView View() const { return {pixels_.get(), width_, height_, Stride()}; }

  // Takes a new size within the memory already held, keeping no pixel content; false (and no
  // change) when the memory is too small. Spares a large picture a fresh allocation.
  bool ReshapeWithin(int width, int height);

  Colour ReadPixel(int x, int y) const;
  void WritePixel(int x, int y, Colour c);

  bool operator==(const Image& other) const;

 private:
  struct Unchecked {};
  Image(int width, int height, Unchecked);
  void Allocate();

  int width_ = 0;
  int height_ = 0;
  std::size_t capacity_ = 0;  // bytes of pixels_ usable for pixels
  PixelMemory pixels_;
};

// Copies a view into an image of its own.
Image ToImage(const ImageView& view);

// Pictures are large and short-lived. Called once at start-up, this has every memory block of
// 1 MiB or more mapped for itself and handed back to the system when freed, so a program that
// stays open all day keeps what it holds, not the peak of its largest job in reusable heap.
void ReturnLargeBlocksWhenFreed();

}  // namespace tesserine
