#pragma once

// The tables of the codec modules (see module_loader.h). The functions of heif_codec.h,
// jxl_codec.h, raw_codec.h and magick_codec.h that need their library call through these; the
// modules' own definitions live in namespace `loaded` of each codec file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/heif_codec.h"
#include "imaging/codecs/module_loader.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

using ModuleBytes = std::span<const std::uint8_t>;

struct MagickModule : ModuleHeader {
  Image (*decode)(ModuleBytes bytes, const std::string& coder, const std::string& what);
  std::vector<std::uint8_t> (*encode)(const ImageView& image, const std::string& coder,
                                      const ProgressFn& progress, const CancelToken* cancel);
};

struct HeifModule : ModuleHeader {
  Image (*decode)(ModuleBytes bytes, const std::string& what);
  KeptMetadata (*read_metadata)(ModuleBytes bytes);
  void (*encode)(const ImageView& image, HeifCompression compression, int quality,
                 const KeptMetadata& metadata, AtomicFile& out, const ProgressFn& progress,
                 const CancelToken* cancel);
};

struct JxlModule : ModuleHeader {
  Image (*decode)(ModuleBytes bytes, const std::string& what);
  KeptMetadata (*read_metadata)(ModuleBytes bytes);
  std::vector<std::uint8_t> (*encode)(const ImageView& image, int quality,
                                      const KeptMetadata& metadata, const ProgressFn& progress,
                                      const CancelToken* cancel);
};

struct RawModule : ModuleHeader {
  Image (*decode)(ModuleBytes bytes, const std::string& what);
};

}  // namespace tesserine
