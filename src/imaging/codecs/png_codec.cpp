#include "imaging/codecs/png_codec.h"

#include <png.h>

#include <cstring>

#include "imaging/error.h"

namespace tesserine {
namespace {

// libpng's simplified interface keeps its setjmp inside the library and reports failure through
// return values, so no jump ever crosses a C++ frame here.
class PngImage {
 public:
  PngImage() {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image* operator->() { return &image_; }
  png_image* get() { return &image_; }

 private:
  png_image image_;
};

}  // namespace

bool LooksLikePng(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

Image DecodePng(std::span<const std::uint8_t> bytes, const std::string& what) {
  if (bytes.empty()) throw Error(ErrorKind::kTruncatedFile, what + ": the file is empty", {what});
  if (!LooksLikePng(bytes))
    throw Error(ErrorKind::kUnknownFormat, what + ": not a PNG file", {what});
  PngImage png;
  if (!png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size())) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated PNG data (" + png->message + ")", {what});
  }
  CheckImageDimensions(png->width, png->height, what.c_str());
  png->format = PNG_FORMAT_RGB;
  Image image(static_cast<int>(png->width), static_cast<int>(png->height));
  const png_color white = {255, 255, 255};
  if (!png_image_finish_read(png.get(), &white, image.Data(),
                             static_cast<png_int_32>(image.Stride()), nullptr)) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated PNG data (" + png->message + ")", {what});
  }
  return image;
}

void EncodePng(const ImageView& image, std::FILE* out) {
  PngImage png;
  png->width = static_cast<png_uint_32>(image.width);
  png->height = static_cast<png_uint_32>(image.height);
  png->format = PNG_FORMAT_RGB;
  // The row stride counts components, which for 8-bit samples are bytes.
  if (!png_image_write_to_stdio(png.get(), out, 0, image.data,
                                static_cast<png_int_32>(image.stride), nullptr)) {
    throw Error(std::string("PNG encoding failed: ") + png->message);
  }
}

}  // namespace tesserine
