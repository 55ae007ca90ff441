#include "imaging/codecs/bitmap_writer.h"

#include <string>

#include "imaging/error.h"

namespace tesserine {
namespace {

// Rec. 601 weights: the grey JPEG and most viewers show for a colour.
inline std::uint8_t Luma(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Gathers the file's bytes and hands them to the file a band at a time, reporting the rows done
// and looking at the stop between bands.
class BandWriter {
 public:
  BandWriter(AtomicFile& file, int rows, const ProgressFn& progress, const CancelToken* cancel)
      : file_(file), rows_(rows), reporter_(progress), cancel_(cancel) {
    bytes_.reserve(kBandBytes + kBandBytes / 4);
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  void RowDone() {
    ++rows_done_;
    if (bytes_.size() >= kBandBytes || rows_done_ % kBandRows == 0) Flush();
  }
  void Finish() { Flush(); }

 private:
  // A band ends at whichever comes first; the row count matters for the one-bit formats.
  static constexpr std::size_t kBandBytes = std::size_t{1} << 20;
  static constexpr int kBandRows = 64;

  void Flush() {
    if (cancel_ != nullptr) cancel_->ThrowIfCancelled();
    file_.Write(bytes_);
    bytes_.clear();
    reporter_.Report(rows_done_, rows_);
  }

  AtomicFile& file_;
  const int rows_;
  ProgressReporter reporter_;
  const CancelToken* cancel_;
  std::vector<std::uint8_t> bytes_;
  int rows_done_ = 0;
};

void Bmp(const ImageView& image, BandWriter& sink) {
  const std::size_t row_bytes = (static_cast<std::size_t>(image.width) * 3 + 3) & ~std::size_t{3};
  const std::size_t pixel_bytes = row_bytes * image.height;
  constexpr std::uint32_t kHeaders = 14 + 40;
  if (pixel_bytes + kHeaders > 0xFFFFFFFFu) throw Error("the picture is too large for a bitmap");
  std::vector<std::uint8_t>& out = sink.Bytes();
  PutText(out, "BM");
  Put32(out, static_cast<std::uint32_t>(kHeaders + pixel_bytes));
  Put32(out, 0);
  Put32(out, kHeaders);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(image.width));
  Put32(out, static_cast<std::uint32_t>(image.height));  // positive: rows stored bottom up
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);  // no compression
  Put32(out, static_cast<std::uint32_t>(pixel_bytes));
  Put32(out, 2835);  // 72 dpi in pixels a metre
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    const std::uint8_t* p = image.Row(y);
    for (int x = 0; x < image.width; ++x, p += 3) {
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
    out.resize(out.size() + row_bytes - static_cast<std::size_t>(image.width) * 3, 0);
    sink.RowDone();
  }
}

void Tga(const ImageView& image, BandWriter& sink) {
  std::vector<std::uint8_t>& out = sink.Bytes();
  out.push_back(0);               // no identification field
  out.push_back(0);               // no colour map
  out.push_back(2);               // uncompressed true colour
  out.resize(out.size() + 5, 0);  // colour map: none
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(image.width));
  Put16(out, static_cast<unsigned>(image.height));
  out.push_back(24);
  out.push_back(0x20);  // top-left origin, so rows are written in their natural order
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* p = image.Row(y);
    for (int x = 0; x < image.width; ++x, p += 3) {
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
    sink.RowDone();
  }
}

void Pnm(const ImageView& image, BitmapFormat format, BandWriter& sink) {
  const char* magic = format == BitmapFormat::kPpm   ? "P6"
                      : format == BitmapFormat::kPgm ? "P5"
                                                     : "P4";
  std::vector<std::uint8_t>& out = sink.Bytes();
  PutText(out, std::string(magic) + "\n" + std::to_string(image.width) + " " +
                   std::to_string(image.height) + "\n");
  if (format != BitmapFormat::kPbm) PutText(out, "255\n");
  const std::size_t per_row = format == BitmapFormat::kPpm   ? std::size_t(image.width) * 3
                              : format == BitmapFormat::kPgm ? std::size_t(image.width)
                                                             : (std::size_t(image.width) + 7) / 8;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* p = image.Row(y);
    if (format == BitmapFormat::kPpm) {
      out.insert(out.end(), p, p + per_row);
    } else if (format == BitmapFormat::kPgm) {
      for (int x = 0; x < image.width; ++x, p += 3) out.push_back(Luma(p));
    } else {
      // Bits are set for black, most significant bit first; each row starts on a new byte.
      std::uint8_t byte = 0;
      for (int x = 0; x < image.width; ++x, p += 3) {
        if (Luma(p) < 128) byte |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        if ((x & 7) == 7 || x == image.width - 1) {
          out.push_back(byte);
          byte = 0;
        }
      }
    }
    sink.RowDone();
  }
}

// WBMP sizes are multi-byte integers: seven bits a byte, most significant first, the high bit
// set on every byte but the last.
void PutMultiByte(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

void Wbmp(const ImageView& image, BandWriter& sink) {
  std::vector<std::uint8_t>& out = sink.Bytes();
  out.insert(out.end(), {0, 0});  // type 0, fixed header
  PutMultiByte(out, static_cast<std::uint32_t>(image.width));
  PutMultiByte(out, static_cast<std::uint32_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* p = image.Row(y);
    std::uint8_t byte = 0;
    for (int x = 0; x < image.width; ++x, p += 3) {
      // Unlike PBM, a set bit is white.
      if (Luma(p) >= 128) byte |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      if ((x & 7) == 7 || x == image.width - 1) {
        out.push_back(byte);
        byte = 0;
      }
    }
    sink.RowDone();
  }
}

void PutBe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// A Photoshop document of the flattened picture alone: no colour table, resources or layers,
// and the red, green and blue planes one after the other, uncompressed, which every reader of
// the format takes.
void Psd(const ImageView& image, BandWriter& sink) {
  constexpr int kMaxPsdSide = 30000;
  if (image.width > kMaxPsdSide || image.height > kMaxPsdSide) {
    throw Error("a Photoshop document holds at most 30000 pixels a side, the picture is " +
                std::to_string(image.width) + " x " + std::to_string(image.height));
  }
  std::vector<std::uint8_t>& out = sink.Bytes();
  PutText(out, "8BPS");
  PutBe(out, 1, 2);  // version
  out.resize(out.size() + 6, 0);
  PutBe(out, 3, 2);  // channels
  PutBe(out, static_cast<std::uint32_t>(image.height), 4);
  PutBe(out, static_cast<std::uint32_t>(image.width), 4);
  PutBe(out, 8, 2);  // bits a channel
  PutBe(out, 3, 2);  // RGB
  PutBe(out, 0, 4);  // colour mode data
  PutBe(out, 0, 4);  // image resources
  PutBe(out, 0, 4);  // layers and masks
  PutBe(out, 0, 2);  // raw data
  for (int channel = 0; channel < 3; ++channel) {
    for (int y = 0; y < image.height; ++y) {
      const std::uint8_t* p = image.Row(y) + channel;
      for (int x = 0; x < image.width; ++x, p += 3) out.push_back(*p);
      sink.RowDone();
    }
  }
}

}  // namespace

void EncodeBitmap(const ImageView& image, BitmapFormat format, AtomicFile& out,
                  const ProgressFn& progress, const CancelToken* cancel) {
  BandWriter sink(out, format == BitmapFormat::kPsd ? 3 * image.height : image.height, progress,
                  cancel);
  switch (format) {
    case BitmapFormat::kBmp:
      Bmp(image, sink);
      break;
    case BitmapFormat::kTga:
      Tga(image, sink);
      break;
    case BitmapFormat::kPpm:
    case BitmapFormat::kPgm:
    case BitmapFormat::kPbm:
      Pnm(image, format, sink);
      break;
    case BitmapFormat::kWbmp:
      Wbmp(image, sink);
      break;
    case BitmapFormat::kPsd:
      Psd(image, sink);
      break;
  }
  sink.Finish();
}

}  // namespace tesserine
