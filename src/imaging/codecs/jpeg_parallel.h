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

// The same joining for strips that are encoded and written as they come, never all held: a
// width x height picture cut into strips of `strip_height` rows (a multiple of 16, the last
// strip may be shorter), each encoded by EncodeJpeg at one quality. The headers are those of
// `first_strip` with the picture's height and a restart interval of one strip; each strip then
// gives its scan data and the marker after it (a restart marker, the end of the picture after
// the last strip, `index` counting strips from 0). A strip holds at most 65,535 blocks of 16 x 16.
std::vector<std::uint8_t> JoinedJpegHeaders(std::span<const std::uint8_t> first_strip, int width,
                                            int height, int strip_height);
void WriteJoinedJpegStrip(std::span<const std::uint8_t> strip, int index, bool last,
                          const std::function<void(std::span<const std::uint8_t>)>& write);

// Sets the density of a JPEG's JFIF segment to `dpi` dots per inch (at most 65,535) in its
// headers, adding the segment after the start-of-image marker when there is none.
void SetJpegDensity(std::vector<std::uint8_t>& headers, int dpi);

// Where the parts of a JPEG's first scan stand, read from its markers.
struct JpegScanLayout {
  std::size_t sof_height = 0;  // offset of the frame header's 16-bit height
  std::size_t sos = 0;         // offset of the start-of-scan marker
  std::size_t scan_data = 0;   // first byte of entropy-coded data
  std::size_t dri = 0;         // offset of the restart-interval marker, 0 when absent
  int width = 0;
  int height = 0;
  int max_h = 1;  // the components' largest sampling factors
  int max_v = 1;
  int restart_interval = 0;  // in blocks of max_h x max_v, 0 when there is none
  bool sequential = false;   // a baseline or extended sequential frame, Huffman-coded
};

// The layout of a sequential, Huffman-coded JPEG from its bytes up to at least its first scan's
// data; nothing for other JPEGs (progressive, lossless, arithmetic-coded) and for data that ends
// first or is not a JPEG.
std::optional<JpegScanLayout> ReadJpegScanLayout(std::span<const std::uint8_t> bytes);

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
