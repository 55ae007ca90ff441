#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

// A baseline JPEG encoded in horizontal strips on several threads and joined with restart
// markers: one standard file that any reader opens. The bytes depend only on the picture and
// the quality, never on the number of threads. Small pictures are encoded in one piece.
// Progress is reported from the calling thread. A cancelled `cancel` stops the work between
// strips (throwing Cancelled).
std::vector<std::uint8_t> EncodeJpegStrips(const ImageView& image, int quality,
                                           const ProgressFn& progress = {},
                                           const CancelToken* cancel = nullptr);

// Decodes a JPEG into `out` (which takes the JPEG's size, reusing its memory when it can). A
// JPEG whose restart intervals fall on whole rows of blocks, as EncodeJpegStrips writes them, is
// decoded one interval at a time on several threads; any other JPEG in one piece. The result
// depends only on the bytes. Progress is reported from the calling thread between strips; a
// cancelled `cancel` stops the work there (throwing Cancelled), leaving `out` part-decoded.
void DecodeJpegStrips(std::span<const std::uint8_t> bytes, const std::string& what, Image& out,
                      const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

}  // namespace tesserine
