#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

// Writes to `out` (rows `out_stride` bytes apart) the pixels DecodeJpeg(EncodeJpeg(image,
// quality)) gives, byte for byte, without the Huffman coding in between: the coding loses
// nothing, so the encoder's quantised blocks go straight to a decoder, one row of blocks at a
// time while both are hot. `out` may be the picture's own memory, even with a smaller stride:
// a row is written only once the encoder has read every row at and above it. Progress is
// reported between rows of blocks; a cancelled `cancel` stops the work there (throwing
// Cancelled), leaving `out` part-written. `what` names the buffer in error messages.
void RoundTripJpeg(const ImageView& image, int quality, const std::string& what, std::uint8_t* out,
                   std::ptrdiff_t out_stride, const ProgressFn& progress = {},
                   const CancelToken* cancel = nullptr);

}  // namespace tesserine
