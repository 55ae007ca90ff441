#pragma once

// What cameras and phones store beside the pixels: the EXIF orientation and the colour profile,
// read with Exiv2.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace tesserine {

struct PhotoInfo {
  int orientation = 1;            // EXIF orientation, 1-8
  std::vector<std::uint8_t> icc;  // the embedded colour profile; empty when none
};

// The orientation and colour profile of a JPEG, PNG, WebP or TIFF file. The orientation stays 1
// for TIFF (whose reader turns the picture itself) and both stay empty for other formats (the
// HEIF and JPEG XL readers handle their own). Damaged metadata is reported through
// ReportReadWarning naming `what` and left out.
PhotoInfo ReadPhotoInfo(std::span<const std::uint8_t> bytes, const std::string& what);

inline int ReadExifOrientation(std::span<const std::uint8_t> bytes, const std::string& what) {
  return ReadPhotoInfo(bytes, what).orientation;
}

// Turns and mirrors the picture as the EXIF orientation says, so that it stands upright.
void ApplyOrientation(Image& image, int orientation);

// The picture decoded from `bytes`, converted to sRGB from its profile and made upright.
void MakeUpright(Image& image, std::span<const std::uint8_t> bytes, const std::string& what);
// The same with the file's PhotoInfo already read.
void MakeUpright(Image& image, const PhotoInfo& info, const std::string& what);

// The smallest JPEG preview embedded in a JPEG's metadata (the EXIF thumbnail, a maker's larger
// preview) of at least `min_width` x `min_height` pixels and of the same proportions as the
// `width` x `height` picture (within a pixel, so that a letterboxed preview is not taken); empty
// when there is none. The preview is stored as the picture is: the caller applies the orientation.
std::vector<std::uint8_t> EmbeddedJpegPreview(std::span<const std::uint8_t> bytes, int width,
                                              int height, int min_width, int min_height);

// What a photo's file says about it beyond its pixels, kept from reading to saving: the EXIF block
// (date, camera, exposure, GPS) with its orientation set to 1 and its thumbnail dropped, since
// the kept pixels are upright and may have changed, the XMP packet and the IPTC records.
struct KeptMetadata {
  std::vector<std::uint8_t> exif;  // encoded as a TIFF structure
  std::string xmp;
  std::vector<std::uint8_t> iptc;  // IIM records

  bool Empty() const { return exif.empty() && xmp.empty() && iptc.empty(); }
};

// The metadata of a JPEG, PNG, WebP, TIFF, HEIF, AVIF or JPEG XL file; empty for other formats
// and when it is damaged. Damage is reported through ReportReadWarning naming `what` for HEIF,
// AVIF and JPEG XL files (ReadPhotoInfo reports it for the others) unless `what` is empty.
KeptMetadata ReadKeptMetadata(std::span<const std::uint8_t> bytes, const std::string& what = {});

// ReadPhotoInfo and ReadKeptMetadata from one reading of the file's metadata, with the same
// warnings.
struct PhotoMetadata {
  PhotoInfo info;
  KeptMetadata kept;
};
PhotoMetadata ReadPhotoMetadata(std::span<const std::uint8_t> bytes, const std::string& what);

// The blocks to store in a file written from a picture that kept `metadata`: its EXIF with the
// program's name as the Software tag, and its XMP. The IPTC records are left out: the formats
// written this way hold them in their XMP.
KeptMetadata MetadataToWrite(const KeptMetadata& metadata);

// `metadata` with its EXIF resolution set to `dpi` pixels per inch (an empty EXIF stays empty).
KeptMetadata WithResolution(const KeptMetadata& metadata, int dpi);

// Adds `metadata`, the program's name as the Software tag and an sRGB colour profile to the
// complete JPEG, PNG, WebP or TIFF file open at `fd` (files of other formats are left alone: the
// HEIF and JPEG XL writers store MetadataToWrite themselves).
// When the metadata cannot be written the file stays as it was and ReportReadWarning says so.
void EmbedMetadata(int fd, const std::filesystem::path& target, const KeptMetadata& metadata);

// The same for a JPEG file before it is written: `headers` are its bytes up to its scan data
// (JpegScanDataOffset), returned with the metadata, the Software tag and the sRGB profile put in
// where EmbedMetadata puts them in the whole file; the scan data then follows them unchanged.
// When the metadata cannot be written the headers come back as they were and ReportReadWarning
// says so, naming `target`.
std::vector<std::uint8_t> JpegHeadersWithMetadata(std::vector<std::uint8_t> headers,
                                                  const KeptMetadata& metadata,
                                                  const std::filesystem::path& target);

}  // namespace tesserine
