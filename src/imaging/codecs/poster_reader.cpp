#include "imaging/codecs/poster_reader.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "imaging/codecs/deep_zoom.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_error.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {

PosterReader::~PosterReader() = default;

void PosterReader::CheckRegion(int level, int x, int y, int w, int h) const {
  if (level < 0 || level >= Levels()) {
    throw Error("a poster of " + std::to_string(Levels()) + " levels has no level " +
                std::to_string(level));
  }
  const std::int64_t width = LevelWidth(level), height = LevelHeight(level);
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + std::int64_t{w} > width ||
      y + std::int64_t{h} > height) {
    throw Error("the region " + std::to_string(w) + " x " + std::to_string(h) + " at (" +
                std::to_string(x) + ", " + std::to_string(y) + ") is not within the level's " +
                std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
}

namespace {

[[noreturn]] void ThrowCorrupt(const std::string& what, const std::string& reason) {
  throw Error(ErrorKind::kCorruptFile, what + ": corrupt poster data (" + reason + ")", {what});
}

// Reads `size` bytes at `at`; fewer at the file's end.
std::size_t ReadAt(int fd, std::uint8_t* data, std::size_t size, std::uint64_t at,
                   const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw Error(ErrorKind::kUnreadableFile, "cannot read " + what + ": " + std::strerror(errno),
                  {what, std::strerror(errno)});
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A descriptor closed with its owner.
class FileHandle {
 public:
  explicit FileHandle(const std::filesystem::path& path) : fd_(OpenRegularFile(path)) {}
  ~FileHandle() { ::close(fd_); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------------------------
// Tiled TIFF

// Tiles larger than this are not the tiles of a picture shown on screen; it also caps what a
// tile's byte count may make the reader allocate.
constexpr int kMaxTileSide = 4096;

struct TiffLevel {
  int width = 0;
  int height = 0;
  int tile_width = 0;
  int tile_height = 0;
  int across = 0;  // tiles in a row
  int down = 0;
  std::uint16_t compression = COMPRESSION_NONE;
  bool ycbcr = false;      // JPEG tiles coded as YCbCr rather than RGB
  bool predicted = false;  // Deflate tiles with the horizontal predictor
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> counts;
  std::vector<std::uint8_t> jpeg_tables;
};

struct TiffMessages {
  std::string error;
};

int OnTiffError(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* messages = static_cast<TiffMessages*>(user_data);
  if (messages->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages->error = text;
  }
  return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct TiffOptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Decodes a JPEG tile (tables and data as the page stores them) into `out`, width x height
// pixels.
void DecodeJpegTile(std::span<const std::uint8_t> tables, std::span<const std::uint8_t> data,
                    bool ycbcr, int width, int height, std::uint8_t* out, const std::string& what) {
  jpeg_decompress_struct cinfo;
  jpeg_internal::ErrorManager err;
  cinfo.err = jpeg_internal::Install(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    ThrowCorrupt(what, std::string("a JPEG tile: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  if (!tables.empty()) {
    jpeg_mem_src(&cinfo, tables.data(), static_cast<unsigned long>(tables.size()));
    jpeg_read_header(&cinfo, FALSE);
  }
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components != 3 || static_cast<int>(cinfo.image_width) != width ||
      static_cast<int>(cinfo.image_height) != height) {
    jpeg_destroy_decompress(&cinfo);
    ThrowCorrupt(what, "a JPEG tile of another size than the page's tiles");
  }
  // The page's photometric interpretation says what the components are, whatever the markers.
  cinfo.jpeg_color_space = ycbcr ? JCS_YCbCr : JCS_RGB;
  cinfo.out_color_space = JCS_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height && !err.premature_end) {
    JSAMPROW row = out + static_cast<std::size_t>(cinfo.output_scanline) * width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  if (err.premature_end) {
    jpeg_destroy_decompress(&cinfo);
    ThrowCorrupt(what, "a JPEG tile ends early");
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

class TiffPosterReader final : public PosterReader {
 public:
  explicit TiffPosterReader(const std::filesystem::path& path) : what_(path.string()), file_(path) {
    TiffMessages messages;
    std::unique_ptr<TIFFOpenOptions, TiffOptionsDeleter> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, nullptr);
    // Closed by TIFFClose; the reader keeps its own descriptor for the tiles.
    const int fd = ::dup(file_.Fd());
    if (fd < 0) ThrowCorrupt(what_, "cannot open the file twice");
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFFdOpenExt(fd, what_.c_str(), "r", options.get()));
    if (!tif) {
      ::close(fd);
      ThrowCorrupt(what_, messages.error.empty() ? "unreadable header" : messages.error);
    }
    do {
      std::uint32_t subfile = 0;
      TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SUBFILETYPE, &subfile);
      // The chain's first page, then each reduced one that follows; the pages of a multi-page
      // file that are not reductions of the first end the pyramid.
      if (!levels_.empty() && (subfile & FILETYPE_REDUCEDIMAGE) == 0) break;
      TiffLevel level = ReadLevel(tif.get(), messages);
      if (!levels_.empty() &&
          (level.width > levels_.back().width || level.height > levels_.back().height)) {
        break;
      }
      levels_.push_back(std::move(level));
    } while (TIFFReadDirectory(tif.get()));
  }

  int Levels() const override { return static_cast<int>(levels_.size()); }
  int LevelWidth(int level) const override { return At(level).width; }
  int LevelHeight(int level) const override { return At(level).height; }

  Image ReadRegion(int level_index, int x, int y, int w, int h) const override {
    CheckRegion(level_index, x, y, w, h);
    const TiffLevel& level = At(level_index);
    Image out(w, h);
    const int tx0 = x / level.tile_width, tx1 = (x + w - 1) / level.tile_width;
    const int ty0 = y / level.tile_height, ty1 = (y + h - 1) / level.tile_height;
    const int across = tx1 - tx0 + 1;
    ParallelForDynamic(across * (ty1 - ty0 + 1), [&](int i) {
      const int tx = tx0 + i % across, ty = ty0 + i / across;
      std::vector<std::uint8_t> tile;
      DecodeTile(level, ty * level.across + tx, tile);
      // The part of the tile within the region.
      const int left = std::max(x, tx * level.tile_width);
      const int right = std::min(x + w, (tx + 1) * level.tile_width);
      const int top = std::max(y, ty * level.tile_height);
      const int bottom = std::min(y + h, (ty + 1) * level.tile_height);
      const std::size_t tile_row = std::size_t{3} * static_cast<std::size_t>(level.tile_width);
      for (int row = top; row < bottom; ++row) {
        const std::uint8_t* in =
            tile.data() + tile_row * static_cast<std::size_t>(row - ty * level.tile_height) +
            std::size_t{3} * static_cast<std::size_t>(left - tx * level.tile_width);
        std::memcpy(out.Row(row - y) + std::size_t{3} * static_cast<std::size_t>(left - x), in,
                    std::size_t{3} * static_cast<std::size_t>(right - left));
      }
    });
    return out;
  }

 private:
  const TiffLevel& At(int level) const {
    if (level < 0 || level >= Levels()) CheckRegion(level, 0, 0, 1, 1);
    return levels_[static_cast<std::size_t>(level)];
  }

  TiffLevel ReadLevel(TIFF* tif, const TiffMessages& messages) const {
    TiffLevel level;
    std::uint32_t width = 0, height = 0, tile_width = 0, tile_height = 0;
    std::uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0,
                  predictor = PREDICTOR_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &level.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool tiled = TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width) &&
                       TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height);
    const bool deflate =
        level.compression == COMPRESSION_ADOBE_DEFLATE || level.compression == COMPRESSION_DEFLATE;
    const bool jpeg = level.compression == COMPRESSION_JPEG;
    if (deflate) TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    const bool colour =
        photometric == PHOTOMETRIC_RGB || (jpeg && photometric == PHOTOMETRIC_YCBCR);
    if (!tiled || bits != 8 || samples != 3 || planar != PLANARCONFIG_CONTIG || !colour ||
        (!jpeg && !deflate && level.compression != COMPRESSION_NONE) ||
        (predictor != PREDICTOR_NONE && predictor != PREDICTOR_HORIZONTAL)) {
      throw Error(ErrorKind::kUnknownFormat,
                  what_ +
                      ": not a poster this program reads (its pages must be tiled 8-bit RGB, "
                      "uncompressed, JPEG or Deflate)",
                  {what_});
    }
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(kMaxBandSide) ||
        height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) || tile_width == 0 ||
        tile_height == 0 || tile_width > kMaxTileSide || tile_height > kMaxTileSide) {
      ThrowCorrupt(what_, "page or tile sizes out of range");
    }
    level.width = static_cast<int>(width);
    level.height = static_cast<int>(height);
    level.tile_width = static_cast<int>(tile_width);
    level.tile_height = static_cast<int>(tile_height);
    level.across = static_cast<int>((width + tile_width - 1) / tile_width);
    level.down = static_cast<int>((height + tile_height - 1) / tile_height);
    level.ycbcr = jpeg && photometric == PHOTOMETRIC_YCBCR;
    level.predicted = predictor == PREDICTOR_HORIZONTAL;
    const std::size_t tiles =
        static_cast<std::size_t>(level.across) * static_cast<std::size_t>(level.down);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (TIFFNumberOfTiles(tif) != tiles || !TIFFGetField(tif, TIFFTAG_TILEOFFSETS, &offsets) ||
        !TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts) || offsets == nullptr ||
        counts == nullptr) {
      ThrowCorrupt(what_, messages.error.empty() ? "no tile offsets" : messages.error);
    }
    level.offsets.assign(offsets, offsets + tiles);
    level.counts.assign(counts, counts + tiles);
    if (jpeg) {
      std::uint32_t size = 0;
      void* tables = nullptr;
      if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &size, &tables) && tables != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(tables);
        level.jpeg_tables.assign(bytes, bytes + size);
      }
    }
    return level;
  }

  // Tile `index` of the level as tile_width x tile_height RGB pixels in `out`.
  void DecodeTile(const TiffLevel& level, int index, std::vector<std::uint8_t>& out) const {
    const std::size_t pixels_bytes = std::size_t{3} * static_cast<std::size_t>(level.tile_width) *
                                     static_cast<std::size_t>(level.tile_height);
    const std::uint64_t count = level.counts[static_cast<std::size_t>(index)];
    const std::uint64_t offset = level.offsets[static_cast<std::size_t>(index)];
    // Deflate's worst case is a little more than the data; JPEG's stays under the same bound.
    if (count == 0 || count > 2 * pixels_bytes + 4096) ThrowCorrupt(what_, "a tile's size");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
    if (ReadAt(file_.Fd(), data.data(), data.size(), offset, what_) != data.size()) {
      throw Error(ErrorKind::kTruncatedFile, what_ + ": the file ends within a tile", {what_});
    }
    out.resize(pixels_bytes);
    if (level.compression == COMPRESSION_JPEG) {
      DecodeJpegTile(level.jpeg_tables, data, level.ycbcr, level.tile_width, level.tile_height,
                     out.data(), what_);
      return;
    }
    if (level.compression == COMPRESSION_NONE) {
      if (data.size() < pixels_bytes) ThrowCorrupt(what_, "a tile too short");
      std::memcpy(out.data(), data.data(), pixels_bytes);
    } else {
      uLongf size = static_cast<uLongf>(pixels_bytes);
      if (::uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK ||
          size != pixels_bytes) {
        ThrowCorrupt(what_, "a Deflate tile");
      }
    }
    if (level.predicted) {
      const std::size_t row_bytes = std::size_t{3} * static_cast<std::size_t>(level.tile_width);
      for (int r = 0; r < level.tile_height; ++r) {
        std::uint8_t* row = out.data() + row_bytes * static_cast<std::size_t>(r);
        for (std::size_t i = 3; i < row_bytes; ++i) {
          row[i] = static_cast<std::uint8_t>(row[i] + row[i - 3]);
        }
      }
    }
  }

  std::string what_;
  FileHandle file_;
  std::vector<TiffLevel> levels_;
};

// ---------------------------------------------------------------------------------------------
// JPEG

// libjpeg's input read from a descriptor at positions of its own, so that several decodes share
// the descriptor; `prefix` (headers made for the decode) comes before the file's bytes.
struct FdSource {
  jpeg_source_mgr manager;
  int fd;
  std::uint64_t position;
  std::span<const std::uint8_t> prefix;
  JOCTET buffer[1 << 16];
};

void InitFdSource(j_decompress_ptr) {}

boolean FillFdSource(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<FdSource*>(cinfo->src);
  if (!source->prefix.empty()) {
    source->manager.next_input_byte = source->prefix.data();
    source->manager.bytes_in_buffer = source->prefix.size();
    source->prefix = {};
    return TRUE;
  }
  ssize_t n;
  do {
    n = ::pread(source->fd, source->buffer, sizeof source->buffer,
                static_cast<off_t>(source->position));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // The data ends early: an end-of-image marker lets libjpeg stop, and the warning tells the
    // reader that the rows are missing.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    source->position += static_cast<std::uint64_t>(n);
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = static_cast<std::size_t>(n);
  return TRUE;
}

void SkipFdSource(j_decompress_ptr cinfo, long count) {
  auto* source = reinterpret_cast<FdSource*>(cinfo->src);
  auto skip = static_cast<std::size_t>(std::max(0L, count));
  while (skip > source->manager.bytes_in_buffer && !source->prefix.empty()) {
    skip -= source->manager.bytes_in_buffer;
    FillFdSource(cinfo);
  }
  if (skip <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += skip;
    source->manager.bytes_in_buffer -= skip;
    return;
  }
  source->position += skip - source->manager.bytes_in_buffer;
  source->manager.bytes_in_buffer = 0;
}

void TermFdSource(j_decompress_ptr) {}

// Levels of a JPEG poster: the picture, and libjpeg's decodes at 1/2, 1/4 and 1/8 of its size,
// which come from the lower frequencies alone at a fraction of the work.
constexpr int kJpegLevels = 4;
// Rows and columns decoded past a region on every side, so that the colour of its edge pixels,
// upsampled from their neighbours', is that of the whole picture.
constexpr int kJpegMargin = 16;
// Rows of a level that a region's decode takes at least, when it is cut into pieces decoded side
// by side: each piece also decodes the rows from its restart point down to it.
constexpr int kMinPieceRows = 128;

class JpegPosterReader final : public PosterReader {
 public:
  explicit JpegPosterReader(const std::filesystem::path& path) : what_(path.string()), file_(path) {
    ReadHeaders();
    IndexRestarts();
  }

  int Levels() const override { return kJpegLevels; }
  int LevelWidth(int level) const override { return Scaled(width_, level); }
  int LevelHeight(int level) const override { return Scaled(height_, level); }

  Image ReadRegion(int level, int x, int y, int w, int h) const override {
    CheckRegion(level, x, y, w, h);
    Image out(w, h);
    // With restart points, the region's rows are cut into pieces of a few points each, decoded
    // side by side; without, it is decoded in one piece from the top.
    const int scale = 1 << level;
    const int step = restarts_.empty() ? h : std::max(1, point_rows_ / scale);
    const int piece = step * std::max(1, (kMinPieceRows + step - 1) / step);
    std::vector<std::pair<int, int>> pieces;  // rows [first, last) of the level
    for (int top = y; top < y + h;) {
      const int bottom = std::min(y + h, (top / piece + 1) * piece);
      pieces.emplace_back(top, bottom);
      top = bottom;
    }
    ParallelForDynamic(static_cast<int>(pieces.size()), [&](int i) {
      const auto [top, bottom] = pieces[static_cast<std::size_t>(i)];
      DecodeRows(level, x, top, w, bottom - top, out.Row(top - y), out.Stride());
    });
    return out;
  }

 private:
  static int Scaled(int side, int level) {
    return level < 0 || level >= kJpegLevels ? 0 : (side + (1 << level) - 1) >> level;
  }

  // The sizes, and the headers up to the first scan's data for the decodes that start part way.
  void ReadHeaders() {
    std::size_t size = std::size_t{1} << 16;
    for (;;) {
      headers_.resize(size);
      headers_.resize(ReadAt(file_.Fd(), headers_.data(), size, 0, what_));
      const std::optional<JpegScanLayout> layout = ReadJpegScanLayout(headers_);
      if (layout || headers_.size() < size || size >= (std::size_t{64} << 20)) {
        if (layout && layout->sequential) layout_ = *layout;
        break;
      }
      size *= 2;
    }
    // The sizes are libjpeg's reading of the same headers, which also refuses what it cannot
    // decode.
    const auto source = std::make_unique<FdSource>();
    jpeg_decompress_struct cinfo;
    jpeg_internal::ErrorManager err;
    cinfo.err = jpeg_internal::Install(err);
    if (setjmp(err.jump)) {
      jpeg_destroy_decompress(&cinfo);
      throw Error(ErrorKind::kCorruptFile, what_ + ": corrupt JPEG data (" + err.message + ")",
                  {what_});
    }
    jpeg_create_decompress(&cinfo);
    Attach(&cinfo, *source, {}, 0);
    jpeg_read_header(&cinfo, TRUE);
    width_ = static_cast<int>(cinfo.image_width);
    height_ = static_cast<int>(cinfo.image_height);
    const bool colour = cinfo.num_components == 3 || cinfo.num_components == 1;
    const bool progressive = cinfo.progressive_mode;
    jpeg_destroy_decompress(&cinfo);
    if (!colour) {
      throw Error(ErrorKind::kUnknownFormat,
                  what_ + ": not a poster this program reads (a grey or colour JPEG)", {what_});
    }
    // A progressive file is decoded from coefficients held for the whole picture.
    if (progressive) CheckDecodeMemory(width_, height_, 4, what_);
  }

  // Where every eighth restart interval starts, when the intervals are whole rows of blocks: the
  // entropy-coded data is read through once for its markers.
  void IndexRestarts() {
    if (!layout_ || layout_->restart_interval <= 0) return;
    const int block_w = 8 * layout_->max_h, block_h = 8 * layout_->max_v;
    const int across = (width_ + block_w - 1) / block_w;
    if (layout_->restart_interval % across != 0) return;
    const int interval_rows = layout_->restart_interval / across * block_h;
    std::vector<std::uint64_t> points = {layout_->scan_data};
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    std::uint64_t at = layout_->scan_data;
    std::uint64_t interval = 0;
    bool marker = false;  // the chunk before ended with 0xFF
    for (;;) {
      const std::size_t got = ReadAt(file_.Fd(), chunk.data(), chunk.size(), at, what_);
      if (got == 0) return;  // no end of image: the file is cut, the decodes from the top say so
      for (std::size_t i = 0; i < got; ++i) {
        const std::uint8_t b = chunk[i];
        if (marker) {
          marker = b == 0xFF;
          if (b >= 0xD0 && b <= 0xD7) {
            if (++interval % 8 == 0) points.push_back(at + i + 1);
          } else if (b == 0xD9) {
            const int intervals = static_cast<int>(interval) + 1;
            if (intervals == (height_ + interval_rows - 1) / interval_rows) {
              restarts_ = std::move(points);
              point_rows_ = 8 * interval_rows;
              sof_height_ = layout_->sof_height;
              scan_data_ = layout_->scan_data;
            }
            return;
          } else if (b != 0x00 && b != 0xFF) {
            return;  // another marker within the scan: decoded from the top
          }
          continue;
        }
        if (b != 0xFF) {
          const void* next = std::memchr(chunk.data() + i, 0xFF, got - i);
          if (next == nullptr) break;
          i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - chunk.data());
        }
        marker = true;
      }
      at += got;
    }
  }

  void Attach(jpeg_decompress_struct* cinfo, FdSource& source, std::span<const std::uint8_t> prefix,
              std::uint64_t start) const {
    source.manager.init_source = InitFdSource;
    source.manager.fill_input_buffer = FillFdSource;
    source.manager.skip_input_data = SkipFdSource;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermFdSource;
    source.manager.bytes_in_buffer = 0;
    source.manager.next_input_byte = nullptr;
    source.fd = file_.Fd();
    source.position = start;
    source.prefix = prefix;
    cinfo->src = &source.manager;
  }

  // The w x h pixels at (x, y) of the level into `out`, rows `stride` bytes apart. The decode
  // starts at the last restart point (every eighth interval, whose marker number is the one a
  // decoder expects first) a margin above the rows, with the headers of a picture of the rows
  // from there down; without points, at the top.
  void DecodeRows(int level, int x, int y, int w, int h, std::uint8_t* out,
                  std::ptrdiff_t stride) const {
    const int scale = 1 << level;
    std::size_t point = 0;
    while (point + 1 < restarts_.size() &&
           static_cast<std::int64_t>(point + 1) * point_rows_ / scale + kJpegMargin <= y) {
      ++point;
    }
    std::vector<std::uint8_t> prefix;
    std::uint64_t start = 0;
    int first_row = 0;  // of the level
    if (point > 0) {
      const int top = static_cast<int>(point) * point_rows_;
      prefix.assign(headers_.begin(), headers_.begin() + static_cast<std::ptrdiff_t>(scan_data_));
      prefix[sof_height_] = static_cast<std::uint8_t>((height_ - top) >> 8);
      prefix[sof_height_ + 1] = static_cast<std::uint8_t>(height_ - top);
      start = restarts_[point];
      first_row = top / scale;
    }
    Decode(prefix, start, level, x, y - first_row, w, h, out, stride);
  }

  // Decodes, at the level's scale, the picture that `prefix` and the file from `start` make, and
  // keeps the w x h pixels at (x, y) of it: the rows above are skipped, and only the block
  // columns that the region and its margins cross are decoded.
  void Decode(std::span<const std::uint8_t> prefix, std::uint64_t start, int level, int x, int y,
              int w, int h, std::uint8_t* out, std::ptrdiff_t stride) const {
    const auto source = std::make_unique<FdSource>();
    std::vector<std::uint8_t> row;
    jpeg_decompress_struct cinfo;
    jpeg_internal::ErrorManager err;
    cinfo.err = jpeg_internal::Install(err);
    if (setjmp(err.jump)) {
      jpeg_destroy_decompress(&cinfo);
      throw Error(ErrorKind::kCorruptFile, what_ + ": corrupt JPEG data (" + err.message + ")",
                  {what_});
    }
    jpeg_create_decompress(&cinfo);
    Attach(&cinfo, *source, prefix, start);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1u << level;
    jpeg_start_decompress(&cinfo);
    JDIMENSION left = static_cast<JDIMENSION>(std::max(0, x - kJpegMargin));
    JDIMENSION columns = static_cast<JDIMENSION>(
        std::min<int>(x + w + kJpegMargin, static_cast<int>(cinfo.output_width)) -
        static_cast<int>(left));
    jpeg_crop_scanline(&cinfo, &left, &columns);
    if (y > 0) jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(y));
    row.resize(std::size_t{3} * cinfo.output_width);
    const std::size_t skip = std::size_t{3} * (static_cast<JDIMENSION>(x) - left);
    for (int r = 0; r < h && !err.premature_end; ++r) {
      JSAMPROW p = row.data();
      jpeg_read_scanlines(&cinfo, &p, 1);
      std::memcpy(out + r * stride, row.data() + skip,
                  std::size_t{3} * static_cast<std::size_t>(w));
    }
    jpeg_destroy_decompress(&cinfo);
    if (err.premature_end) {
      throw Error(ErrorKind::kTruncatedFile, what_ + ": the JPEG data is truncated", {what_});
    }
  }

  std::string what_;
  FileHandle file_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> headers_;  // the file's first bytes, its headers among them
  std::optional<JpegScanLayout> layout_;
  // Restart points: the file offsets where every eighth interval starts, `point_rows_` rows of
  // the picture apart; empty when the decodes start at the top.
  std::vector<std::uint64_t> restarts_;
  int point_rows_ = 0;
  std::size_t sof_height_ = 0;
  std::size_t scan_data_ = 0;
};

// ---------------------------------------------------------------------------------------------
// PNG

struct PngSource {
  int fd;
  std::uint64_t position;
  const std::string* what;
  bool ended;
};

struct PngFailure {
  char message[256];
};

void ReadPngData(png_structp png, png_bytep data, png_size_t size) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(source->fd, data + done, size - done, static_cast<off_t>(source->position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      source->ended = true;
      png_error(png, "the file ends early");
    }
    done += static_cast<std::size_t>(n);
  }
  source->position += size;
}

void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

class PngPosterReader final : public PosterReader {
 public:
  explicit PngPosterReader(const std::filesystem::path& path) : what_(path.string()), file_(path) {
    Decode(nullptr, 0, 0, 0, 0, &width_, &height_);
  }

  int Levels() const override { return 1; }
  int LevelWidth(int level) const override { return level == 0 ? width_ : 0; }
  int LevelHeight(int level) const override { return level == 0 ? height_ : 0; }

  Image ReadRegion(int level, int x, int y, int w, int h) const override {
    CheckRegion(level, x, y, w, h);
    Image out(w, h);
    Decode(&out, x, y, w, h, nullptr, nullptr);
    return out;
  }

 private:
  // Reads the sizes into `width` and `height` or, with `out`, the w x h pixels at (x, y): every
  // row down to the region's last is decoded, one at a time, and the region's columns are kept.
  void Decode(Image* out, int x, int y, int w, int h, int* width_out, int* height_out) const {
    // On the heap: the jump back from libpng finds them as the callbacks left them.
    const auto source = std::make_unique<PngSource>(PngSource{file_.Fd(), 0, &what_, false});
    const auto failure = std::make_unique<PngFailure>();
    std::vector<std::uint8_t> row;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, failure.get(), OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
      png_destroy_read_struct(&png, nullptr, nullptr);
      throw std::bad_alloc();
    }
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      if (source->ended) {
        throw Error(ErrorKind::kTruncatedFile, what_ + ": the PNG data is truncated", {what_});
      }
      throw Error(ErrorKind::kCorruptFile,
                  what_ + ": corrupt PNG data (" + std::string(failure->message) + ")", {what_});
    }
    png_set_read_fn(png, source.get(), ReadPngData);
    // A poster may be wider than libpng's default limit of a million pixels.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (out == nullptr) {
      if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
          width > static_cast<png_uint_32>(kMaxBandSide) ||
          height > static_cast<png_uint_32>(std::numeric_limits<int>::max())) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw Error(ErrorKind::kUnknownFormat,
                    what_ +
                        ": not a poster this program reads (an interlaced PNG cannot be read "
                        "a region at a time)",
                    {what_});
      }
      *width_out = static_cast<int>(width);
      *height_out = static_cast<int>(height);
      png_destroy_read_struct(&png, &info, nullptr);
      return;
    }
    const png_byte type = png_get_color_type(png, info);
    const bool alpha =
        (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const int channels = alpha ? 4 : 3;
    row.resize(static_cast<std::size_t>(channels) * width);
    for (int r = 0; r < y + h; ++r) {
      png_read_row(png, row.data(), nullptr);
      if (r < y) continue;
      std::uint8_t* to = out->Row(r - y);
      const std::uint8_t* from = row.data() + static_cast<std::size_t>(channels) * x;
      if (!alpha) {
        std::memcpy(to, from, std::size_t{3} * static_cast<std::size_t>(w));
        continue;
      }
      // Transparency on white, as the program shows every picture.
      for (int i = 0; i < w; ++i, from += 4, to += 3) {
        const int a = from[3];
        for (int c = 0; c < 3; ++c) {
          to[c] = static_cast<std::uint8_t>((from[c] * a + 255 * (255 - a) + 127) / 255);
        }
      }
    }
    png_destroy_read_struct(&png, &info, nullptr);
  }

  std::string what_;
  FileHandle file_;
  int width_ = 0;
  int height_ = 0;
};

enum class PosterFormat { kTiff, kJpeg, kPng, kOther };

PosterFormat FormatOfExtension(const std::string& extension) {
  if (extension == "tif" || extension == "tiff") return PosterFormat::kTiff;
  if (extension == "png") return PosterFormat::kPng;
  if (WritesJpeg(extension)) return PosterFormat::kJpeg;
  return PosterFormat::kOther;
}

}  // namespace

std::unique_ptr<PosterReader> OpenPosterReader(const std::filesystem::path& path) {
  if (LowerExtension(path) == "dzi") return DeepZoomReader::Open(path);
  PosterFormat format = FormatOfExtension(LowerExtension(path));
  if (format == PosterFormat::kOther) {
    throw Error(ErrorKind::kUnknownFormat,
                path.string() + ": posters are read from TIFF, Deep Zoom, JPEG and PNG files",
                {path.string()});
  }
  // A poster renamed to another of the three extensions is read as what it is.
  {
    const FileHandle file(path);
    std::uint8_t head[8] = {};
    const std::size_t got = ReadAt(file.Fd(), head, sizeof head, 0, path.string());
    const std::span<const std::uint8_t> bytes(head, got);
    if (LooksLikeTiff(bytes)) format = PosterFormat::kTiff;
    if (LooksLikeJpeg(bytes)) format = PosterFormat::kJpeg;
    if (LooksLikePng(bytes)) format = PosterFormat::kPng;
    if (got == 0) {
      throw Error(ErrorKind::kTruncatedFile, path.string() + ": the file is empty",
                  {path.string()});
    }
  }
  switch (format) {
    case PosterFormat::kTiff:
      return std::make_unique<TiffPosterReader>(path);
    case PosterFormat::kJpeg:
      return std::make_unique<JpegPosterReader>(path);
    case PosterFormat::kPng:
      return std::make_unique<PngPosterReader>(path);
    case PosterFormat::kOther:
      break;
  }
  throw Error(ErrorKind::kUnknownFormat, path.string() + ": not a poster", {path.string()});
}

}  // namespace tesserine
