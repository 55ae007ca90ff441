#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
// With `dpi` above 0 the file records it as its resolution in pixels per inch.
void EncodeTiff(const ImageView& image, int fd, const std::string& what,
                const ProgressFn& progress = {}, const CancelToken* cancel = nullptr, int dpi = 0);

// The rows with TIFF's horizontal predictor applied (each sample minus the one a pixel to its
// left), deflated as a zlib stream: the data of a Deflate-compressed strip or tile of them.
std::vector<std::uint8_t> DeflatePredicted(const ImageView& rows);

}  // namespace tesserine
