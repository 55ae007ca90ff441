#include "imaging/codecs/poster_tiff.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/band_pyramid.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/jpeg_error.h"
#include "imaging/codecs/jpeg_settings.h"
#include "imaging/codecs/poster_step.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

constexpr int kTile = kPosterTileSide;

// The file's structure is written here rather than by libtiff, which writes one directory at a
// time: a pyramid's smaller levels are made while level 0 is still being written, and libtiff
// would need each of them in a temporary file of its own, copied in at the end. Here the tiles of
// every level are appended to the one file as they are made, in whatever order they come, and
// the directories, which only list where the tiles lie, are written after the last one, with the
// header's first-directory offset patched: one pass, no temporary files.
//
// The first 16 bytes hold the header, whichever its kind, so that a file begun as classic TIFF
// can still become BigTIFF at the end if its tiles came to more than the estimate allowed.
constexpr std::uint64_t kHeaderBytes = 16;
constexpr std::uint64_t kClassicLimit = std::numeric_limits<std::uint32_t>::max();
// Room left under the classic limit for the directories and for tiles that come out larger than
// their pixels (Deflate adds a little to data it cannot shrink).
constexpr std::uint64_t kClassicMargin = std::uint64_t{64} << 20;

enum : std::uint16_t {
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kLong8 = 16,
};

void Put16(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutAt(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One entry of a directory: its tag, type, count and value, little-endian.
struct Field {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;
  std::vector<std::uint8_t> value;
};

Field Shorts(std::uint16_t tag, std::initializer_list<std::uint64_t> values) {
  Field f{tag, kShort, values.size(), {}};
  for (std::uint64_t v : values) Put16(f.value, v);
  return f;
}
Field Long(std::uint16_t tag, std::uint64_t value) {
  Field f{tag, kLong, 1, {}};
  Put32(f.value, value);
  return f;
}
Field Rationals(std::uint16_t tag, std::initializer_list<std::uint64_t> numerators) {
  Field f{tag, kRational, numerators.size(), {}};
  for (std::uint64_t n : numerators) Put32(f.value, n), Put32(f.value, 1);
  return f;
}
Field Offsets(std::uint16_t tag, const std::vector<std::uint64_t>& values, bool big) {
  Field f{tag, big ? kLong8 : kLong, values.size(), {}};
  f.value.reserve(values.size() * (big ? 8 : 4));
  for (std::uint64_t v : values) big ? Put64(f.value, v) : Put32(f.value, v);
  return f;
}

// libjpeg's output straight into a byte vector, grown by doubling.
struct VectorSink {
  jpeg_destination_mgr manager;
  std::vector<std::uint8_t>* bytes;
};

void StartSink(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<VectorSink*>(cinfo->dest);
  sink->bytes->resize(std::max<std::size_t>(sink->bytes->capacity(), 1 << 16));
  sink->manager.next_output_byte = sink->bytes->data();
  sink->manager.free_in_buffer = sink->bytes->size();
}

boolean GrowSink(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<VectorSink*>(cinfo->dest);
  const std::size_t used = sink->bytes->size();
  sink->bytes->resize(used * 2);
  sink->manager.next_output_byte = sink->bytes->data() + used;
  sink->manager.free_in_buffer = sink->bytes->size() - used;
  return TRUE;
}

void EndSink(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<VectorSink*>(cinfo->dest);
  sink->bytes->resize(sink->bytes->size() - sink->manager.free_in_buffer);
}

// A tile as TIFF's JPEG compression stores it, an abbreviated stream whose tables are the page's
// JPEGTables; with `tile` empty, those tables. The tables are libjpeg's standard ones at the
// quality, the same for every tile, and the colour is YCbCr with 2 x 2 chroma subsampling as
// the page's YCbCrSubSampling says. There is no JFIF or Adobe marker: the page's photometric
// interpretation says what the components are.
std::vector<std::uint8_t> EncodeJpegTile(const ImageView& tile, int quality) {
  std::vector<std::uint8_t> out;
  jpeg_compress_struct cinfo;
  jpeg_internal::ErrorManager err;
  cinfo.err = jpeg_internal::Install(err);
  VectorSink sink{{}, &out};
  sink.manager.init_destination = StartSink;
  sink.manager.empty_output_buffer = GrowSink;
  sink.manager.term_destination = EndSink;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    throw Error(std::string("JPEG encoding failed: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  cinfo.dest = &sink.manager;
  jpeg_internal::SetPictureEncoding(&cinfo, kTile, kTile, quality);
  cinfo.optimize_coding = FALSE;
  cinfo.write_JFIF_header = FALSE;
  cinfo.write_Adobe_marker = FALSE;
  if (tile.data == nullptr) {
    jpeg_write_tables(&cinfo);
  } else {
    jpeg_suppress_tables(&cinfo, TRUE);
    jpeg_start_compress(&cinfo, FALSE);
    JSAMPROW rows[kTile];
    for (int r = 0; r < kTile; ++r) rows[r] = const_cast<JSAMPROW>(tile.Row(r));
    while (cinfo.next_scanline < cinfo.image_height) {
      jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline,
                           cinfo.image_height - cinfo.next_scanline);
    }
    jpeg_finish_compress(&cinfo);
  }
  jpeg_destroy_compress(&cinfo);
  return out;
}

// Tile `column` of a band of tile rows: the band's pixels where the tile lies within it, else a
// copy in `padded` with the band's last column and row repeated to fill the tile, which keeps
// JPEG's blocks at the edge free of a step to black.
ImageView TileView(const ImageView& band, int column, std::vector<std::uint8_t>& padded) {
  const int left = column * kTile;
  const int width = std::min(kTile, band.width - left);
  if (width == kTile && band.height == kTile) return band.Sub(left, 0, kTile, kTile);
  constexpr std::size_t kRowBytes = std::size_t{kTile} * 3;
  padded.resize(kRowBytes * kTile);
  for (int r = 0; r < kTile; ++r) {
    std::uint8_t* out = padded.data() + kRowBytes * static_cast<std::size_t>(r);
    if (r >= band.height) {
      std::memcpy(out, out - kRowBytes, kRowBytes);
      continue;
    }
    const std::uint8_t* in = band.Row(r) + std::size_t{3} * static_cast<std::size_t>(left);
    std::memcpy(out, in, std::size_t{3} * static_cast<std::size_t>(width));
    for (int x = width; x < kTile; ++x) std::memcpy(out + 3 * x, out + 3 * (width - 1), 3);
  }
  return {padded.data(), kTile, kTile, static_cast<std::ptrdiff_t>(kRowBytes)};
}

int TilesAcross(int side) {
  return (side + kTile - 1) / kTile;
}

// The bytes of every level's tiles before compression, at most what a level's pixels take.
std::uint64_t UncompressedBytes(int width, int height, int levels) {
  std::uint64_t total = 0;
  for (int k = 0; k < levels; ++k) {
    total += std::uint64_t{3} * kTile * kTile *
             static_cast<std::uint64_t>(TilesAcross(BandPyramid::LevelSide(width, k))) *
             static_cast<std::uint64_t>(TilesAcross(BandPyramid::LevelSide(height, k)));
  }
  return total;
}

void WriteAllAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t at,
                const std::filesystem::path& target) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(target, errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
}

class TiffPosterWriter final : public PosterWriter {
 public:
  TiffPosterWriter(const std::filesystem::path& path, int width, int height,
                   const PosterOptions& options, TiffOffsets offsets)
      : path_(path),
        quality_(std::clamp(options.quality, 1, 100)),
        dpi_(std::max(0, options.dpi)),
        jpeg_(options.tiff_compression == TiffCompression::kJpeg),
        cancel_(options.cancel),
        file_(path),
        pyramid_(
            width, height, BandPyramid::LevelsDownTo(width, height, kTile), kTile,
            [this](int level, const ImageView& band, int top) { WriteTileRow(level, band, top); }) {
    for (int k = 0; k < pyramid_.Levels(); ++k) {
      Page page;
      page.width = BandPyramid::LevelSide(width, k);
      page.height = BandPyramid::LevelSide(height, k);
      page.across = TilesAcross(page.width);
      const std::size_t tiles = static_cast<std::size_t>(page.across) *
                                static_cast<std::size_t>(TilesAcross(page.height));
      page.offsets.assign(tiles, 0);
      page.counts.assign(tiles, 0);
      pages_.push_back(std::move(page));
    }
    big_ = offsets == TiffOffsets::kBig ||
           UncompressedBytes(width, height, pyramid_.Levels()) + kClassicMargin > kClassicLimit;
    if (jpeg_) jpeg_tables_ = EncodeJpegTile({}, quality_);
    const std::vector<std::uint8_t> room(kHeaderBytes, 0);
    Append(room);
  }

  int BandHeight() const override { return kTile; }

  void WriteBand(const ImageView& rows) override {
    RunPosterStep(path_, broken_, [&] {
      if (cancel_ != nullptr) cancel_->ThrowIfCancelled();
      CheckPosterBand(rows, pages_.front().width, top_, kTile, pages_.front().height);
      pyramid_.Add(rows);
      top_ += rows.height;
    });
  }

  void Commit() override {
    RunPosterStep(path_, broken_, [&] {
      if (cancel_ != nullptr) cancel_->ThrowIfCancelled();
      pyramid_.Finish();
      if (position_ % 2 != 0) Append(std::vector<std::uint8_t>(1, 0));
      const std::uint64_t first = position_;
      std::vector<std::uint8_t> directories = Directories(first, big_);
      if (!big_ && first + directories.size() > kClassicLimit) {
        big_ = true;
        directories = Directories(first, big_);
      }
      Append(directories);
      std::vector<std::uint8_t> header = {'I', 'I'};
      if (big_) {
        Put16(header, 43);
        Put16(header, 8);  // bytes an offset
        Put16(header, 0);
        Put64(header, first);
      } else {
        Put16(header, 42);
        Put32(header, first);
      }
      WriteAllAt(file_.Fd(), header, 0, path_);
      file_.Commit();
    });
  }

 private:
  struct Page {
    int width = 0;
    int height = 0;
    int across = 0;  // tiles in a row
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> counts;
  };

  void Append(std::span<const std::uint8_t> bytes) {
    file_.Write(bytes);
    position_ += bytes.size();
  }

  // Encodes a row of tiles of a level on the workers, each written as soon as those before it
  // are.
  void WriteTileRow(int level, const ImageView& band, int top) {
    Page& page = pages_[static_cast<std::size_t>(level)];
    const std::size_t first = static_cast<std::size_t>(top / kTile) * page.across;
    std::vector<std::vector<std::uint8_t>> tiles(static_cast<std::size_t>(page.across));
    ParallelForOrdered(
        page.across,
        [&](int column) {
          std::vector<std::uint8_t> padded;
          const ImageView tile = TileView(band, column, padded);
          tiles[static_cast<std::size_t>(column)] =
              jpeg_ ? EncodeJpegTile(tile, quality_) : DeflatePredicted(tile);
        },
        [&](int column) {
          std::vector<std::uint8_t>& data = tiles[static_cast<std::size_t>(column)];
          page.offsets[first + static_cast<std::size_t>(column)] = position_;
          page.counts[first + static_cast<std::size_t>(column)] = data.size();
          Append(data);
          std::vector<std::uint8_t>().swap(data);
        });
  }

  std::vector<Field> PageFields(int level, bool big) const {
    const Page& page = pages_[static_cast<std::size_t>(level)];
    std::vector<Field> fields;
    fields.push_back(Long(254, level == 0 ? 0 : 1));  // NewSubfileType: a reduced image
    fields.push_back(Long(256, static_cast<std::uint64_t>(page.width)));
    fields.push_back(Long(257, static_cast<std::uint64_t>(page.height)));
    fields.push_back(Shorts(258, {8, 8, 8}));          // BitsPerSample
    fields.push_back(Shorts(259, {jpeg_ ? 7u : 8u}));  // Compression: JPEG, Deflate
    fields.push_back(Shorts(262, {jpeg_ ? 6u : 2u}));  // Photometric: YCbCr, RGB
    fields.push_back(Shorts(277, {3}));                // SamplesPerPixel
    if (dpi_ > 0) {
      fields.push_back(Rationals(282, {static_cast<std::uint64_t>(dpi_)}));  // XResolution
      fields.push_back(Rationals(283, {static_cast<std::uint64_t>(dpi_)}));  // YResolution
    }
    fields.push_back(Shorts(284, {1}));                // PlanarConfiguration: contiguous
    if (dpi_ > 0) fields.push_back(Shorts(296, {2}));  // ResolutionUnit: inch
    if (!jpeg_) fields.push_back(Shorts(317, {2}));    // Predictor: horizontal
    fields.push_back(Long(322, kTile));                // TileWidth
    fields.push_back(Long(323, kTile));                // TileLength
    fields.push_back(Offsets(324, page.offsets, big));
    fields.push_back(Offsets(325, page.counts, big));
    if (jpeg_) {
      fields.push_back(Field{347, kUndefined, jpeg_tables_.size(), jpeg_tables_});
      fields.push_back(Shorts(530, {2, 2}));  // YCbCrSubSampling
      // ReferenceBlackWhite: full-range YCbCr, as JPEG codes it.
      fields.push_back(Rationals(532, {0, 255, 128, 255, 128, 255}));
    }
    return fields;
  }

  // Every page's directory, chained in level order, as they lie from file offset `at` on.
  std::vector<std::uint8_t> Directories(std::uint64_t at, bool big) const {
    const std::size_t inline_bytes = big ? 8 : 4;
    const int offset_bytes = big ? 8 : 4;
    std::vector<std::uint8_t> out;
    std::size_t next_field = 0;  // where the previous directory's next-directory offset lies
    for (int level = 0; level < static_cast<int>(pages_.size()); ++level) {
      if (out.size() % 2 != 0) out.push_back(0);
      const std::uint64_t directory = at + out.size();
      if (level > 0) PutAt(out, next_field, directory, offset_bytes);
      const std::vector<Field> fields = PageFields(level, big);
      const std::uint64_t values_at =
          directory + (big ? 8 : 2) + fields.size() * (big ? 20 : 12) + inline_bytes;
      std::vector<std::uint8_t> values;
      big ? Put64(out, fields.size()) : Put16(out, fields.size());
      for (const Field& f : fields) {
        Put16(out, f.tag);
        Put16(out, f.type);
        big ? Put64(out, f.count) : Put32(out, f.count);
        if (f.value.size() <= inline_bytes) {
          out.insert(out.end(), f.value.begin(), f.value.end());
          out.insert(out.end(), inline_bytes - f.value.size(), 0);
        } else {
          if (values.size() % 2 != 0) values.push_back(0);
          big ? Put64(out, values_at + values.size()) : Put32(out, values_at + values.size());
          values.insert(values.end(), f.value.begin(), f.value.end());
        }
      }
      next_field = out.size();
      big ? Put64(out, 0) : Put32(out, 0);
      out.insert(out.end(), values.begin(), values.end());
    }
    return out;
  }

  std::filesystem::path path_;
  int quality_;
  int dpi_;
  bool jpeg_;
  const CancelToken* cancel_;
  AtomicFile file_;
  std::uint64_t position_ = 0;
  int top_ = 0;  // rows written
  bool big_ = false;
  bool broken_ = false;
  std::vector<std::uint8_t> jpeg_tables_;
  std::vector<Page> pages_;
  BandPyramid pyramid_;
};

}  // namespace

std::unique_ptr<PosterWriter> OpenTiffPosterWriter(const std::filesystem::path& path, int width,
                                                   int height, const PosterOptions& options,
                                                   TiffOffsets offsets) {
  if (width <= 0 || height <= 0 || width > kMaxBandSide) {
    throw Error(ErrorKind::kPictureTooLarge,
                path.string() + ": a poster of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels cannot be written",
                {path.string(), std::to_string(width), std::to_string(height)});
  }
  return std::make_unique<TiffPosterWriter>(path, width, height, options, offsets);
}

}  // namespace tesserine
