#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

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

}  // namespace tesserine
