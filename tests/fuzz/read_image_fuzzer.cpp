// Feeds arbitrary bytes to one family of picture readers. Built once per family (see
// CMakeLists.txt); a reader may refuse the bytes with tesserine::Error, anything else (a crash, a
// leak, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "imaging/codecs/colour_profile.h"
#include "imaging/codecs/heif_codec.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jp2_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jxl_codec.h"
#include "imaging/codecs/magick_codec.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/raw_codec.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/codecs/webp_codec.h"
#include "imaging/error.h"
#include "imaging/image.h"

namespace {

using tesserine::Image;

Image Read(std::span<const std::uint8_t> bytes) {
  const std::string what = "fuzz input";
#if defined(TESSERINE_FUZZ_JPEG)
  // The first byte chooses the full decode or the reduced one that tiles and thumbnails use; the
  // rest is the file (a JPEG's own first byte is always odd, so it cannot choose).
  if (bytes.empty()) return {};
  if (bytes[0] & 1) return tesserine::DecodeJpeg(bytes.subspan(1), what, 64, 64);
  return tesserine::DecodeJpeg(bytes.subspan(1), what);
#elif defined(TESSERINE_FUZZ_PNG)
  return tesserine::DecodePng(bytes, what);
#elif defined(TESSERINE_FUZZ_TIFF)
  return tesserine::DecodeTiff(bytes, what);
#elif defined(TESSERINE_FUZZ_JP2)
  return tesserine::DecodeJp2(bytes, tesserine::Jp2Container::kFile, what);
#elif defined(TESSERINE_FUZZ_J2K)
  return tesserine::DecodeJp2(bytes, tesserine::Jp2Container::kCodeStream, what);
#elif defined(TESSERINE_FUZZ_RAW)
  return tesserine::DecodeCameraRaw(bytes, what);
#elif defined(TESSERINE_FUZZ_MAGICK)
  // The formats read through ImageMagick, chosen by the input's first byte.
  constexpr const char* kMagickCoders[] = {"GIF", "PCX", "DCX", "BMP", "ICO",  "CUR",
                                           "DCM", "WMF", "TGA", "PNM", "WBMP", "PSD"};
  if (bytes.empty()) return {};
  const char* coder = kMagickCoders[bytes[0] % std::size(kMagickCoders)];
  return tesserine::DecodeWithMagick(bytes.subspan(1), coder, what);
#elif defined(TESSERINE_FUZZ_WEBP)
  return tesserine::DecodeWebp(bytes, what);
#elif defined(TESSERINE_FUZZ_HEIF)
  return tesserine::DecodeHeif(bytes, what);
#elif defined(TESSERINE_FUZZ_JXL)
  return tesserine::DecodeJxl(bytes, what);
#elif defined(TESSERINE_FUZZ_METADATA)
  // The first byte chooses: a colour profile applied to a small picture, or a file's metadata
  // (orientation, profile, EXIF, XMP, IPTC) read as when a photo is opened.
  if (bytes.empty()) return {};
  Image image(4, 3, tesserine::MakeColour(10, 200, 30));
  if (bytes[0] & 1) {
    tesserine::ConvertProfileToSrgb(image, bytes.subspan(1), what);
  } else {
    tesserine::MakeUpright(image, bytes.subspan(1), what);
    (void)tesserine::ReadKeptMetadata(bytes.subspan(1), what);
  }
  return image;
#elif defined(TESSERINE_FUZZ_ANY)
  // What a download goes through: the format recognised from the content, then the hint.
  return tesserine::ReadImageMemory(bytes, "jpg", what);
#else
#error "define the family of readers to fuzz"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const Image image = Read({data, size});
    if (image.Width() < 0 || image.Height() < 0 ||
        static_cast<std::int64_t>(image.Width()) * image.Height() > (std::int64_t{1} << 28)) {
      __builtin_trap();  // a reader let through a size past the program's limits
    }
    // Touch every pixel so that a picture claiming more rows than it filled is caught.
    unsigned sum = 0;
    for (int y = 0; y < image.Height(); ++y) {
      const std::uint8_t* row = image.Row(y);
      for (int x = 0; x < image.Width() * 3; ++x) sum += row[x];
    }
    volatile unsigned sink = sum;
    (void)sink;
  } catch (const tesserine::Error&) {
    // Refused with a message: the expected outcome for most inputs.
  }
  return 0;
}
