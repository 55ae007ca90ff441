/*
 * Tells HEIF, AVIF and JPEG XL data by a few leading bytes and forwards decoding, metadata reading
 * and encoding to the function tables that LoadModuleTable returns. The signature tests look only
 * at the caller's bytes, so sniffing a file loads no module. HEIF and JPEG XL decoding repeats the
 * test first, so other data fails with kUnknownFormat before a module is asked for.
 */
#include "imaging/codecs/codec_modules.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "imaging/codecs/heif_codec.h"
#include "imaging/codecs/jxl_codec.h"
#include "imaging/codecs/raw_codec.h"
#include "imaging/error.h"

// The HEIF, JPEG XL and camera raw formats are recognised here, without their libraries; reading
// or writing them loads the module that holds the library.

namespace tesserine {
namespace {

// The brands of the file's "ftyp" box: the major one, then the compatible ones.
std::vector<std::string> Brands(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> brands;
  // Sixteen bytes hold the box size, its tag, the major brand and the minor version. Anything
  // shorter or tagged otherwise yields an empty list, which matches no brand.
  if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return brands;
  // The size is big-endian; each high byte is widened before its shift so that 0x80 or more cannot
  // overflow an int.
  const std::size_t box = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                          (std::size_t{bytes[2]} << 8) | bytes[3];
  // A size past the buffer is cut to the bytes at hand, and one below 16 still leaves the major
  // brand. A box of 24 bytes gives brands at offsets 8, 16 and 20.
  const std::size_t end = std::min(bytes.size(), std::max<std::size_t>(box, 16));
  brands.emplace_back(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
  // Starting at 16 steps over the minor version at 12 to 15, which is not a brand.
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    brands.emplace_back(reinterpret_cast<const char*>(bytes.data()) + at, 4);
  }
  return brands;
}

bool HasBrand(const std::vector<std::string>& brands, std::initializer_list<const char*> wanted) {
  return std::any_of(brands.begin(), brands.end(), [&](const std::string& b) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const char* w) { return b == w; });
  });
}

}  // namespace

bool LooksLikeAvif(std::span<const std::uint8_t> bytes) {
  return HasBrand(Brands(bytes), {"avif", "avis"});
}

// An AVIF file that also lists mif1 passes both this test and LooksLikeAvif, so a caller that must
// tell them apart has to ask for AVIF first.
bool LooksLikeHeic(std::span<const std::uint8_t> bytes) {
  return HasBrand(Brands(bytes), {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"});
}

bool LooksLikeJxl(std::span<const std::uint8_t> bytes) {
  // A bare code stream, or the ISO box that opens the container.
  static constexpr std::uint8_t kContainer[] = {0,   0,   0,    0x0C, 'J',  'X',
                                                'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x0A) return true;
  return bytes.size() >= sizeof kContainer &&
         std::memcmp(bytes.data(), kContainer, sizeof kContainer) == 0;
}

Image DecodeHeif(std::span<const std::uint8_t> bytes, const std::string& what) {
  if (!LooksLikeHeic(bytes) && !LooksLikeAvif(bytes)) {
    throw Error(ErrorKind::kUnknownFormat, what + ": not a HEIF or AVIF file", {what});
  }
  return LoadModuleTable<HeifModule>("heif").decode(bytes, what);
}

KeptMetadata ReadHeifMetadata(std::span<const std::uint8_t> bytes) {
  return LoadModuleTable<HeifModule>("heif").read_metadata(bytes);
}

void EncodeHeif(const ImageView& image, HeifCompression compression, int quality,
                const KeptMetadata& metadata, AtomicFile& out, const ProgressFn& progress,
                const CancelToken* cancel) {
  LoadModuleTable<HeifModule>("heif").encode(image, compression, quality, metadata, out, progress,
                                             cancel);
}

Image DecodeJxl(std::span<const std::uint8_t> bytes, const std::string& what) {
  if (!LooksLikeJxl(bytes)) {
    throw Error(ErrorKind::kUnknownFormat, what + ": not a JPEG XL file", {what});
  }
  return LoadModuleTable<JxlModule>("jxl").decode(bytes, what);
}

KeptMetadata ReadJxlMetadata(std::span<const std::uint8_t> bytes) {
  return LoadModuleTable<JxlModule>("jxl").read_metadata(bytes);
}

std::vector<std::uint8_t> EncodeJxl(const ImageView& image, int quality,
                                    const KeptMetadata& metadata, const ProgressFn& progress,
                                    const CancelToken* cancel) {
  return LoadModuleTable<JxlModule>("jxl").encode(image, quality, metadata, progress, cancel);
}

// No signature is tested here: whether the bytes are a raw photo is left to the module's decoder.
Image DecodeCameraRaw(std::span<const std::uint8_t> bytes, const std::string& what) {
  return LoadModuleTable<RawModule>("raw").decode(bytes, what);
}

}  // namespace tesserine
