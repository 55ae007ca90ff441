#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

// The formats read and written through ImageMagick, each named by the coder that handles it.
// ImageMagick is only started the first time one of them is used, so a run that never touches
// these formats does not pay for its start-up.

// True once ImageMagick has been started (its module loaded) in this process.
bool MagickStarted();

// True when the bytes carry the signature of the coder's format (false for the formats that have
// none reliable enough to recognise them by: Targa, wireless bitmaps).
bool MagickRecognises(const std::string& coder, std::span<const std::uint8_t> bytes);

// What the coder's files are called in messages: "GIF file", "Windows bitmap".
std::string MagickFormatKind(const std::string& coder);

// Decodes the first frame with the given coder to 8-bit RGB, alpha composited on white. The
// bytes are first checked against the format's signature, so a file of another kind is reported
// as such rather than as corrupt. Sizes are checked from the header before the pixels are read.
Image DecodeWithMagick(std::span<const std::uint8_t> bytes, const std::string& coder,
                       const std::string& what);

// Encodes with the given coder ("GIF", "PCX", "DCX", "ICO"). ICO is limited to
// 256 x 256, so larger pictures are scaled down to fit, keeping their proportions. Progress is
// ImageMagick's own; a cancelled `cancel` stops the coder there (throwing Cancelled).
std::vector<std::uint8_t> EncodeWithMagick(const ImageView& image, const std::string& coder,
                                           const ProgressFn& progress = {},
                                           const CancelToken* cancel = nullptr);

}  // namespace tesserine
