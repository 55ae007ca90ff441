/*
 * Builds each document as text around a finished JPEG, in one growing byte vector that is returned
 * whole. Both encoders run EncodeJpeg first, because the sizes and data written later come from
 * its result. The PDF embeds the JPEG bytes unchanged and records where each object begins, so
 * that its closing table can point back to them. The PostScript version passes the same bytes
 * through AppendAscii85, and the interpreter reads them back from the program's own text.
 */
#include "imaging/codecs/pdf_ps_writer.h"

#include <cstdio>
#include <string>

#include "imaging/codecs/jpeg_codec.h"

namespace tesserine {
namespace {

void Append(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Arguments are passed as long long, so a format may use only %lld, at most three times; unused
// ones are ignored. Text beyond 255 characters would be cut off.
std::string Format(const char* format, long long a, long long b = 0, long long c = 0) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// ASCII85 keeps the PostScript file seven-bit clean, which print spoolers and document
// structuring tools expect, at a cost of a quarter more bytes than binary data.
void AppendAscii85(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data,
                   const CancelToken* cancel) {
  int column = 0;
  auto put = [&](char ch) {
    out.push_back(static_cast<std::uint8_t>(ch));
    if (++column == 75) {
      out.push_back('\n');
      column = 0;
    }
  };
  std::size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    // Polled once per mebibyte of input, the first time before any data is encoded.
    if (cancel != nullptr && i % (std::size_t{1} << 20) == 0) cancel->ThrowIfCancelled();
    const std::uint32_t word = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                               (std::uint32_t{data[i + 2]} << 8) | data[i + 3];
    // ASCII85 shortens a full group of four zero bytes to one "z" instead of "!!!!!".
    if (word == 0) {
      put('z');
      continue;
    }
    char digits[5];
    std::uint32_t v = word;
    for (int k = 4; k >= 0; --k) digits[k] = static_cast<char>('!' + v % 85), v /= 85;
    for (char d : digits) put(d);
  }
  // The last one to three bytes are padded with zeros, and one digit more than their number is
  // written, which tells the decoder how many to keep: a lone 0xFF gives "rr". "z" is not allowed
  // for such a short group.
  if (const std::size_t left = data.size() - i; left > 0) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (k < left ? data[i + k] : 0);
    char digits[5];
    for (int k = 4; k >= 0; --k) digits[k] = static_cast<char>('!' + word % 85), word /= 85;
    for (std::size_t k = 0; k < left + 1; ++k) put(digits[k]);
  }
  Append(out, "~>\n");
}

}  // namespace

std::vector<std::uint8_t> EncodePdf(const ImageView& image, int jpeg_quality,
                                    const ProgressFn& progress, const CancelToken* cancel) {
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(image, jpeg_quality, progress, cancel);
  const long long w = image.width, h = image.height;
  std::vector<std::uint8_t> out;
  out.reserve(jpeg.size() + 1024);
  std::vector<std::size_t> offsets;
  // Must be called for objects 1, 2, 3... in that order, just before each body: the
  // cross-reference table takes an offset's position in the list as its object number.
  auto begin_object = [&](int number) {
    offsets.push_back(out.size());
    Append(out, Format("%lld 0 obj\n", number));
  };
  // The binary comment marks the file as binary for transfer tools, as PDF recommends.
  Append(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  begin_object(1);
  Append(out, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  begin_object(2);
  Append(out, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  begin_object(3);
  Append(out, Format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %lld %lld]", w, h));
  Append(out, " /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n");
  begin_object(4);
  Append(out, Format("<< /Type /XObject /Subtype /Image /Width %lld /Height %lld", w, h));
  Append(out, Format(" /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"
                     " /Length %lld >>\nstream\n",
                     static_cast<long long>(jpeg.size())));
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  Append(out, "\nendstream\nendobj\n");
  // An image fills a unit square, so the matrix stretches it to the page, as in "640 0 0 480 0 0
  // cm".
  const std::string content = Format("q %lld 0 0 %lld 0 0 cm /Im0 Do Q\n", w, h);
  begin_object(5);
  Append(out, Format("<< /Length %lld >>\nstream\n", static_cast<long long>(content.size())));
  Append(out, content);
  Append(out, "endstream\nendobj\n");
  const std::size_t xref = out.size();
  Append(out, Format("xref\n0 %lld\n", static_cast<long long>(offsets.size() + 1)));
  Append(out, "0000000000 65535 f \n");
  for (std::size_t offset : offsets) {
    // Readers seek by entry number, so each entry must be exactly 20 bytes, including the space
    // before the newline.
    Append(out, Format("%010lld 00000 n \n", static_cast<long long>(offset)));
  }
  Append(out, Format("trailer\n<< /Size %lld /Root 1 0 R >>\n",
                     static_cast<long long>(offsets.size() + 1)));
  Append(out, Format("startxref\n%lld\n%%%%EOF\n", static_cast<long long>(xref)));
  return out;
}

std::vector<std::uint8_t> EncodePostScript(const ImageView& image, int jpeg_quality,
                                           bool encapsulated, const ProgressFn& progress,
                                           const CancelToken* cancel) {
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(image, jpeg_quality, progress, cancel);
  const long long w = image.width, h = image.height;
  std::vector<std::uint8_t> out;
  out.reserve(jpeg.size() * 5 / 4 + 2048);
  Append(out, encapsulated ? "%!PS-Adobe-3.0 EPSF-3.0\n" : "%!PS-Adobe-3.0\n");
  // Format turns "%%%%" into "%%", while text given straight to Append keeps its percent signs as
  // written.
  Append(out, Format("%%%%BoundingBox: 0 0 %lld %lld\n", w, h));
  Append(out, "%%LanguageLevel: 2\n");
  if (!encapsulated) Append(out, "%%Pages: 1\n");
  Append(out, "%%EndComments\n");
  if (!encapsulated) {
    Append(out, "%%Page: 1 1\n");
    Append(out, Format("<< /PageSize [%lld %lld] >> setpagedevice\n", w, h));
  }
  Append(out, "gsave\n");
  Append(out, Format("%lld %lld scale\n", w, h));
  Append(out, "/DeviceRGB setcolorspace\n");
  Append(out, Format("<< /ImageType 1 /Width %lld /Height %lld /BitsPerComponent 8\n", w, h));
  Append(out, "   /Decode [0 1 0 1 0 1]\n");
  // The negative height flips the rows: JPEG data starts at the top, while PostScript's y axis
  // points up, so y = 1 maps to row 0 and y = 0 to row h.
  Append(out, Format("   /ImageMatrix [%lld 0 0 %lld 0 %lld]\n", w, -h, h));
  Append(out, "   /DataSource currentfile /ASCII85Decode filter /DCTDecode filter\n>> image\n");
  // The data must directly follow the "image" line, since currentfile reads from that point up to
  // the "~>" mark.
  AppendAscii85(out, jpeg, cancel);
  Append(out, "grestore\n");
  // An EPS file may still end with showpage: placing programs redefine it.
  Append(out, "showpage\n");
  if (!encapsulated) Append(out, "%%Trailer\n");
  Append(out, "%%EOF\n");
  return out;
}

}  // namespace tesserine
