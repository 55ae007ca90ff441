#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// A picture encoded as EncodeJpegStrips cuts it, each strip kept as a JPEG of its own: the file
// is put together from them as it is written, never joined in memory.
struct JpegStripPieces {
  int width = 0;
  int height = 0;
  int quality = 0;
  std::vector<std::vector<std::uint8_t>> pieces;  // one per strip, top to bottom
};

// The strips of EncodeJpegStrips(image, quality), encoded on several threads. The picture must be
// large enough to be cut (JpegStripsOf gives a count above 0).
JpegStripPieces EncodeJpegStripPieces(const ImageView& image, int quality,
                                      const ProgressFn& progress = {},
                                      const CancelToken* cancel = nullptr);

// The file EncodeJpegStrips makes of the pieces, in two parts: its headers up to the scan data,
// then the scan data and end-of-image marker, handed to `write` piece by piece in order.
std::vector<std::uint8_t> JoinedJpegHeaders(const JpegStripPieces& strips);
void WriteJoinedJpegScan(const JpegStripPieces& strips,
                         const std::function<void(std::span<const std::uint8_t>)>& write);

// Where the entropy-coded data of a baseline JPEG starts (just after its start-of-scan header);
// nothing for other JPEGs and for data that is not one.
std::optional<std::size_t> JpegScanDataOffset(std::span<const std::uint8_t> bytes);

// How EncodeJpegStrips cuts a width x height picture: `count` strips of `height` rows (the last
// one may be shorter), or a count of 0 when it encodes the picture in one piece.
struct JpegStripLayout {
  int count = 0;
  int height = 0;
};
JpegStripLayout JpegStripsOf(int width, int height);

// DecodeJpegStrips(EncodeJpegStrips(image, quality)) into `out`, byte for byte, with each strip
// encoded and decoded back at once by its worker: the encoded whole is never held. A strip of
// that file decodes as a file of its own (every strip is written with the same tables), so
// RoundTripJpeg of a strip cut as JpegStripsOf says gives its pixels. `out` takes
// the picture's size, reusing its memory when it can; it may be the picture itself (each strip
// is encoded before it is decoded back over itself).
void CopyThroughJpegStrips(const ImageView& image, int quality, const std::string& what, Image& out,
                           const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

// Decodes a JPEG into `out` (which takes the JPEG's size, reusing its memory when it can). A
// JPEG whose restart intervals fall on whole rows of blocks, as EncodeJpegStrips writes them, is
// decoded one interval at a time on several threads; any other JPEG in one piece. The result
// depends only on the bytes. Progress is reported from the calling thread between strips; a
// cancelled `cancel` stops the work there (throwing Cancelled), leaving `out` part-decoded.
void DecodeJpegStrips(std::span<const std::uint8_t> bytes, const std::string& what, Image& out,
                      const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

}  // namespace tesserine
