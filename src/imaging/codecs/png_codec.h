#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

bool LooksLikePng(std::span<const std::uint8_t> bytes);

// Decodes a PNG of any colour type and depth to 8-bit RGB; transparency is composited on white.
Image DecodePng(std::span<const std::uint8_t> bytes, const std::string& what);

// Writes the picture as an 8-bit RGB PNG to the open file descriptor, naming `target` in errors.
// Rows are filtered and deflated in pieces on every worker and joined into one standard stream;
// progress follows the rows written. A cancelled `cancel` stops the work between pieces of rows
// (throwing Cancelled).
void EncodePng(const ImageView& image, int fd, const std::filesystem::path& target,
               const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

struct PngChunk {
  const char* type;  // four letters, e.g. "eXIf"
  std::vector<std::uint8_t> data;
};

// The PNG file with `chunks` put right after its header chunk, where every reader looks for a
// colour profile or metadata; empty when `png` does not start with a header chunk.
std::vector<std::uint8_t> AddPngChunks(std::span<const std::uint8_t> png,
                                       std::span<const PngChunk> chunks);

// The data of an iCCP chunk holding the colour profile `icc` named `name`.
std::vector<std::uint8_t> PngProfileChunk(std::string_view name, std::span<const std::uint8_t> icc);

}  // namespace tesserine
