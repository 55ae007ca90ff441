#include "imaging/codecs/photo_metadata.h"

#include <exiv2/exiv2.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "imaging/codecs/colour_profile.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/heif_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/jxl_codec.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/read_warning.h"
#include "imaging/codecs/tiff_codec.h"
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

namespace {

void ReportMetadataDamage(const std::string& what, const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    ReportReadWarning(what, "metadata too large to read ignored, the picture is read as sRGB");
    return;
  }
  const std::string reason = e.what();
  ReportReadWarning(what,
                    reason.find("ICC") != std::string::npos
                        ? "damaged colour profile ignored, the picture is read as sRGB"
                        : "damaged metadata ignored, the picture is read as sRGB (" + reason + ")");
}

// The orientation and colour profile that Exiv2 has read from `image`; false, with a warning,
// when they are damaged.
bool TakePhotoInfo(Exiv2::Image& image, bool tiff, const std::string& what, PhotoInfo& info) {
  try {
    if (image.iccProfileDefined()) {
      const Exiv2::DataBuf* icc = image.iccProfile();
      info.icc.assign(icc->pData_, icc->pData_ + icc->size_);
    }
    if (tiff) return true;
    const Exiv2::ExifData& exif = image.exifData();
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0) return true;
    const long orientation = it->toLong();
    if (orientation >= 1 && orientation <= 8) {
      info.orientation = static_cast<int>(orientation);
    } else {
      ReportReadWarning(what, "orientation " + std::to_string(orientation) +
                                  " out of range ignored, the picture is read as stored");
    }
  } catch (const std::exception& e) {
    ReportMetadataDamage(what, e);
    info = {};
    return false;
  }
  return true;
}

// Exiv2's reading of the file's metadata; null, with a warning, when it fails.
std::unique_ptr<Exiv2::Image> OpenMetadata(std::span<const std::uint8_t> bytes,
                                           const std::string& what) {
  SetUpExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    if (image.get() == nullptr) return nullptr;
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
  } catch (const std::exception& e) {
    ReportMetadataDamage(what, e);
  }
  return nullptr;
}

}  // namespace

PhotoInfo ReadPhotoInfo(std::span<const std::uint8_t> bytes, const std::string& what) {
  PhotoInfo info;
  const bool tiff = LooksLikeTiff(bytes);
  if (!tiff && !LooksLikeJpeg(bytes) && !LooksLikePng(bytes) && !LooksLikeWebp(bytes)) return info;
  const std::unique_ptr<Exiv2::Image> image = OpenMetadata(bytes, what);
  if (image) TakePhotoInfo(*image, tiff, what, info);
  return info;
}

std::vector<std::uint8_t> EmbeddedJpegPreview(std::span<const std::uint8_t> bytes, int width,
                                              int height, int min_width, int min_height) {
  if (!LooksLikeJpeg(bytes) || width <= 0 || height <= 0) return {};
  SetUpExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    if (image.get() == nullptr) return {};
    image->readMetadata();
    const Exiv2::PreviewManager previews(*image);
    // Listed from the smallest to the largest.
    for (const Exiv2::PreviewProperties& p : previews.getPreviewProperties()) {
      const long w = static_cast<long>(p.width_), h = static_cast<long>(p.height_);
      if (p.mimeType_ != "image/jpeg" || w < min_width || h < min_height) continue;
      // The same proportions: the preview's height is the picture's scaled to its width.
      if (std::labs(h - static_cast<long>(std::int64_t{height} * w / width)) > 1) continue;
      const Exiv2::PreviewImage preview = previews.getPreviewImage(p);
      const Exiv2::byte* data = preview.pData();
      return {data, data + preview.size()};
    }
  } catch (const std::exception&) {
    // No usable preview: the picture itself is decoded.
  }
  return {};
}

void MakeUpright(Image& image, std::span<const std::uint8_t> bytes, const std::string& what) {
  MakeUpright(image, ReadPhotoInfo(bytes, what), what);
}

void MakeUpright(Image& image, const PhotoInfo& info, const std::string& what) {
  ConvertProfileToSrgb(image, info.icc, what);
  ApplyOrientation(image, info.orientation);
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
          case 2:
            x = w - 1 - ox;
            break;
          case 3:
            x = w - 1 - ox, y = h - 1 - oy;
            break;
          case 4:
            y = h - 1 - oy;
            break;
          case 5:
            x = oy, y = ox;
            break;
          case 6:
            x = oy, y = h - 1 - ox;
            break;
          case 7:
            x = w - 1 - oy, y = h - 1 - ox;
            break;
          case 8:
            x = w - 1 - oy, y = ox;
            break;
          default:
            break;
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

namespace {

bool HoldsMetadata(std::span<const std::uint8_t> bytes) {
  return LooksLikeJpeg(bytes) || LooksLikePng(bytes) || LooksLikeWebp(bytes) ||
         LooksLikeTiff(bytes);
}

// The pixels kept are upright: whatever said otherwise now says 1.
void ResetOrientation(Exiv2::ExifData& exif, Exiv2::XmpData& xmp) {
  const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (it != exif.end()) *it = static_cast<std::uint16_t>(1);
  const auto x = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  if (x != xmp.end()) *x = "1";
}

}  // namespace

namespace {

KeptMetadata Keep(Exiv2::ExifData exif, Exiv2::XmpData xmp, const Exiv2::IptcData& iptc) {
  KeptMetadata kept;
  ResetOrientation(exif, xmp);
  Exiv2::ExifThumb(exif).erase();
  // Tags that describe the stored pixels of the source, not the picture.
  for (const char* key : {"Exif.Image.ImageWidth", "Exif.Image.ImageLength",
                          "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end()) exif.erase(it);
  }
  if (!exif.empty()) {
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
    kept.exif.assign(blob.begin(), blob.end());
  }
  if (!xmp.empty()) Exiv2::XmpParser::encode(kept.xmp, xmp);
  if (!iptc.empty()) {
    const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(iptc);
    kept.iptc.assign(encoded.pData_, encoded.pData_ + encoded.size_);
  }
  return kept;
}

// The EXIF and XMP blocks that HEIF and JPEG XL files carry in boxes of their own, which this
// build of Exiv2 does not read, taken out by their libraries and parsed here.
KeptMetadata KeepBlocks(const KeptMetadata& blocks, const std::string& what) {
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  if (!blocks.exif.empty()) {
    Exiv2::ExifParser::decode(exif, blocks.exif.data(),
                              static_cast<std::uint32_t>(blocks.exif.size()));
  }
  if (!blocks.xmp.empty() && Exiv2::XmpParser::decode(xmp, blocks.xmp) != 0) {
    xmp.clear();
    if (!what.empty()) ReportReadWarning(what, "damaged XMP metadata ignored");
  }
  if (!blocks.exif.empty() && exif.empty() && !what.empty()) {
    ReportReadWarning(what, "damaged EXIF metadata ignored");
  }
  return Keep(std::move(exif), std::move(xmp), Exiv2::IptcData());
}

}  // namespace

KeptMetadata ReadKeptMetadata(std::span<const std::uint8_t> bytes, const std::string& what) {
  const bool heif = LooksLikeHeic(bytes) || LooksLikeAvif(bytes);
  if (heif || LooksLikeJxl(bytes)) {
    SetUpExiv2();
    try {
      return KeepBlocks(heif ? ReadHeifMetadata(bytes) : ReadJxlMetadata(bytes), what);
    } catch (const std::bad_alloc&) {
      if (!what.empty()) ReportReadWarning(what, "metadata too large to read ignored");
    } catch (const std::exception& e) {
      if (!what.empty()) {
        ReportReadWarning(what, std::string("damaged metadata ignored (") + e.what() + ")");
      }
    }
    return {};
  }
  if (!HoldsMetadata(bytes)) return {};
  SetUpExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    if (image.get() == nullptr) return {};
    image->readMetadata();
    return Keep(image->exifData(), image->xmpData(), image->iptcData());
  } catch (const std::exception&) {
    // The same parse has already reported the damage while the pixels were read.
    return {};
  }
}

PhotoMetadata ReadPhotoMetadata(std::span<const std::uint8_t> bytes, const std::string& what) {
  PhotoMetadata metadata;
  const bool tiff = LooksLikeTiff(bytes);
  if (!tiff && !LooksLikeJpeg(bytes) && !LooksLikePng(bytes) && !LooksLikeWebp(bytes)) {
    metadata.kept = ReadKeptMetadata(bytes, what);
    return metadata;
  }
  const std::unique_ptr<Exiv2::Image> image = OpenMetadata(bytes, what);
  if (!image) return metadata;
  TakePhotoInfo(*image, tiff, what, metadata.info);
  try {
    metadata.kept = Keep(image->exifData(), image->xmpData(), image->iptcData());
  } catch (const std::exception&) {
    // The picture keeps no metadata, as when ReadKeptMetadata fails.
    metadata.kept = {};
  }
  return metadata;
}

KeptMetadata MetadataToWrite(const KeptMetadata& metadata) {
  SetUpExiv2();
  KeptMetadata blocks;
  Exiv2::ExifData exif;
  if (!metadata.exif.empty()) {
    Exiv2::ExifParser::decode(exif, metadata.exif.data(),
                              static_cast<std::uint32_t>(metadata.exif.size()));
  }
  exif["Exif.Image.Software"] = "Tesserine";
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
  blocks.exif.assign(blob.begin(), blob.end());
  blocks.xmp = metadata.xmp;
  return blocks;
}

KeptMetadata WithResolution(const KeptMetadata& metadata, int dpi) {
  KeptMetadata out = metadata;
  if (metadata.exif.empty()) return out;
  SetUpExiv2();
  try {
    Exiv2::ExifData exif;
    const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
        exif, metadata.exif.data(), static_cast<std::uint32_t>(metadata.exif.size()));
    const Exiv2::URational resolution(dpi, 1);
    exif["Exif.Image.XResolution"] = resolution;
    exif["Exif.Image.YResolution"] = resolution;
    exif["Exif.Image.ResolutionUnit"] = std::uint16_t{2};  // inches
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, nullptr, 0, order, exif);
    out.exif.assign(blob.begin(), blob.end());
  } catch (const std::exception&) {
    // EXIF that cannot be read again is written as it was kept; the file's own field holds.
  }
  return out;
}

namespace {

// The file with `metadata`, the Software tag and, but for a PNG, the sRGB profile written into it
// by Exiv2; empty when Exiv2 does not take the file. Throws what Exiv2 throws.
std::vector<std::uint8_t> RewrittenWithMetadata(std::span<const std::uint8_t> bytes,
                                                const KeptMetadata& metadata, bool png) {
  auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
  if (image.get() == nullptr) return {};
  image->readMetadata();
  if (!png && !metadata.exif.empty()) {
    Exiv2::ExifParser::decode(image->exifData(), metadata.exif.data(),
                              static_cast<std::uint32_t>(metadata.exif.size()));
  }
  if (!metadata.xmp.empty()) Exiv2::XmpParser::decode(image->xmpData(), metadata.xmp);
  if (!metadata.iptc.empty()) {
    Exiv2::IptcParser::decode(image->iptcData(), metadata.iptc.data(),
                              static_cast<std::uint32_t>(metadata.iptc.size()));
  }
  if (!png) {
    const std::span<const std::uint8_t> srgb = SrgbProfile();
    image->exifData()["Exif.Image.Software"] = "Tesserine";
    Exiv2::DataBuf profile(srgb.data(), static_cast<long>(srgb.size()));
    image->setIccProfile(profile, true);
  }
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  if (io.open() != 0) return {};
  std::vector<std::uint8_t> written(io.size());
  io.seek(0, Exiv2::BasicIo::beg);
  const long read = io.read(written.data(), static_cast<long>(written.size()));
  io.close();
  if (read != static_cast<long>(written.size())) return {};
  return written;
}

void ReportUnwritableMetadata(const std::filesystem::path& target, const std::exception& e) {
  ReportReadWarning(target.string(),
                    std::string("the metadata could not be written (") + e.what() + ")");
}

}  // namespace

void EmbedMetadata(int fd, const std::filesystem::path& target, const KeptMetadata& metadata) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
  if (!HoldsMetadata(bytes)) return;
  SetUpExiv2();
  std::vector<std::uint8_t> written;
  try {
    if (LooksLikeWebp(bytes)) {
      // Exiv2's WebP writer damages some files; libwebp's own muxer adds the chunks instead.
      const KeptMetadata blocks = MetadataToWrite(metadata);
      written = AddWebpMetadata(bytes, blocks.exif, blocks.xmp, SrgbProfile());
      if (written.empty()) throw Exiv2::Error(Exiv2::kerErrorMessage, "WebP chunks");
    } else {
      // Exiv2 writes a PNG's EXIF as a text chunk of ImageMagick's and names its profile with an
      // empty keyword that libpng refuses: both go into standard chunks below instead.
      const bool png = LooksLikePng(bytes);
      written = RewrittenWithMetadata(bytes, metadata, png);
      if (written.empty()) return;
      if (png) {
        const PngChunk chunks[] = {{"iCCP", PngProfileChunk("sRGB", SrgbProfile())},
                                   {"eXIf", MetadataToWrite(metadata).exif}};
        written = AddPngChunks(written, chunks);
        if (written.empty()) throw Exiv2::Error(Exiv2::kerErrorMessage, "PNG chunks");
      }
    }
  } catch (const std::exception& e) {
    ReportUnwritableMetadata(target, e);
    return;
  }
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) ThrowWriteError(target, errno);
  WriteAll(fd, written, target);
}

std::vector<std::uint8_t> JpegHeadersWithMetadata(std::vector<std::uint8_t> headers,
                                                  const KeptMetadata& metadata,
                                                  const std::filesystem::path& target) {
  // Exiv2 rewrites the segments before the scan and copies the rest as it is: given the headers
  // and an end-of-image marker, it gives back the new headers and that marker.
  std::vector<std::uint8_t> bytes = headers;
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  SetUpExiv2();
  std::vector<std::uint8_t> written;
  try {
    written = RewrittenWithMetadata(bytes, metadata, false);
  } catch (const std::exception& e) {
    ReportUnwritableMetadata(target, e);
    return headers;
  }
  // Taken only when it still ends with the same start-of-scan header, just before the marker.
  constexpr std::size_t kTail = 16;
  if (written.size() < headers.size() || headers.size() < kTail ||
      !std::equal(bytes.end() - kTail, bytes.end(), written.end() - kTail)) {
    return headers;
  }
  written.erase(written.end() - 2, written.end());
  if (JpegScanDataOffset(written) != written.size()) return headers;
  return written;
}

}  // namespace tesserine
