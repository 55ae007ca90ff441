#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

struct KeptMetadata;
struct JpegStripPieces;

struct FileFormat {
  std::string name;                     // e.g. "JPEG", "Portable Network Graphics"
  std::vector<std::string> extensions;  // lower case, no dot; the first is the main one
  bool takes_quality = false;           // the writer uses WriteOptions::jpeg_quality
};

// Formats that ReadImageFile reads and WriteImageFile writes, in the order the dialogs list them.
const std::vector<FileFormat>& ReadableFormats();
const std::vector<FileFormat>& WritableFormats();

// Lower-cased extension of a path without the dot ("" when there is none).
std::string LowerExtension(const std::filesystem::path& path);
bool CanReadExtension(const std::string& lower_extension);
bool CanWriteExtension(const std::string& lower_extension);
// True when files with this lower-cased extension are written as JPEG.
bool WritesJpeg(const std::string& lower_extension);

// Reads the picture, choosing the reader by the lower-cased extension. Returns nullopt when no
// reader knows the extension. Throws Error (naming the file and the reason) when the file is
// missing, empty, truncated, corrupt, not of the format its extension names, or declares a size
// past the program's limits.
// A progressive JPEG is shown to `preview` as soon as its first scan is read. When `metadata` is
// given, it receives the photo's metadata to keep on save (empty when there is none or it is
// damaged), taken from the bytes already read.
std::optional<Image> ReadImageFile(const std::filesystem::path& path,
                                   const ProgressFn& progress = {}, const PreviewFn& preview = {},
                                   KeptMetadata* metadata = nullptr);

// Decodes a picture held in memory; the format is recognised from the content, with
// `extension_hint` (lower case, no dot) used for formats without a signature.
Image ReadImageMemory(std::span<const std::uint8_t> bytes, const std::string& extension_hint,
                      const std::string& what);

struct WriteOptions {
  int jpeg_quality = 80;
  // When set, a JPEG, PNG, WebP, TIFF, HEIF, AVIF or JPEG XL file also gets this metadata and the
  // program's Software tag (the picture is written as sRGB and says so in every case).
  const KeptMetadata* metadata = nullptr;
  // A stop asked for while the file is written throws Cancelled: the temporary file is removed
  // and any existing file is left as it was. Every writer stops part way, and reports progress
  // as it goes so that a host can let events (its stop button) run.
  const CancelToken* cancel = nullptr;
  // The picture already encoded in JPEG strips at `jpeg_quality` (it must be that picture): a
  // JPEG file is then written from them instead of encoding the picture again.
  const JpegStripPieces* encoded_jpeg = nullptr;
  // Pixels per inch recorded where the format has a field for it (JPEG's JFIF density, PNG's
  // pHYs, TIFF's resolution), and in the EXIF of kept metadata; 0 records none.
  int dpi = 0;
};

// Writes the picture in the format its lower-cased extension names and returns true. An extension
// no writer knows is an Error (ErrorKind::kUnknownFormat) and nothing is written. The data goes to
// a temporary file in the target's folder that is renamed over the target once complete, so a
// failed write leaves any existing file whole. Throws Error naming the file and the reason on
// failure.
bool WriteImageFile(const ImageView& image, const std::filesystem::path& path,
                    const WriteOptions& options = {}, const ProgressFn& progress = {});

}  // namespace tesserine
