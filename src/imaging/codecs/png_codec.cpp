#include "imaging/codecs/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/file_io.h"
#include "imaging/parallel.h"

#include "imaging/error.h"

namespace tesserine {
namespace {

// libpng's simplified interface keeps its setjmp inside the library and reports failure through
// return values, so no jump ever crosses a C++ frame here.
class PngImage {
 public:
  PngImage() {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image* operator->() { return &image_; }
  png_image* get() { return &image_; }

 private:
  png_image image_;
};

}  // namespace

bool LooksLikePng(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

Image DecodePng(std::span<const std::uint8_t> bytes, const std::string& what) {
  if (bytes.empty()) throw Error(ErrorKind::kTruncatedFile, what + ": the file is empty", {what});
  if (!LooksLikePng(bytes))
    throw Error(ErrorKind::kUnknownFormat, what + ": not a PNG file", {what});
  PngImage png;
  if (!png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size())) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated PNG data (" + png->message + ")", {what});
  }
  CheckImageDimensions(png->width, png->height, what.c_str());
  png->format = PNG_FORMAT_RGB;
  Image image(static_cast<int>(png->width), static_cast<int>(png->height));
  const png_color white = {255, 255, 255};
  if (!png_image_finish_read(png.get(), &white, image.Data(),
                             static_cast<png_int_32>(image.Stride()), nullptr)) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated PNG data (" + png->message + ")", {what});
  }
  return image;
}

namespace {

// Rows compressed together as one piece of the stream. Each piece is deflated on its own, primed
// with the 32 KiB before it as a dictionary, so pieces can be compressed on different threads and
// joined, and the result is nearly as small as one stream made in a single pass.
constexpr std::size_t kPieceBytes = std::size_t{1} << 21;
constexpr std::size_t kWindow = 32768;
// After filtering, the matches that pay in photographs and mosaics are runs of the same byte:
// deflate restricted to them makes files no larger than zlib's default level does on such
// pictures (within a few per cent either way), several times faster.
constexpr int kLevel = 6;
constexpr int kStrategy = Z_RLE;

// Paeth's predictor without branches, so the loop below vectorises.
inline int Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int ab = pb < pa ? b : a;
  const int min_ab = pb < pa ? pb : pa;
  return pc < min_ab ? c : ab;
}

std::uint64_t SignedMagnitudes(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int v = static_cast<std::int8_t>(bytes[i]);
    sum += static_cast<std::uint64_t>(v < 0 ? -v : v);
  }
  return sum;
}

// The row filtered with each of the five filters, keeping the one whose bytes, read as signed,
// have the smallest sum of magnitudes (the usual heuristic: it predicts the best compression
// well). `out` receives the filter's type byte and the filtered row; `above` is the row before,
// all zeros for the first.
void FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
               std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
  constexpr std::size_t kBpp = 3;
  scratch.resize(bytes * 4);
  std::uint8_t* const sub = scratch.data();
  std::uint8_t* const up = sub + bytes;
  std::uint8_t* const average = up + bytes;
  std::uint8_t* const paeth = average + bytes;
  for (std::size_t i = 0; i < kBpp && i < bytes; ++i) {
    sub[i] = row[i];
    up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    average[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
    paeth[i] = static_cast<std::uint8_t>(row[i] - above[i]);
  }
  for (std::size_t i = kBpp; i < bytes; ++i) {
    const int x = row[i], a = row[i - kBpp], b = above[i], c = above[i - kBpp];
    sub[i] = static_cast<std::uint8_t>(x - a);
    up[i] = static_cast<std::uint8_t>(x - b);
    average[i] = static_cast<std::uint8_t>(x - ((a + b) >> 1));
    paeth[i] = static_cast<std::uint8_t>(x - Paeth(a, b, c));
  }
  const std::uint8_t* const candidates[5] = {row, sub, up, average, paeth};
  int best = 0;
  std::uint64_t best_sum = ~std::uint64_t{0};
  for (int k = 0; k < 5; ++k) {
    const std::uint64_t sum = SignedMagnitudes(candidates[k], bytes);
    if (sum < best_sum) best_sum = sum, best = k;
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(out + 1, candidates[best], bytes);
}

// A piece is made by its worker as the IDAT chunk it is written in, its length, type and check
// filled in: only the last piece's chunk, which ends with the stream's check of all the data,
// waits for the pieces before it. A piece holds at most a few megabytes (its rows' bytes, or one
// row of the widest band), so it always fits in a chunk.
struct Piece {
  int first_row = 0;
  int rows = 0;
  // Length, "IDAT", data, CRC (the last: room for the check before it). Not zeroed first: the
  // deflate bound is written into only as far as the data goes.
  std::unique_ptr<std::uint8_t[]> chunk;
  std::size_t chunk_size = 0;
  std::uint32_t crc = 0;  // of the chunk's type and data so far
  std::uint32_t adler = 1;
  std::size_t filtered_bytes = 0;
};

void PutBigEndian(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The rows a piece reads: those of the band in hand and, above it, the rows kept from the bands
// before.
struct RowSource {
  const ImageView& band;
  int band_top;
  const Image& kept;
  int kept_top;

  const std::uint8_t* Row(int y) const {
    return y >= band_top ? band.Row(y - band_top) : kept.Row(y - kept_top);
  }
};

// Rows before a piece whose filtered bytes fill the deflate window.
int LeadRows(std::size_t line) {
  return static_cast<int>((kWindow + line - 1) / line);
}

// Filters rows [first_row, first_row + rows) and deflates them as a raw deflate piece that ends on
// a byte boundary (or the stream's end for the last piece).
void DeflatePiece(const RowSource& source, int width, Piece& piece, bool last) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  const std::size_t line = row_bytes + 1;
  // The rows before the piece, filtered again, make the dictionary that the piece's matches may
  // reach back into; filtering is cheap next to deflating.
  const int lead = std::min(piece.first_row, LeadRows(line));
  const int start = piece.first_row - lead;
  std::vector<std::uint8_t> filtered(line * static_cast<std::size_t>(lead + piece.rows));
  std::vector<std::uint8_t> scratch;
  const std::vector<std::uint8_t> zeros(piece.first_row == 0 ? row_bytes : 0, 0);
  for (int y = start; y < piece.first_row + piece.rows; ++y) {
    FilterRow(source.Row(y), y > 0 ? source.Row(y - 1) : zeros.data(), row_bytes,
              filtered.data() + line * static_cast<std::size_t>(y - start), scratch);
  }
  const std::uint8_t* own = filtered.data() + line * static_cast<std::size_t>(lead);
  piece.filtered_bytes = line * static_cast<std::size_t>(piece.rows);
  piece.adler = static_cast<std::uint32_t>(
      adler32(adler32(0, nullptr, 0), own, static_cast<uInt>(piece.filtered_bytes)));

  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, kStrategy) != Z_OK) {
    throw std::bad_alloc();
  }
  struct Ender {
    z_stream* z;
    ~Ender() { deflateEnd(z); }
  } ender{&z};
  if (lead > 0) {
    const std::size_t history = std::min(kWindow, line * static_cast<std::size_t>(lead));
    deflateSetDictionary(&z, own - history, static_cast<uInt>(history));
  }
  // The chunk's length and type, and the zlib header before the first piece; the stream's
  // check after the last one and the chunk's CRC are put in after the data.
  const bool first = piece.first_row == 0;
  const std::size_t head = 8 + (first ? 2 : 0);
  const std::size_t tail = (last ? 4 : 0) + 4;
  const std::size_t room = deflateBound(&z, static_cast<uLong>(piece.filtered_bytes)) + 16;
  piece.chunk = std::make_unique_for_overwrite<std::uint8_t[]>(head + room + tail);
  std::memcpy(piece.chunk.get() + 4, "IDAT", 4);
  if (first) {
    // zlib header for a 32 KiB window at the default level; its check bits make it a multiple
    // of 31.
    piece.chunk[8] = 0x78;
    piece.chunk[9] = 0x9C;
  }
  z.next_in = const_cast<std::uint8_t*>(own);
  z.avail_in = static_cast<uInt>(piece.filtered_bytes);
  z.next_out = piece.chunk.get() + head;
  z.avail_out = static_cast<uInt>(room);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  const int rc = deflate(&z, flush);
  if ((last && rc != Z_STREAM_END) || (!last && rc != Z_OK) || z.avail_in != 0) {
    throw Error("PNG encoding failed: the compressor stopped early");
  }
  const std::size_t data_end = head + room - z.avail_out;
  piece.chunk_size = data_end + tail;
  PutBigEndian(piece.chunk.get(), static_cast<std::uint32_t>(data_end - 8 + (last ? 4 : 0)));
  piece.crc = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), piece.chunk.get() + 4, static_cast<uInt>(data_end - 4)));
  if (!last) PutBigEndian(piece.chunk.get() + data_end, piece.crc);
}

}  // namespace

void PngRowStream::WriteChunk(const char* type, std::span<const std::uint8_t> data) {
  std::uint8_t head[8];
  PutBigEndian(head, static_cast<std::uint32_t>(data.size()));
  std::memcpy(head + 4, type, 4);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, head + 4, 4));
  // zlib takes a null buffer as a request for the initial value, not as no data.
  if (!data.empty()) {
    crc = static_cast<std::uint32_t>(crc32(crc, data.data(), static_cast<uInt>(data.size())));
  }
  std::uint8_t tail[4];
  PutBigEndian(tail, crc);
  WriteAll(fd_, head, target_);
  WriteAll(fd_, data, target_);
  WriteAll(fd_, tail, target_);
}

PngRowStream::PngRowStream(int width, int height, int dpi, int fd,
                           const std::filesystem::path& target)
    : width_(width), height_(height), fd_(fd), target_(target) {
  if (width <= 0 || height <= 0) throw Error("cannot encode an empty picture as PNG");
  const std::size_t line = static_cast<std::size_t>(width) * 3 + 1;
  piece_rows_ = static_cast<int>(std::max<std::size_t>(1, kPieceBytes / line));
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  WriteAll(fd, kSignature, target);
  std::uint8_t header[13];
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;   // bits a sample
  header[9] = 2;   // RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering
  header[12] = 0;  // not interlaced
  WriteChunk("IHDR", header);
  if (dpi > 0) {
    std::uint8_t density[9];
    const auto per_metre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    PutBigEndian(density, per_metre);
    PutBigEndian(density + 4, per_metre);
    density[8] = 1;  // the unit is the metre
    WriteChunk("pHYs", density);
  }
}

void PngRowStream::Add(const ImageView& rows, const std::function<void(int)>& written) {
  if (rows.height <= 0) return;
  if (rows.width != width_ || received_ + rows.height > height_) {
    throw Error("PNG encoding failed: rows that do not belong to the picture");
  }
  const int band_top = received_;
  const int available = band_top + rows.height;
  const RowSource source{rows, band_top, kept_, kept_top_};
  // Whole pieces only, but for the last one of the picture.
  std::vector<int> firsts;
  for (int first = next_piece_; first < available; first += piece_rows_) {
    if (first + piece_rows_ > available && available < height_) break;
    firsts.push_back(first);
  }
  // Pieces are taken by the next free worker and each is written as soon as those before it
  // are, on this thread, so progress follows the rows written and a stop is seen after each
  // piece. A window of a few pieces a worker at a time bounds the pieces done ahead of the
  // writing.
  const int count = static_cast<int>(firsts.size());
  const int window = 4 * std::max(1, WorkerCount());
  for (int begin = 0; begin < count; begin += window) {
    const int n = std::min(window, count - begin);
    std::vector<Piece> pieces(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      Piece& piece = pieces[static_cast<std::size_t>(i)];
      piece.first_row = firsts[static_cast<std::size_t>(begin + i)];
      piece.rows = std::min(piece_rows_, height_ - piece.first_row);
    }
    ParallelForOrdered(
        n,
        [&](int i) {
          Piece& piece = pieces[static_cast<std::size_t>(i)];
          DeflatePiece(source, width_, piece, piece.first_row + piece.rows == height_);
        },
        [&](int i) {
          Piece& piece = pieces[static_cast<std::size_t>(i)];
          adler_ = static_cast<std::uint32_t>(
              adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.filtered_bytes)));
          if (piece.first_row + piece.rows == height_) {
            std::uint8_t* check = piece.chunk.get() + piece.chunk_size - 8;
            PutBigEndian(check, adler_);
            piece.crc = static_cast<std::uint32_t>(crc32(piece.crc, check, 4));
            PutBigEndian(check + 4, piece.crc);
          }
          WriteAll(fd_, {piece.chunk.get(), piece.chunk_size}, target_);
          piece.chunk.reset();
          next_piece_ = piece.first_row + piece.rows;
          if (written) written(next_piece_);
        });
  }
  received_ = available;
  // Kept for the pieces to come: the rows not yet in one, and those above them that their
  // filtering and dictionary read.
  const std::size_t line = static_cast<std::size_t>(width_) * 3 + 1;
  const int keep_from = std::max(0, next_piece_ - LeadRows(line) - 1);
  if (keep_from >= received_) return;
  if (kept_.Empty()) kept_ = Image::Band(width_, LeadRows(line) + 1 + piece_rows_);
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
  int to = 0;
  // Rows already kept move up (never down, so rows read later are not yet overwritten).
  for (int y = keep_from; y < band_top; ++y, ++to) {
    std::memmove(kept_.Row(to), kept_.Row(y - kept_top_), row_bytes);
  }
  for (int y = std::max(keep_from, band_top); y < received_; ++y, ++to) {
    std::memcpy(kept_.Row(to), rows.Row(y - band_top), row_bytes);
  }
  kept_top_ = keep_from;
}

void PngRowStream::Finish() {
  if (next_piece_ != height_) {
    throw Error("PNG encoding failed: the picture's " + std::to_string(height_) +
                " rows did not all arrive");
  }
  WriteChunk("IEND", {});
}

void EncodePng(const ImageView& image, int fd, const std::filesystem::path& target,
               const ProgressFn& progress, const CancelToken* cancel, int dpi) {
  PngRowStream stream(image.width, image.height, dpi, fd, target);
  ProgressReporter reporter(progress);
  stream.Add(image, [&](int rows_written) {
    reporter.Report(rows_written, image.height);
    if (cancel) cancel->ThrowIfCancelled();
  });
  stream.Finish();
}

namespace {

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> AddPngChunks(std::span<const std::uint8_t> png,
                                       std::span<const PngChunk> chunks) {
  // The signature, then IHDR: a length of 13, its type, 13 bytes of data and a CRC.
  constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
  if (!LooksLikePng(png) || png.size() < kHeaderEnd ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0 || png[8] != 0 || png[9] != 0 || png[10] != 0 ||
      png[11] != 13) {
    return {};
  }
  std::vector<std::uint8_t> out(png.begin(), png.begin() + kHeaderEnd);
  for (const PngChunk& chunk : chunks) {
    PutBigEndian(out, static_cast<std::uint32_t>(chunk.data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), chunk.type, chunk.type + 4);
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    const uLong crc =
        crc32(crc32(0, nullptr, 0), out.data() + type_at, static_cast<uInt>(out.size() - type_at));
    PutBigEndian(out, static_cast<std::uint32_t>(crc));
  }
  out.insert(out.end(), png.begin() + kHeaderEnd, png.end());
  return out;
}

std::vector<std::uint8_t> PngProfileChunk(std::string_view name,
                                          std::span<const std::uint8_t> icc) {
  std::vector<std::uint8_t> data(name.begin(), name.end());
  data.push_back(0);  // the name's end
  data.push_back(0);  // deflate, the only compression PNG knows
  uLongf size = compressBound(static_cast<uLong>(icc.size()));
  const std::size_t at = data.size();
  data.resize(at + size);
  if (compress(data.data() + at, &size, icc.data(), static_cast<uLong>(icc.size())) != Z_OK) {
    throw std::bad_alloc();
  }
  data.resize(at + size);
  return data;
}

}  // namespace tesserine
