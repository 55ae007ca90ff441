#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

inline constexpr int kDefaultJpegQuality = 80;

// Baseline YCbCr JPEG of the picture at the given quality (1..100). A cancelled `cancel` stops
// the work between bands of rows (throwing Cancelled).
std::vector<std::uint8_t> EncodeJpeg(const ImageView& image, int quality = kDefaultJpegQuality,
                                     const ProgressFn& progress = {},
                                     const CancelToken* cancel = nullptr);

// As EncodeJpeg, into `out` (whose memory is reused: a vector kept from one call to the next
// spares a fresh buffer each time).
void EncodeJpegInto(const ImageView& image, int quality, std::vector<std::uint8_t>& out,
                    const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

// Decodes a JPEG. `what` names the source in error messages (a file name, "memory buffer").
// Sizes are checked against the program's limits before any pixel buffer is allocated. With
// `min_width`/`min_height` above 0 the decoder may use DCT scaling down to the smallest scale
// that still keeps the picture at least that large. CMYK pictures are converted to RGB; data that
// ends before the picture is complete is an error rather than a picture padded with grey.
// A progressive JPEG decoded at full size with `preview` set is first shown to it as it looks
// after its first scan (a blocky picture of the final size), then decoded to the end; its scans
// are decoded on the program's thread pool, the pixels the same as a decode on one thread.
Image DecodeJpeg(std::span<const std::uint8_t> bytes, const std::string& what = "JPEG data",
                 int min_width = 0, int min_height = 0, const ProgressFn& progress = {},
                 const PreviewFn& preview = {});

// True when the bytes start like a JPEG file.
bool LooksLikeJpeg(std::span<const std::uint8_t> bytes);

}  // namespace tesserine
