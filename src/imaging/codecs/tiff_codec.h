#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

bool LooksLikeTiff(std::span<const std::uint8_t> bytes);

// Decodes the first page of a TIFF whatever its photometry (bilevel and fax, grey, palette, RGB,
// CMYK, YCbCr) to 8-bit RGB; transparency is composited on white.
Image DecodeTiff(std::span<const std::uint8_t> bytes, const std::string& what,
                 const ProgressFn& progress = {});

// Writes an 8-bit RGB TIFF to the open file descriptor, which stays open: strips of about 1 MB,
// deflated with the horizontal predictor on every worker and written in order. `what` names the
// target in errors; a full disk is ErrorKind::kDiskFull. A cancelled `cancel` stops the work
// between strips (throwing Cancelled).
void EncodeTiff(const ImageView& image, int fd, const std::string& what,
                const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

}  // namespace tesserine
