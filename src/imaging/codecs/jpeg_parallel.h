#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

// A baseline JPEG encoded in horizontal strips on several threads and joined with restart
// markers: one standard file that any reader opens. The bytes depend only on the picture and
// the quality, never on the number of threads. Small pictures are encoded in one piece.
// Progress is reported from the calling thread.
std::vector<std::uint8_t> EncodeJpegStrips(const ImageView& image, int quality,
                                           const ProgressFn& progress = {});

// Decodes a JPEG into `out` (which takes the JPEG's size, reusing its memory when it can). A
// JPEG whose restart intervals fall on whole rows of blocks, as EncodeJpegStrips writes them, is
// decoded one interval at a time on several threads; any other JPEG in one piece. The result
// depends only on the bytes.
void DecodeJpegStrips(std::span<const std::uint8_t> bytes, const std::string& what, Image& out);

}  // namespace tesserine
