#include "imaging/codecs/tiff_codec.h"

#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/codecs/file_io.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

// Caps any single allocation libtiff makes for a strip or tile, so a header that lies about its
// strip sizes cannot make it reserve gigabytes.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;

// Rows decoded at a time: bounded so that the intermediate ABGR raster stays small whatever the
// picture's size.
constexpr std::int64_t kBandPixels = std::int64_t{1} << 22;

struct Messages {
  std::string name;  // the name the file was opened under, which libtiff puts before its messages
  std::string error;
};

int OnError(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* messages = static_cast<Messages*>(user_data);
  if (messages->error.empty()) {  // the first error is the cause; later ones are consequences
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages->error = text;
    const std::string prefix = messages->name + ": ";
    if (messages->error.rfind(prefix, 0) == 0) messages->error.erase(0, prefix.size());
  }
  return 1;  // handled: nothing is printed to stderr
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// Errors raised where libtiff has no open file to attach them to still go to the process-wide
// handlers, which print to stderr by default; a library must not write there.
void SilenceGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
  });
}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

std::unique_ptr<TIFFOpenOptions, OptionsDeleter> MakeOptions(Messages* messages) {
  SilenceGlobalHandlers();
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
  return options;
}

struct MemorySource {
  std::span<const std::uint8_t> bytes;
  toff_t position = 0;
};

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<MemorySource*>(handle);
  if (size <= 0 || source->position >= source->bytes.size()) return 0;
  const auto n =
      std::min<toff_t>(static_cast<toff_t>(size), source->bytes.size() - source->position);
  std::memcpy(buffer, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteMemory(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<MemorySource*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  if (whence == SEEK_END) base = source->bytes.size();
  source->position = base + offset;
  return source->position;
}

int CloseMemory(thandle_t) {
  return 0;
}
toff_t SizeMemory(thandle_t handle) {
  return static_cast<MemorySource*>(handle)->bytes.size();
}
int MapMemory(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapMemory(thandle_t, void*, toff_t) {}

std::string Reason(const Messages& messages, const char* fallback) {
  return messages.error.empty() ? std::string(fallback) : messages.error;
}

}  // namespace

bool LooksLikeTiff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  const bool little =
      bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0 && (bytes[2] == 42 || bytes[2] == 43);
  const bool big =
      bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
  return little || big;
}

Image DecodeTiff(std::span<const std::uint8_t> bytes, const std::string& what,
                 const ProgressFn& progress) {
  if (bytes.empty()) throw Error(ErrorKind::kTruncatedFile, what + ": the file is empty", {what});
  if (!LooksLikeTiff(bytes))
    throw Error(ErrorKind::kUnknownFormat, what + ": not a TIFF file", {what});
  Messages messages{what, ""};
  auto options = MakeOptions(&messages);
  MemorySource source{bytes};
  std::unique_ptr<TIFF, TiffCloser> tif(
      TIFFClientOpenExt(what.c_str(), "rm", &source, ReadMemory, WriteMemory, SeekMemory,
                        CloseMemory, SizeMemory, MapMemory, UnmapMemory, options.get()));
  if (!tif)
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt TIFF data (" + Reason(messages, "unreadable header") + ")",
                {what});

  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  CheckImageDimensions(width, height, what.c_str());

  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif.get(), emsg)) {
    throw Error(what + ": unsupported TIFF picture (" + emsg + ")");
  }
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageBegin(&rgba, tif.get(), 0, emsg)) {
    throw Error(ErrorKind::kCorruptFile, what + ": corrupt TIFF data (" + emsg + ")", {what});
  }
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> rgba_owner(&rgba, TIFFRGBAImageEnd);
  rgba.req_orientation = ORIENTATION_TOPLEFT;

  // Reading in bands relies on rows being stored top down; other orientations are flipped by
  // libtiff within one request, so those pictures are read in a single band.
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  const std::uint32_t band = orientation == ORIENTATION_TOPLEFT
                                 ? static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                                       kBandPixels / width, 1, static_cast<std::int64_t>(height)))
                                 : height;

  Image image(static_cast<int>(width), static_cast<int>(height));
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * band);
  ProgressReporter reporter(progress);
  // libtiff's band reader starts each band from its strip's beginning, so a picture stored in one
  // strip (or a few long ones) would be decoded again for every band, in time growing with the
  // square of its height. Rows of such pictures are read one after the other instead, decoding
  // each strip once, and converted by libtiff's own routine for the photometry. Sub-sampled
  // YCbCr rows are not whole rows of pixels, so those files keep the band reader.
  std::uint16_t photometric = 0;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  std::uint32_t rows_per_strip = height;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  const bool row_by_row = !TIFFIsTiled(tif.get()) && rgba.isContig && rgba.put.contig != nullptr &&
                          photometric != PHOTOMETRIC_YCBCR && orientation == ORIENTATION_TOPLEFT &&
                          rows_per_strip > band;
  const tmsize_t scanline = TIFFScanlineSize(tif.get());
  std::vector<std::uint8_t> rows_read;
  if (row_by_row) {
    if (scanline <= 0) {
      throw Error(ErrorKind::kCorruptFile,
                  what + ": corrupt TIFF data (" + Reason(messages, "no row size") + ")", {what});
    }
    rows_read.resize(static_cast<std::size_t>(scanline) * band);
  }
  for (std::uint32_t top = 0; top < height; top += band) {
    const std::uint32_t rows = std::min(band, height - top);
    bool read = true;
    if (row_by_row) {
      for (std::uint32_t r = 0; r < rows && read; ++r) {
        read =
            TIFFReadScanline(tif.get(), rows_read.data() + static_cast<std::size_t>(r) * scanline,
                             top + r, 0) >= 0;
      }
      if (read) rgba.put.contig(&rgba, raster.data(), 0, 0, width, rows, 0, 0, rows_read.data());
    } else {
      rgba.row_offset = static_cast<int>(top);
      rgba.col_offset = 0;
      read = TIFFRGBAImageGet(&rgba, raster.data(), width, rows) != 0;
    }
    if (!read) {
      throw Error(
          ErrorKind::kCorruptFile,
          what + ": corrupt or truncated TIFF data (" + Reason(messages, "unreadable pixels") + ")",
          {what});
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t* in = raster.data() + static_cast<std::size_t>(r) * width;
      std::uint8_t* out = image.Row(static_cast<int>(top + r));
      for (std::uint32_t x = 0; x < width; ++x, out += 3) {
        // libtiff hands over premultiplied alpha, so adding the uncovered share gives white.
        const std::uint32_t p = in[x];
        const unsigned cover = 255 - TIFFGetA(p);
        out[0] = static_cast<std::uint8_t>(std::min(255u, TIFFGetR(p) + cover));
        out[1] = static_cast<std::uint8_t>(std::min(255u, TIFFGetG(p) + cover));
        out[2] = static_cast<std::uint8_t>(std::min(255u, TIFFGetB(p) + cover));
      }
    }
    reporter.Report(top + rows, height);
  }
  if (!messages.error.empty()) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated TIFF data (" + messages.error + ")", {what});
  }
  return image;
}

namespace {

// Strips of about this many bytes: large enough to compress well and to share out among the
// workers, small enough for any reader to hold one.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;

// A full disk (or a file-size limit) is worded as such, like every other writer's.
void ThrowIfDiskFull(const std::string& target, int error) {
  if (error == ENOSPC || error == EFBIG || error == EDQUOT) ThrowWriteError(target, error);
}

}  // namespace

// Deflate keeps to runs of the same byte, which after the predictor is where the gain is in
// photographs and mosaics, at a fraction of the time of a full search.
std::vector<std::uint8_t> DeflatePredicted(const ImageView& image) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  const int rows = image.height;
  std::vector<std::uint8_t> predicted(row_bytes * static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* in = image.Row(r);
    std::uint8_t* out = predicted.data() + row_bytes * static_cast<std::size_t>(r);
    for (std::size_t i = 0; i < 3 && i < row_bytes; ++i) out[i] = in[i];
    for (std::size_t i = 3; i < row_bytes; ++i) {
      out[i] = static_cast<std::uint8_t>(in[i] - in[i - 3]);
    }
  }
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
  struct Ender {
    z_stream* z;
    ~Ender() { deflateEnd(z); }
  } ender{&z};
  std::vector<std::uint8_t> packed(deflateBound(&z, static_cast<uLong>(predicted.size())));
  z.next_in = predicted.data();
  z.avail_in = static_cast<uInt>(predicted.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
    throw Error("TIFF encoding failed: the compressor stopped early");
  }
  packed.resize(packed.size() - z.avail_out);
  return packed;
}

void EncodeTiff(const ImageView& image, int fd, const std::string& what, const ProgressFn& progress,
                const CancelToken* cancel, int dpi) {
  Messages messages{what, ""};
  auto options = MakeOptions(&messages);
  // TIFFClose closes the descriptor it was given; the caller keeps its own.
  const int own_fd = ::dup(fd);
  if (own_fd < 0) throw Error("TIFF encoding failed: cannot duplicate the file descriptor");
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFFdOpenExt(own_fd, what.c_str(), "w", options.get()));
  if (!tif) {
    ::close(own_fd);
    throw Error("TIFF encoding failed: " + Reason(messages, "cannot start the file"));
  }
  TIFF* t = tif.get();
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
  const int rows_per_strip = static_cast<int>(
      std::clamp<std::size_t>(kStripBytes / row_bytes, 1, static_cast<std::size_t>(image.height)));
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows_per_strip));
  if (dpi > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<double>(dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<double>(dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  const int strips = (image.height + rows_per_strip - 1) / rows_per_strip;
  // Strips are independent in a TIFF: a batch of them is compressed on the workers, then
  // written in order, so memory holds a batch and progress follows the rows written.
  const int batch = std::max(1, WorkerCount() * 2);
  ProgressReporter reporter(progress);
  for (int first = 0; first < strips; first += batch) {
    const int count = std::min(batch, strips - first);
    std::vector<std::vector<std::uint8_t>> packed(static_cast<std::size_t>(count));
    ParallelFor(count, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) {
        const int row = (first + i) * rows_per_strip;
        packed[static_cast<std::size_t>(i)] = DeflatePredicted(
            image.Sub(0, row, image.width, std::min(rows_per_strip, image.height - row)));
      }
    });
    for (int i = 0; i < count; ++i) {
      std::vector<std::uint8_t>& data = packed[static_cast<std::size_t>(i)];
      errno = 0;
      if (TIFFWriteRawStrip(t, static_cast<std::uint32_t>(first + i), data.data(),
                            static_cast<tmsize_t>(data.size())) < 0) {
        ThrowIfDiskFull(what, errno);
        throw Error("TIFF encoding failed: " + Reason(messages, "cannot write a strip"));
      }
      std::vector<std::uint8_t>().swap(data);
      reporter.Report(
          std::min<std::int64_t>(std::int64_t{first + i + 1} * rows_per_strip, image.height),
          image.height);
      if (cancel) cancel->ThrowIfCancelled();
    }
  }
  TIFF* raw = tif.release();
  // TIFFClose writes the directory; its failure is only visible through the error handler.
  errno = 0;
  TIFFClose(raw);
  if (!messages.error.empty()) {
    ThrowIfDiskFull(what, errno);
    throw Error("TIFF encoding failed: " + messages.error);
  }
}

}  // namespace tesserine
