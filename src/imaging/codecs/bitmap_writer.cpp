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

std::vector<std::uint8_t> Bmp(const ImageView& image) {
  const std::size_t row_bytes = (static_cast<std::size_t>(image.width) * 3 + 3) & ~std::size_t{3};
  const std::size_t pixel_bytes = row_bytes * image.height;
  constexpr std::uint32_t kHeaders = 14 + 40;
  if (pixel_bytes + kHeaders > 0xFFFFFFFFu) throw Error("the picture is too large for a bitmap");
  std::vector<std::uint8_t> out;
  out.reserve(kHeaders + pixel_bytes);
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
  }
  return out;
}

std::vector<std::uint8_t> Tga(const ImageView& image) {
  std::vector<std::uint8_t> out;
  out.reserve(18 + static_cast<std::size_t>(image.width) * image.height * 3 + 26);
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
  }
  return out;
}

std::vector<std::uint8_t> Pnm(const ImageView& image, BitmapFormat format) {
  const char* magic = format == BitmapFormat::kPpm   ? "P6"
                      : format == BitmapFormat::kPgm ? "P5"
                                                     : "P4";
  std::vector<std::uint8_t> out;
  PutText(out, std::string(magic) + "\n" + std::to_string(image.width) + " " +
                   std::to_string(image.height) + "\n");
  if (format != BitmapFormat::kPbm) PutText(out, "255\n");
  const std::size_t per_row = format == BitmapFormat::kPpm   ? std::size_t(image.width) * 3
                              : format == BitmapFormat::kPgm ? std::size_t(image.width)
                                                             : (std::size_t(image.width) + 7) / 8;
  out.reserve(out.size() + per_row * image.height);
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
  }
  return out;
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

std::vector<std::uint8_t> Wbmp(const ImageView& image) {
  std::vector<std::uint8_t> out = {0, 0};  // type 0, fixed header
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
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeBitmap(const ImageView& image, BitmapFormat format) {
  switch (format) {
    case BitmapFormat::kBmp:
      return Bmp(image);
    case BitmapFormat::kTga:
      return Tga(image);
    case BitmapFormat::kPpm:
    case BitmapFormat::kPgm:
    case BitmapFormat::kPbm:
      return Pnm(image, format);
    case BitmapFormat::kWbmp:
      return Wbmp(image);
  }
  throw Error("unknown bitmap format");
}

}  // namespace tesserine
