#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

enum class Jp2Container {
  kFile,        // .jp2: the code stream wrapped in JP2 boxes (colour space, resolution)
  kCodeStream,  // .j2k, .jpc, .j2c: the bare code stream
};

bool LooksLikeJp2File(std::span<const std::uint8_t> bytes);
bool LooksLikeJ2kCodeStream(std::span<const std::uint8_t> bytes);

// Decodes either container to 8-bit RGB (grey, YCbCr and CMYK converted; alpha composited on
// white). `expected` names the container the file's extension promised.
Image DecodeJp2(std::span<const std::uint8_t> bytes, Jp2Container expected,
                const std::string& what);

// Writes a lossless JPEG 2000 (reversible 5/3 wavelet and colour transform) to the open file
// descriptor, tile by tile so that memory stays bounded for large pictures. A cancelled `cancel`
// stops the work between tiles (throwing Cancelled).
void EncodeJp2(const ImageView& image, Jp2Container container, int fd,
               const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

}  // namespace tesserine
