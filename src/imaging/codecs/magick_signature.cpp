#include "imaging/codecs/magick_codec.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "imaging/codecs/codec_modules.h"
#include "imaging/error.h"

// The formats read through ImageMagick are recognised, and checked against their extension,
// here, without it: sniffing a file's format never loads the ImageMagick module.

namespace tesserine {
namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool IsGif(std::span<const std::uint8_t> b) {
  return StartsWith(b, {'G', 'I', 'F', '8'}) && b.size() >= 6 && (b[4] == '7' || b[4] == '9') &&
         b[5] == 'a';
}
bool IsBmp(std::span<const std::uint8_t> b) {
  return StartsWith(b, {'B', 'M'});
}
bool IsPcx(std::span<const std::uint8_t> b) {
  return b.size() >= 128 && b[0] == 0x0A && b[1] <= 5 && b[2] <= 1;
}
bool IsDcx(std::span<const std::uint8_t> b) {
  return StartsWith(b, {0xB1, 0x68, 0xDE, 0x3A});
}
// Four bytes alone would also match a Targa header, so the entry count (at least one) and the
// first entry's reserved byte (zero) are checked too.
bool IsIconDirectory(std::span<const std::uint8_t> b, std::uint8_t type) {
  return b.size() >= 22 && b[0] == 0 && b[1] == 0 && b[2] == type && b[3] == 0 &&
         (b[4] | (b[5] << 8)) >= 1 && b[9] == 0;
}
bool IsIco(std::span<const std::uint8_t> b) {
  return IsIconDirectory(b, 1);
}
bool IsCur(std::span<const std::uint8_t> b) {
  return IsIconDirectory(b, 2);
}
bool IsPsd(std::span<const std::uint8_t> b) {
  return StartsWith(b, {'8', 'B', 'P', 'S'});
}
bool IsPnm(std::span<const std::uint8_t> b) {
  return b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7';
}
bool IsWmf(std::span<const std::uint8_t> b) {
  return StartsWith(b, {0xD7, 0xCD, 0xC6, 0x9A}) || StartsWith(b, {1, 0, 9, 0}) ||
         StartsWith(b, {2, 0, 9, 0});
}
// A placeable metafile's header names the drawing's frame and scale and is sealed by a checksum
// (the XOR of its first ten 16-bit words). ImageMagick's WMF reader trusts it: a damaged one
// gives absurd sizes, and the reader leaks its state when it then fails. Headers that do not add
// up are refused before it sees them.
bool PlaceableHeaderAddsUp(std::span<const std::uint8_t> b) {
  if (!StartsWith(b, {0xD7, 0xCD, 0xC6, 0x9A})) return true;  // a plain metafile has none
  if (b.size() < 22) return false;
  const auto word = [&](std::size_t i) {
    return static_cast<std::uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
  };
  std::uint16_t checksum = 0;
  for (std::size_t i = 0; i < 10; ++i) checksum ^= word(i);
  const auto left = static_cast<std::int16_t>(word(3)), top = static_cast<std::int16_t>(word(4));
  const auto right = static_cast<std::int16_t>(word(5)),
             bottom = static_cast<std::int16_t>(word(6));
  return checksum == word(10) && left < right && top < bottom && word(7) != 0;
}
bool IsDicom(std::span<const std::uint8_t> b) {
  return b.size() >= 132 && std::memcmp(b.data() + 128, "DICM", 4) == 0;
}
// Targa and wireless bitmaps have no signature; only their first bytes' ranges can be checked.
bool IsTarga(std::span<const std::uint8_t> b) {
  return b.size() >= 18 && b[1] <= 1 &&
         (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11);
}
bool IsWbmp(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && b[0] == 0 && b[1] == 0;
}
// How a coder's check is used: to recognise a buffer's format, and to refuse a file whose content
// does not fit its extension.
enum class CheckUse {
  kBoth,
  kRecogniseOnly,  // DICOM files from before the "DICM" preamble still read
  kRefuseOnly,     // too loose to recognise anything: Targa and wireless bitmaps
};

struct CoderInfo {
  const char* coder;
  const char* kind;  // as in "not a <kind>"
  bool (*matches)(std::span<const std::uint8_t>);
  CheckUse use = CheckUse::kBoth;
};

// In the order content recognition tries them.
constexpr CoderInfo kCoders[] = {
    {"GIF", "GIF file", IsGif},
    {"BMP", "Windows bitmap", IsBmp},
    {"DCX", "multipage PCX file", IsDcx},
    {"PSD", "Photoshop file", IsPsd},
    {"ICO", "Windows icon", IsIco},
    {"CUR", "Windows cursor", IsCur},
    {"PNM", "portable pixmap", IsPnm},
    {"WMF", "Windows metafile", IsWmf},
    {"DCM", "DICOM file", IsDicom, CheckUse::kRecogniseOnly},
    {"PCX", "PCX file", IsPcx},
    {"TGA", "Targa file", IsTarga, CheckUse::kRefuseOnly},
    {"WBMP", "wireless bitmap", IsWbmp, CheckUse::kRefuseOnly},
};

const CoderInfo* FindCoder(const std::string& coder) {
  for (const auto& info : kCoders) {
    if (coder == info.coder) return &info;
  }
  return nullptr;
}

}  // namespace

bool MagickStarted() {
  return ModuleLoaded("magick");
}

bool MagickRecognises(const std::string& coder, std::span<const std::uint8_t> bytes) {
  const CoderInfo* info = FindCoder(coder);
  return info != nullptr && info->use != CheckUse::kRefuseOnly && info->matches(bytes);
}

std::string MagickFormatKind(const std::string& coder) {
  // Header-less device-independent bitmaps (DIB) have nothing to check.
  const CoderInfo* info = FindCoder(coder);
  return info ? info->kind : "device-independent bitmap";
}

Image DecodeWithMagick(std::span<const std::uint8_t> bytes, const std::string& coder,
                       const std::string& what) {
  if (bytes.empty()) throw Error(ErrorKind::kTruncatedFile, what + ": the file is empty", {what});
  const CoderInfo* info = FindCoder(coder);
  if (info && info->use != CheckUse::kRecogniseOnly && !info->matches(bytes)) {
    throw Error(ErrorKind::kUnknownFormat, what + ": not a " + std::string(info->kind), {what});
  }
  if (coder == "WMF" && !PlaceableHeaderAddsUp(bytes)) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt Windows metafile (its header does not add up)", {what});
  }
  return LoadModuleTable<MagickModule>("magick").decode(bytes, coder, what);
}

std::vector<std::uint8_t> EncodeWithMagick(const ImageView& image, const std::string& coder,
                                           const ProgressFn& progress, const CancelToken* cancel) {
  return LoadModuleTable<MagickModule>("magick").encode(image, coder, progress, cancel);
}

}  // namespace tesserine
