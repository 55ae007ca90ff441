#include "imaging/codecs/photo_metadata.h"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <new>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/read_warning.h"
#include "imaging/codecs/webp_codec.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

void SetUpExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Exiv2 writes its warnings to stderr; damage is reported by this program instead.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // The XMP parser's set-up is not thread-safe: done once before any reading thread uses it.
    Exiv2::XmpParser::initialize();
  });
}

}  // namespace

int ReadExifOrientation(std::span<const std::uint8_t> bytes, const std::string& what) {
  if (!LooksLikeJpeg(bytes) && !LooksLikePng(bytes) && !LooksLikeWebp(bytes)) return 1;
  SetUpExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    if (image.get() == nullptr) return 1;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0) return 1;
    const long orientation = it->toLong();
    if (orientation >= 1 && orientation <= 8) return static_cast<int>(orientation);
    ReportReadWarning(what, "orientation " + std::to_string(orientation) +
                                " out of range ignored, the picture is read as stored");
  } catch (const std::bad_alloc&) {
    ReportReadWarning(what, "metadata too large to read ignored");
  } catch (const std::exception& e) {
    ReportReadWarning(what, std::string("damaged metadata ignored (") + e.what() + ")");
  }
  return 1;
}

void ApplyOrientation(Image& image, int orientation) {
  if (orientation < 2 || orientation > 8 || image.Empty()) return;
  const int w = image.Width(), h = image.Height();
  const bool swapped = orientation >= 5;
  Image out(swapped ? h : w, swapped ? w : h);
  const int ow = out.Width();
  ParallelFor(out.Height(), [&](int begin, int end) {
    for (int oy = begin; oy < end; ++oy) {
      std::uint8_t* row = out.Row(oy);
      for (int ox = 0; ox < ow; ++ox) {
        int x = ox, y = oy;
        switch (orientation) {
          case 2: x = w - 1 - ox; break;
          case 3: x = w - 1 - ox, y = h - 1 - oy; break;
          case 4: y = h - 1 - oy; break;
          case 5: x = oy, y = ox; break;
          case 6: x = oy, y = h - 1 - ox; break;
          case 7: x = w - 1 - oy, y = h - 1 - ox; break;
          case 8: x = w - 1 - oy, y = ox; break;
          default: break;
        }
        const std::uint8_t* in = image.Row(y) + std::ptrdiff_t{x} * 3;
        row[ox * 3] = in[0];
        row[ox * 3 + 1] = in[1];
        row[ox * 3 + 2] = in[2];
      }
    }
  });
  image = std::move(out);
}

}  // namespace tesserine
