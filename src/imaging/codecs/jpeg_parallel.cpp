/*
 * Encodes a large picture as horizontal strips in parallel and joins them into one JPEG with a
 * restart marker between strips, and decodes such files strip by strip. JpegStripsOf derives the
 * cut from the picture's size alone, so encoding, joining and the in-memory round trip agree on
 * the strip boundaries. Joining patches the first strip's headers for the full picture, then
 * writes the scans one after another. Decoding does the reverse: it splits the scan at its restart
 * markers and wraps each interval in patched headers as a small JPEG of its own. Pictures and
 * files that do not suit this go through in one piece.
 */
#include "imaging/codecs/jpeg_parallel.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>

#include <jpeglib.h>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_error.h"
#include "imaging/codecs/jpeg_round_trip.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

constexpr int kMcuHeight = 16;     // 4:2:0 sampling, libjpeg's default for YCbCr
constexpr int kTargetStrips = 32;  // enough pieces to keep every core busy
// 1,048,576 pixels: a 1024 x 1024 picture is just large enough to be cut.
constexpr std::int64_t kMinStripPixels = 1 << 20;

int ReadBe16(const std::uint8_t* p) {
  return (p[0] << 8) | p[1];
}
// Keeps only the low 16 bits of `v`, so callers must stay within 65535; JpegStripsOf limits both
// the height and the restart interval for this reason.
void WriteBe16(std::uint8_t* p, int v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Where the parts of a single-scan JPEG stand.
struct JpegLayout {
  std::size_t sof_height = 0;  // offset of the frame header's 16-bit height
  std::size_t sos = 0;         // offset of the start-of-scan marker
  std::size_t scan_data = 0;   // first byte of entropy-coded data
  std::size_t dri = 0;         // offset of the restart-interval marker, 0 when absent
  int width = 0;
  int height = 0;
  // Sampling factors start at 1, so an MCU is never less than 8 pixels wide or high and can be
  // divided by.
  int max_h = 1;
  int max_v = 1;
  int restart_interval = 0;
  bool sequential = false;
};

// Walks the marker segments from offset 2, taking the start-of-image marker for granted, and stops
// at the first start-of-scan. `sequential` stays false if no C0 or C1 frame header came before it,
// which callers reading foreign files must check.
std::optional<JpegLayout> ParseLayout(std::span<const std::uint8_t> b) {
  JpegLayout l;
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    const int marker = b[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(ReadBe16(&b[i + 2]));
    if (length < 2 || i + 2 + length > b.size()) return std::nullopt;
    const std::uint8_t* seg = &b[i + 4];
    if (marker == 0xC0 || marker == 0xC1) {
      // The component count is the sixth byte of the segment's body, so a length of 8 (2 for the
      // length itself, 6 for the body) is the least that makes reading it valid. Each component
      // then adds 3 bytes.
      if (length < 8) return std::nullopt;
      l.sequential = true;
      l.sof_height = i + 5;
      l.height = ReadBe16(seg + 1);
      l.width = ReadBe16(seg + 3);
      const int components = seg[5];
      if (length < 8 + 3 * static_cast<std::size_t>(components)) return std::nullopt;
      for (int c = 0; c < components; ++c) {
        // The sampling byte holds the horizontal factor in its high four bits and the vertical one
        // in its low four: 0x22 is 2 x 2, which gives a 16 x 16 MCU.
        l.max_h = std::max(l.max_h, seg[7 + 3 * c] >> 4);
        l.max_v = std::max(l.max_v, seg[7 + 3 * c] & 0x0F);
      }
    } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      return std::nullopt;  // progressive, lossless or arithmetic: one piece
    } else if (marker == 0xDD && length == 4) {
      l.dri = i;
      l.restart_interval = ReadBe16(seg);
    } else if (marker == 0xDA) {
      l.sos = i;
      l.scan_data = i + 2 + length;
      return l;
    }
    i += 2 + length;
  }
  return std::nullopt;
}

// Splits the entropy-coded data at its restart markers. Returns the [begin, end) of each
// interval, or nothing when the data ends without an end-of-image marker.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> SplitIntervals(
    std::span<const std::uint8_t> b, std::size_t begin) {
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  std::size_t start = begin;
  for (std::size_t i = begin; i + 1 < b.size(); ++i) {
    if (b[i] != 0xFF) continue;
    const std::uint8_t next = b[i + 1];
    // FF 00 is a data byte of FF with its stuffed zero, and FF FF is a fill byte; neither ends an
    // interval.
    if (next == 0x00 || next == 0xFF) continue;
    if (next >= 0xD0 && next <= 0xD7) {
      parts.emplace_back(start, i);
      // The next interval starts after the two marker bytes, so the returned ranges hold
      // entropy-coded data without the markers.
      start = i + 2;
      ++i;
      continue;
    }
    if (next == 0xD9) {
      parts.emplace_back(start, i);
      return parts;
    }
    // Another marker, such as the start of a second scan, means the intervals found do not hold
    // the whole picture, so the caller must decode in one piece.
    return std::nullopt;
  }
  return std::nullopt;
}

void DecodeOnePiece(std::span<const std::uint8_t> bytes, const std::string& what,
                    std::uint8_t* rows, std::ptrdiff_t stride, int width, int height) {
  jpeg_decompress_struct cinfo;
  jpeg_internal::ErrorManager err;
  // The error manager must be in place before jpeg_create_decompress, which can itself report an
  // error through it.
  cinfo.err = jpeg_internal::Install(err);
  // OnError jumps back here with its message filled in. Between this point and the end of the
  // decode there must be no local with a destructor, since the jump would skip it.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(ErrorKind::kCorruptFile, what + ": corrupt JPEG data (" + err.message + ")",
                {what});
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The rows are written straight into the caller's memory, so the size and the 3 bytes per pixel
  // are checked before the first scanline is read.
  if (static_cast<int>(cinfo.output_width) != width ||
      static_cast<int>(cinfo.output_height) != height || cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(ErrorKind::kCorruptFile, what + ": unexpected JPEG layout", {what});
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rows + static_cast<std::ptrdiff_t>(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace

// Chooses whole MCU rows per strip. For 4000 x 3000 there are 250 MCUs per row and 188 MCU rows;
// (188 + 31) / 32 gives 6 rows per strip, so 32 strips of 96 pixels, the last one with 24. A count
// of 0 means the picture is not to be cut.
JpegStripLayout JpegStripsOf(int width, int height) {
  const int mcus_per_row = (width + kMcuHeight - 1) / kMcuHeight;
  const int mcu_rows = (height + kMcuHeight - 1) / kMcuHeight;
  // A strip is one restart interval, whose MCU count is stored in 16 bits. At 4096 MCUs per row,
  // this allows at most 15 rows per strip.
  const int max_rows_per_strip = std::max(1, 65535 / std::max(1, mcus_per_row));
  const int rows_per_strip =
      std::clamp((mcu_rows + kTargetStrips - 1) / kTargetStrips, 1, max_rows_per_strip);
  const int strips = (mcu_rows + rows_per_strip - 1) / rows_per_strip;
  // The product is taken in 64 bits because width times height can overflow an int. The height
  // limit comes from the 16-bit field in the frame header.
  if (std::int64_t{width} * height < kMinStripPixels || strips < 2 || mcus_per_row > 65535 ||
      height > 65535) {
    return {};
  }
  return {strips, rows_per_strip * kMcuHeight};
}

// Gives the pixels of an encode and decode without building the joined file. It uses the same cut
// as EncodeJpegStrips, because each strip is compressed on its own and other boundaries would
// change the result.
void CopyThroughJpegStrips(const ImageView& image, int quality, const std::string& what, Image& out,
                           const ProgressFn& progress, const CancelToken* cancel) {
  const JpegStripLayout layout = JpegStripsOf(image.width, image.height);
  if (!out.ReshapeWithin(image.width, image.height)) {
    // Drops the old picture first, so that it and the new one are not both held in memory.
    out = Image();
    out = Image(image.width, image.height);
  }
  if (layout.count == 0) {
    // One piece, as EncodeJpegStrips writes such a picture.
    RoundTripJpeg(image, quality, what, out.Data(), out.Stride(), progress, cancel);
    return;
  }
  ProgressReporter reporter(progress);
  ParallelFor(layout.count, [&](int s0, int s1) {
    // The first chunk runs on the calling thread, the only one that reports.
    const bool reports = s0 == 0;
    for (int s = s0; s < s1; ++s) {
      if (cancel && cancel->IsCancelled()) return;
      if (reports) reporter.Report(s - s0, s1 - s0);
      const int top = s * layout.height;
      const int rows = std::min(layout.height, image.height - top);
      RoundTripJpeg(image.Sub(0, top, image.width, rows), quality, what, out.Row(top),
                    out.Stride());
    }
  });
  // Workers only return when cancelled, leaving rows unwritten; the exception is raised here, once
  // they have all finished.
  if (cancel) cancel->ThrowIfCancelled();
}

JpegStripPieces EncodeJpegStripPieces(const ImageView& image, int quality,
                                      const ProgressFn& progress, const CancelToken* cancel) {
  const JpegStripLayout layout = JpegStripsOf(image.width, image.height);
  if (layout.count == 0) throw Error("JPEG strips asked of a picture too small to be cut");
  JpegStripPieces out{image.width, image.height, quality, {}};
  // Sized up front so that each worker assigns its own element and the vector never reallocates
  // under the others.
  out.pieces.resize(static_cast<std::size_t>(layout.count));
  // Each strip is reported as the strips before it are done, whatever the number of workers, so
  // a host's stop button runs as often on many cores as on few.
  ProgressReporter reporter(progress);
  ParallelForOrdered(
      layout.count,
      [&](int s) {
        if (cancel && cancel->IsCancelled()) return;
        const int top = s * layout.height;
        const int rows = std::min(layout.height, image.height - top);
        out.pieces[static_cast<std::size_t>(s)] =
            EncodeJpeg(image.Sub(0, top, image.width, rows), quality);
      },
      [&](int s) {
        reporter.Report(s + 1, layout.count);
        if (cancel) cancel->ThrowIfCancelled();
      });
  // A cancelled worker leaves its piece empty, so this check keeps an incomplete set from being
  // returned.
  if (cancel) cancel->ThrowIfCancelled();
  return out;
}

std::vector<std::uint8_t> JoinedJpegHeaders(const JpegStripPieces& strips) {
  const JpegStripLayout strip_layout = JpegStripsOf(strips.width, strips.height);
  if (strip_layout.count == 0 ||
      strips.pieces.size() != static_cast<std::size_t>(strip_layout.count)) {
    throw Error("JPEG strips that do not match their picture");
  }
  // Every piece uses the same tables, so the first one's headers serve the whole picture.
  const std::vector<std::uint8_t>& first = strips.pieces.front();
  const std::optional<JpegLayout> layout = ParseLayout(first);
  // The restart interval below is counted in 16 x 16 MCUs; with any other sampling it would not
  // match the strips' data.
  if (!layout || layout->max_v * 8 != kMcuHeight || layout->max_h * 8 != kMcuHeight) {
    throw Error("JPEG encoding produced an unexpected layout");
  }
  const int mcus_per_row = (strips.width + kMcuHeight - 1) / kMcuHeight;
  const int rows_per_strip = strip_layout.height / kMcuHeight;
  std::vector<std::uint8_t> out;
  out.reserve(layout->scan_data + 6);
  out.insert(out.end(), first.begin(), first.begin() + static_cast<std::ptrdiff_t>(layout->sos));
  // The first piece declares only its own strip's height. The offset found in the piece still
  // holds in `out`, which begins with the same bytes.
  WriteBe16(&out[layout->sof_height], strips.height);
  const std::uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, 0, 0};
  out.insert(out.end(), dri, dri + 6);
  // Fills in the last two bytes of the segment just added, the number of MCUs per strip: 6 rows of
  // 250 give 1500. The segment has to come before the start-of-scan header.
  WriteBe16(&out[out.size() - 2], rows_per_strip * mcus_per_row);
  out.insert(out.end(), first.begin() + static_cast<std::ptrdiff_t>(layout->sos),
             first.begin() + static_cast<std::ptrdiff_t>(layout->scan_data));
  return out;
}

// Hands the scan to `write` in file order, to follow the bytes of JoinedJpegHeaders. The strips
// can be joined without re-encoding because each was encoded from a fresh state on a byte
// boundary, which is also what a decoder expects after a restart marker.
void WriteJoinedJpegScan(const JpegStripPieces& strips,
                         const std::function<void(std::span<const std::uint8_t>)>& write) {
  const std::size_t count = strips.pieces.size();
  for (std::size_t s = 0; s < count; ++s) {
    const std::vector<std::uint8_t>& p = strips.pieces[s];
    const std::optional<JpegLayout> l = ParseLayout(p);
    if (!l || p.size() < l->scan_data + 2) throw Error("JPEG encoding produced a bad strip");
    // The strip's data ends with its end-of-image marker, which only the last one keeps; the
    // others end with the restart marker that leads to the next.
    std::span<const std::uint8_t> data(p.data() + l->scan_data, p.size() - l->scan_data - 2);
    write(data);
    const std::uint8_t marker[2] = {0xFF,
                                    static_cast<std::uint8_t>(s + 1 < count ? 0xD0 + s % 8 : 0xD9)};
    write(marker);
  }
}

std::optional<std::size_t> JpegScanDataOffset(std::span<const std::uint8_t> bytes) {
  if (!LooksLikeJpeg(bytes)) return std::nullopt;
  const std::optional<JpegLayout> layout = ParseLayout(bytes);
  if (!layout || !layout->sequential) return std::nullopt;
  return layout->scan_data;
}

std::vector<std::uint8_t> EncodeJpegStrips(const ImageView& image, int quality,
                                           const ProgressFn& progress, const CancelToken* cancel) {
  if (JpegStripsOf(image.width, image.height).count == 0) {
    return EncodeJpeg(image, quality, progress, cancel);
  }
  const JpegStripPieces strips = EncodeJpegStripPieces(image, quality, progress, cancel);
  std::vector<std::uint8_t> out = JoinedJpegHeaders(strips);
  // An upper bound, since each piece's size still includes its own headers; it spares `out` from
  // growing during the join.
  std::size_t total = out.size() + 2 * strips.pieces.size();
  for (const auto& p : strips.pieces) total += p.size();
  out.reserve(total);
  WriteJoinedJpegScan(strips, [&out](std::span<const std::uint8_t> part) {
    out.insert(out.end(), part.begin(), part.end());
  });
  return out;
}

// Takes the strip height from the file's restart interval, not from JpegStripsOf, so other
// sequential files with suitable restart markers are also decoded in parallel. Everything else
// goes to DecodeJpeg.
void DecodeJpegStrips(std::span<const std::uint8_t> bytes, const std::string& what, Image& out,
                      const ProgressFn& progress, const CancelToken* cancel) {
  const std::optional<JpegLayout> layout = LooksLikeJpeg(bytes) ? ParseLayout(bytes) : std::nullopt;
  if (!layout || !layout->sequential || layout->restart_interval == 0 || layout->width == 0 ||
      layout->height == 0) {
    out = DecodeJpeg(bytes, what);
    return;
  }
  const JpegLayout& l = *layout;
  const int mcu_w = 8 * l.max_h;
  const int mcu_h = 8 * l.max_v;
  const int mcus_per_row = (l.width + mcu_w - 1) / mcu_w;
  const int mcu_rows = (l.height + mcu_h - 1) / mcu_h;
  const auto intervals = SplitIntervals(bytes, l.scan_data);
  const int rows_per_interval = l.restart_interval / mcus_per_row;
  // The remainder test must come before the division: an interval shorter than one MCU row makes
  // `rows_per_interval` 0, but also leaves a remainder, so the division is never reached. The
  // count must match too: 188 MCU rows at 6 per interval need exactly 32 intervals.
  if (!intervals || l.restart_interval % mcus_per_row != 0 ||
      static_cast<int>(intervals->size()) !=
          (mcu_rows + rows_per_interval - 1) / rows_per_interval) {
    out = DecodeJpeg(bytes, what);
    return;
  }
  CheckImageDimensions(l.width, l.height, what.c_str());
  // Memory already held is reused when large enough (a canvas larger than the picture cut from
  // it, say): every pixel is written.
  if (!out.ReshapeWithin(l.width, l.height)) {
    out = Image();
    out = Image(l.width, l.height);
  }
  const int strip_height = rows_per_interval * mcu_h;
  const int strips = static_cast<int>(intervals->size());
  ProgressReporter reporter(progress);
  ParallelFor(strips, [&](int s0, int s1) {
    // The first chunk runs on the calling thread, the only one that reports.
    const bool reports = s0 == 0;
    std::vector<std::uint8_t> piece;
    for (int s = s0; s < s1; ++s) {
      if (reports) reporter.Report(s - s0, s1 - s0);
      if (cancel && cancel->IsCancelled()) return;
      const int top = s * strip_height;
      const int rows = std::min(strip_height, l.height - top);
      const auto [begin, end] = (*intervals)[static_cast<std::size_t>(s)];
      piece.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(l.scan_data));
      // Without this the decoder would expect the full picture's height from one interval. The
      // last strip gets only the rows that remain.
      WriteBe16(&piece[l.sof_height], rows);
      piece.insert(piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
      // An end-of-image marker takes the place of the restart marker that ended the interval,
      // making the piece a complete JPEG.
      piece.push_back(0xFF);
      piece.push_back(0xD9);
      DecodeOnePiece(piece, what, out.Row(top), out.Stride(), l.width, rows);
    }
  });
  if (cancel) cancel->ThrowIfCancelled();
}

}  // namespace tesserine
