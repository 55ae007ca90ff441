#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/cancel.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

enum class HeifCompression { kHevc, kAv1 };

// HEIF files whose brand says HEVC (HEIC) or generic HEIF, and AVIF files (AV1 in HEIF).
bool LooksLikeHeic(std::span<const std::uint8_t> bytes);
bool LooksLikeAvif(std::span<const std::uint8_t> bytes);

// Decodes the primary picture of a HEIF or AVIF file to 8-bit RGB with its own rotation, mirror
// and crop applied, transparency composited on white and its colour profile converted to sRGB.
Image DecodeHeif(std::span<const std::uint8_t> bytes, const std::string& what);

// The EXIF block (as a TIFF structure) and XMP packet stored with the primary picture of a HEIF
// or AVIF file, as they are; empty when there are none or the file cannot be parsed.
KeptMetadata ReadHeifMetadata(std::span<const std::uint8_t> bytes);

// Encodes the picture as HEIC (HEVC) or AVIF (AV1) at `quality` (1-100) into `out`, with the
// EXIF and XMP of `metadata` (see MetadataToWrite) when there are any. With a `cancel` token the
// encoder runs in a child process that a stop ends at once (throwing Cancelled); `progress` is
// called meanwhile, without a measure of the work done (0), so the host can let events run.
void EncodeHeif(const ImageView& image, HeifCompression compression, int quality,
                const KeptMetadata& metadata, AtomicFile& out, const ProgressFn& progress = {},
                const CancelToken* cancel = nullptr);

}  // namespace tesserine
