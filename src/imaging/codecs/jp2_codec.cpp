/*
 * Converts between JPEG 2000 data and 8-bit RGB pictures through OpenJPEG, whose C callbacks for
 * messages, reading and writing are supplied here. Decoding checks the signature and the size
 * marker first, then lets the library read the header and the samples from memory, and finally
 * turns each pixel's components into RGB on white. Encoding feeds the library one planar tile at a
 * time in row order and sends the result to a file descriptor. Both directions collect the
 * library's first error text and put it into the exceptions they throw. The library's handles are
 * held by smart pointers, and the objects its callbacks point to are declared before those handles
 * so that they outlive them.
 */
#include "imaging/codecs/jp2_codec.h"

#include <openjpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/error.h"

namespace tesserine {
namespace {

// The 12-byte signature box that opens a JP2 file; a bare code stream has none.
constexpr std::uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 'j',  'P',
                                            ' ',  ' ',  0x0D, 0x0A, 0x87, 0x0A};
// Side of the encoder's tiles in pixels. It bounds the encoder's tile buffer at 512 * 512 * 3 =
// 786,432 bytes whatever the picture's size.
constexpr std::uint32_t kTileSide = 512;

struct Messages {
  std::string error;
};

// OpenJPEG often reports a chain of errors for one failure, so later ones are dropped. Trailing
// newlines are cut because the text is placed inside a longer message.
void OnError(const char* message, void* user_data) {
  auto* messages = static_cast<Messages*>(user_data);
  if (!messages->error.empty()) return;  // the first error is the cause
  messages->error = message;
  while (!messages->error.empty() && messages->error.back() == '\n') messages->error.pop_back();
}

// Discards information and warnings, which would otherwise have nowhere to go in a library.
void OnQuiet(const char*, void*) {}

struct CodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// Called before the codec is set up, so that setup failures leave their text too. The codec keeps
// the pointer to `messages`, which must therefore live as long as the codec.
void InstallHandlers(opj_codec_t* codec, Messages* messages) {
  opj_set_info_handler(codec, OnQuiet, nullptr);
  opj_set_warning_handler(codec, OnQuiet, nullptr);
  opj_set_error_handler(codec, OnError, messages);
}

// Read cursor over the caller's bytes, which are neither copied nor owned.
struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T size, void* user_data) {
  auto* source = static_cast<MemorySource*>(user_data);
  // OpenJPEG takes (OPJ_SIZE_T)-1, not 0, as the end of the data. The test is >= because
  // SkipMemory can leave the position beyond the end.
  if (source->position >= source->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min(size, source->bytes.size() - source->position);
  std::memcpy(buffer, source->bytes.data() + source->position, n);
  source->position += n;
  return n;
}

// The target is worked out in the signed type so that a backward skip past the start shows up as
// negative and is refused. A skip beyond the end is accepted; the next ReadMemory then reports the
// end.
OPJ_OFF_T SkipMemory(OPJ_OFF_T count, void* user_data) {
  auto* source = static_cast<MemorySource*>(user_data);
  const auto target = static_cast<OPJ_OFF_T>(source->position) + count;
  if (target < 0) return -1;
  source->position = static_cast<std::size_t>(target);
  return count;
}

OPJ_BOOL SeekMemory(OPJ_OFF_T offset, void* user_data) {
  auto* source = static_cast<MemorySource*>(user_data);
  // An offset equal to the size is valid: it is the position just after the last byte.
  if (offset < 0 || static_cast<std::size_t>(offset) > source->bytes.size()) return OPJ_FALSE;
  source->position = static_cast<std::size_t>(offset);
  return OPJ_TRUE;
}

OPJ_SIZE_T WriteFd(void* buffer, OPJ_SIZE_T size, void* user_data) {
  const int fd = *static_cast<int*>(user_data);
  auto* p = static_cast<const std::uint8_t*>(buffer);
  OPJ_SIZE_T left = size;
  // write() may take fewer bytes than asked or be interrupted by a signal, so it is repeated until
  // the whole buffer is out; OpenJPEG gets either the full size or the failure value.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return static_cast<OPJ_SIZE_T>(-1);
    }
    p += n;
    left -= static_cast<OPJ_SIZE_T>(n);
  }
  return size;
}

// Returns the distance moved, which OpenJPEG expects, rather than the new position that lseek
// gives.
OPJ_OFF_T SkipFd(OPJ_OFF_T count, void* user_data) {
  const int fd = *static_cast<int*>(user_data);
  return ::lseek(fd, count, SEEK_CUR) < 0 ? -1 : count;
}

// Offsets count from the start of the file, so the output must begin at offset 0 of a seekable
// descriptor. The JP2 container needs this to go back and fill in a box length known only after
// the code stream is written.
OPJ_BOOL SeekFd(OPJ_OFF_T offset, void* user_data) {
  const int fd = *static_cast<int*>(user_data);
  return ::lseek(fd, offset, SEEK_SET) < 0 ? OPJ_FALSE : OPJ_TRUE;
}

// Maps one component's samples, of any precision and sign, to 0..255.
struct ComponentReader {
  const opj_image_comp_t* comp;
  int offset;  // added to signed samples to make them start at 0
  int shift;   // right shift for more than 8 bits
  int max;     // largest value for fewer than 8 bits, scaled up to 255

  explicit ComponentReader(const opj_image_comp_t* c) : comp(c) {
    // The precision is kept within 1 to 31 so that the shifts below stay within an int.
    const int prec = static_cast<int>(std::clamp<OPJ_UINT32>(c->prec, 1, 31));
    // A signed 8-bit sample runs from -128 to 127; adding 128 moves it to 0..255. At most one of
    // `shift` and `max` is non-zero, and both are 0 for exactly 8 bits.
    offset = c->sgnd ? (1 << (prec - 1)) : 0;
    shift = prec > 8 ? prec - 8 : 0;
    max = prec < 8 ? (1 << prec) - 1 : 0;
  }

  // Coordinates past the grid repeat its last column or row. The component must have samples and
  // non-zero sides, or `w - 1` would wrap; DecodeJp2 checks this before making any reader.
  int At(std::uint32_t cx, std::uint32_t cy) const {
    cx = std::min(cx, comp->w - 1);
    cy = std::min(cy, comp->h - 1);
    int v = comp->data[static_cast<std::size_t>(cy) * comp->w + cx] + offset;
    // For example, a 12-bit 4095 is shifted by 4 to 255, while a 4-bit 7 becomes 7 * 255 / 15 =
    // 119 and a 4-bit 15 becomes 255.
    if (shift > 0) v >>= shift;
    if (max > 0) v = v * 255 / max;
    return std::clamp(v, 0, 255);
  }
};

// Rounds to nearest by adding a half before the cast truncates: 100.6 gives 101, and values out of
// range end at 0 or 255.
std::uint8_t Clamp8(double v) {
  return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

}  // namespace

// Each byte is widened before shifting; a plain byte would be promoted to int, and a high top byte
// would be shifted into its sign bit.
std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Reads the code stream's size marker before OpenJPEG does: OpenJPEG sets up every tile while it
// reads the header, so a tiny file declaring a huge picture cut in tiny tiles would cost seconds
// and gigabytes before the picture's size could be refused. Every tile needs at least one
// tile-part (a 12-byte start-of-tile segment and a 2-byte start-of-data marker), which bounds how
// many tiles a stream of this length can hold.
void CheckSizeMarker(std::span<const std::uint8_t> bytes, const std::string& what) {
  constexpr std::uint8_t kSocSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};
  // Searching for the two markers together finds the code stream both at the start of bare data
  // and behind the boxes of a JP2 file.
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kSocSiz), std::end(kSocSiz));
  constexpr std::size_t kSizFields = 4 + 2 + 2 + 8 * 4;  // markers, Lsiz, Rsiz, eight sizes
  // With no complete marker there is nothing to check, and OpenJPEG is left to judge the data.
  if (at == bytes.end() || static_cast<std::size_t>(bytes.end() - at) < kSizFields) return;
  // Skips the two markers, Lsiz and Rsiz (4 + 2 + 2 bytes) to reach the eight sizes.
  const std::uint8_t* siz = &*at + 8;
  const std::uint32_t x1 = Big32(siz), y1 = Big32(siz + 4), x0 = Big32(siz + 8);
  const std::uint32_t y0 = Big32(siz + 12), tile_width = Big32(siz + 16);
  const std::uint32_t tile_height = Big32(siz + 20), tile_x0 = Big32(siz + 24);
  const std::uint32_t tile_y0 = Big32(siz + 28);
  if (x1 <= x0 || y1 <= y0 || tile_width == 0 || tile_height == 0 || tile_x0 > x0 || tile_y0 > y0) {
    return;  // OpenJPEG reports these with its own message
  }
  // The picture's extent is the far corner minus the origin offset, taken in 64 bits because both
  // are full 32-bit values.
  CheckImageDimensions(std::int64_t{x1} - x0, std::int64_t{y1} - y0, what.c_str());
  // Tiles are counted from the tile grid's own origin and rounded up so that partial ones count:
  // 1000 columns in 512-wide tiles give (1000 + 511) / 512 = 2.
  const std::uint64_t tiles = ((std::uint64_t{x1} - tile_x0 + tile_width - 1) / tile_width) *
                              ((std::uint64_t{y1} - tile_y0 + tile_height - 1) / tile_height);
  // A 1000 x 1000 picture in 1 x 1 tiles declares 1,000,000 tiles, which need 14,000,000 bytes, so
  // a file of a few hundred bytes is refused here.
  if (tiles * 14 > bytes.size()) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt JPEG 2000 header (" + std::to_string(tiles) + " tiles in " +
                    std::to_string(bytes.size()) + " bytes)",
                {what});
  }
}

bool LooksLikeJp2File(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kJp2Signature &&
         std::memcmp(bytes.data(), kJp2Signature, sizeof kJp2Signature) == 0;
}

bool LooksLikeJ2kCodeStream(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0x4F && bytes[2] == 0xFF &&
         bytes[3] == 0x51;
}

Image DecodeJp2(std::span<const std::uint8_t> bytes, Jp2Container expected,
                const std::string& what) {
  if (bytes.empty()) throw Error(ErrorKind::kTruncatedFile, what + ": the file is empty", {what});
  // The content must match the container the caller expects; a JP2 file passed as a code stream is
  // refused, and the reverse.
  const bool file = LooksLikeJp2File(bytes);
  const bool stream = LooksLikeJ2kCodeStream(bytes);
  if (expected == Jp2Container::kFile && !file)
    throw Error(ErrorKind::kUnknownFormat, what + ": not a JPEG 2000 file", {what});
  if (expected == Jp2Container::kCodeStream && !stream) {
    throw Error(ErrorKind::kUnknownFormat, what + ": not a JPEG 2000 code stream", {what});
  }
  // Must come before opj_read_header, which is where the cost of the declared tiles arises.
  CheckSizeMarker(bytes, what);
  Messages messages;
  CodecPtr codec(opj_create_decompress(file ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  InstallHandlers(codec.get(), &messages);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) {
    throw Error(what + ": cannot start the JPEG 2000 decoder");
  }
  // Without strict mode a truncated code stream decodes silently into a blurred picture.
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);

  MemorySource source{bytes};
  // OPJ_TRUE makes this an input stream. No free function is given for the user data, since
  // `source` lives on the stack.
  StreamPtr stream_ptr(opj_stream_create(64 * 1024, OPJ_TRUE));
  opj_stream_set_user_data(stream_ptr.get(), &source, nullptr);
  // Tells OpenJPEG how much data there is, so it can compare lengths declared in the stream with
  // what is left.
  opj_stream_set_user_data_length(stream_ptr.get(), bytes.size());
  opj_stream_set_read_function(stream_ptr.get(), ReadMemory);
  opj_stream_set_skip_function(stream_ptr.get(), SkipMemory);
  opj_stream_set_seek_function(stream_ptr.get(), SeekMemory);

  opj_image_t* raw_image = nullptr;
  const bool header_ok = opj_read_header(stream_ptr.get(), codec.get(), &raw_image);
  // Takes ownership before the result is checked, so an image made by a failing header read is
  // freed too.
  ImagePtr image(raw_image);
  if (!header_ok || !image) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt JPEG 2000 header (" + messages.error + ")", {what});
  }
  const std::int64_t width = std::int64_t{image->x1} - image->x0;
  const std::int64_t height = std::int64_t{image->y1} - image->y0;
  CheckImageDimensions(width, height, what.c_str());
  if (image->numcomps == 0)
    throw Error(ErrorKind::kCorruptFile, what + ": the JPEG 2000 picture has no components",
                {what});
  // Only the components this program shows are decoded, so extra channels cost nothing.
  const bool cmyk = image->color_space == OPJ_CLRSPC_CMYK && image->numcomps >= 4;
  const OPJ_UINT32 wanted = std::min<OPJ_UINT32>(image->numcomps, 4);
  if (image->numcomps > wanted) {
    const OPJ_UINT32 indices[4] = {0, 1, 2, 3};
    opj_set_decoded_components(codec.get(), wanted, indices, OPJ_FALSE);
  }
  if (!opj_decode(codec.get(), stream_ptr.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream_ptr.get())) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated JPEG 2000 data (" + messages.error + ")", {what});
  }
  const OPJ_UINT32 count = std::min(image->numcomps, wanted);
  for (OPJ_UINT32 c = 0; c < count; ++c) {
    const auto& comp = image->comps[c];
    // The pixel loop divides by dx and dy, and ComponentReader relies on samples and non-zero
    // sides.
    if (!comp.data || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0) {
      throw Error(ErrorKind::kCorruptFile,
                  what + ": corrupt JPEG 2000 data (a component has no samples)", {what});
    }
  }

  std::vector<ComponentReader> readers;
  for (OPJ_UINT32 c = 0; c < count; ++c) readers.emplace_back(&image->comps[c]);
  const bool colour = count >= 3;
  // Subsampled second components are taken as chroma even when the file does not declare YCbCr, as
  // RGB is not normally stored that way.
  const bool ycc = colour && (image->color_space == OPJ_CLRSPC_SYCC || image->comps[1].dx > 1 ||
                              image->comps[1].dy > 1);
  // Two components are grey and alpha; four are RGB and alpha unless the file declares CMYK.
  const bool alpha = (count == 2) || (count == 4 && !cmyk);

  Image out(static_cast<int>(width), static_cast<int>(height));
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.Row(static_cast<int>(y));
    for (std::int64_t x = 0; x < width; ++x, row += 3) {
      int v[4];
      for (OPJ_UINT32 c = 0; c < count; ++c) {
        const auto& comp = image->comps[c];
        // Component grids may be subsampled and offset from the reference grid.
        const auto cx = static_cast<std::uint32_t>((image->x0 + x) / comp.dx - comp.x0);
        const auto cy = static_cast<std::uint32_t>((image->y0 + y) / comp.dy - comp.y0);
        v[c] = readers[c].At(cx, cy);
      }
      int r, g, b;
      if (!colour) {
        r = g = b = v[0];
      } else if (cmyk) {
        // Samples are amounts of ink, so each is inverted and then scaled by the light the black
        // leaves: with no cyan and black at 55, red is 255 * 200 / 255 = 200.
        const int k = 255 - v[3];
        r = (255 - v[0]) * k / 255, g = (255 - v[1]) * k / 255, b = (255 - v[2]) * k / 255;
      } else if (ycc) {
        // Chroma is centred on 128, so a pixel with both at 128 stays grey at its luma value.
        const double cb = v[1] - 128.0, cr = v[2] - 128.0;
        r = Clamp8(v[0] + 1.402 * cr);
        g = Clamp8(v[0] - 0.344136 * cb - 0.714136 * cr);
        b = Clamp8(v[0] + 1.772 * cb);
      } else {
        r = v[0], g = v[1], b = v[2];
      }
      if (alpha) {
        // Alpha is the last component. Adding 127 rounds the division: a value of 100 at alpha 128
        // gives (12800 + 32385 + 127) / 255 = 177.
        const int a = v[count - 1];
        r = (r * a + 255 * (255 - a) + 127) / 255;
        g = (g * a + 255 * (255 - a) + 127) / 255;
        b = (b * a + 255 * (255 - a) + 127) / 255;
      }
      row[0] = static_cast<std::uint8_t>(r);
      row[1] = static_cast<std::uint8_t>(g);
      row[2] = static_cast<std::uint8_t>(b);
    }
  }
  return out;
}

// The descriptor stays the caller's and is not closed here. A failure or a stop leaves a partly
// written stream behind, which the caller has to discard.
void EncodeJp2(const ImageView& image, Jp2Container container, int fd, const ProgressFn& progress,
               const CancelToken* cancel) {
  const auto width = static_cast<OPJ_UINT32>(image.width);
  const auto height = static_cast<OPJ_UINT32>(image.height);
  opj_image_cmptparm_t component_parameters[3];
  // Clears the fields not set below, such as the component offsets.
  std::memset(component_parameters, 0, sizeof component_parameters);
  for (auto& p : component_parameters) {
    p.dx = p.dy = 1;
    p.w = width;
    p.h = height;
    p.prec = 8;
    p.sgnd = 0;
  }
  // The tile variant allocates no sample planes for the whole picture; the pixels come later
  // through opj_write_tile. It also leaves the picture's extent unset, hence the corners below.
  ImagePtr opj_image(opj_image_tile_create(3, component_parameters, OPJ_CLRSPC_SRGB));
  if (!opj_image) throw Error("JPEG 2000 encoding failed: out of memory");
  opj_image->x0 = opj_image->y0 = 0;
  opj_image->x1 = width;
  opj_image->y1 = height;

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = 0;  // lossless
  parameters.cp_disto_alloc = 1;
  parameters.irreversible = 0;
  // Turns on the transform across the three colour components, which requires them to have equal
  // size and precision, as set above.
  parameters.tcp_mct = 1;
  parameters.tile_size_on = OPJ_TRUE;
  parameters.cp_tx0 = parameters.cp_ty0 = 0;
  parameters.cp_tdx = static_cast<int>(kTileSide);
  parameters.cp_tdy = static_cast<int>(kTileSide);
  // Each resolution level halves the picture; the encoder refuses more levels than the
  // smallest side can be halved.
  const OPJ_UINT32 smallest = std::min({width, height, kTileSide});
  // Counts the full-size level as one and stops at six. A smallest side of 5 gives 3 levels (5, 2,
  // 1), a side of 1 gives 1, and 512 reaches the limit of 6.
  int levels = 1;
  while (levels < 6 && (smallest >> levels) > 0) ++levels;
  parameters.numresolution = levels;

  Messages messages;
  CodecPtr codec(
      opj_create_compress(container == Jp2Container::kFile ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  InstallHandlers(codec.get(), &messages);
  if (!opj_setup_encoder(codec.get(), &parameters, opj_image.get())) {
    throw Error("JPEG 2000 encoding failed: " + messages.error);
  }
  int descriptor = fd;
  // An output stream with a 1 MiB buffer, so WriteFd is called for large blocks rather than for
  // each small piece.
  StreamPtr stream(opj_stream_create(1 << 20, OPJ_FALSE));
  opj_stream_set_user_data(stream.get(), &descriptor, nullptr);
  opj_stream_set_write_function(stream.get(), WriteFd);
  opj_stream_set_skip_function(stream.get(), SkipFd);
  opj_stream_set_seek_function(stream.get(), SeekFd);
  if (!opj_start_compress(codec.get(), opj_image.get(), stream.get())) {
    throw Error("JPEG 2000 encoding failed: " + messages.error);
  }
  // Rounded up to include partial edge tiles: a width of 1300 gives 3 columns, the last 1300 -
  // 1024 = 276 pixels wide.
  const OPJ_UINT32 across = (width + kTileSide - 1) / kTileSide;
  const OPJ_UINT32 down = (height + kTileSide - 1) / kTileSide;
  std::vector<OPJ_BYTE> planes;
  ProgressReporter reporter(progress);
  for (OPJ_UINT32 ty = 0; ty < down; ++ty) {
    for (OPJ_UINT32 tx = 0; tx < across; ++tx) {
      if (cancel != nullptr) cancel->ThrowIfCancelled();
      const OPJ_UINT32 left = tx * kTileSide, top = ty * kTileSide;
      const OPJ_UINT32 tw = std::min(kTileSide, width - left);
      const OPJ_UINT32 th = std::min(kTileSide, height - top);
      const std::size_t plane = static_cast<std::size_t>(tw) * th;
      // OpenJPEG wants all red samples of the tile, then all green, then all blue, without row
      // padding. Edge tiles are smaller, so the size is set anew for each one and must match the
      // tile exactly.
      planes.resize(plane * 3);
      for (OPJ_UINT32 y = 0; y < th; ++y) {
        const std::uint8_t* in = image.Row(static_cast<int>(top + y)) + left * 3;
        OPJ_BYTE* r = planes.data() + static_cast<std::size_t>(y) * tw;
        OPJ_BYTE* g = r + plane;
        OPJ_BYTE* b = g + plane;
        for (OPJ_UINT32 x = 0; x < tw; ++x, in += 3) r[x] = in[0], g[x] = in[1], b[x] = in[2];
      }
      // Tiles are numbered row by row from 0, in the order of these loops.
      if (!opj_write_tile(codec.get(), ty * across + tx, planes.data(),
                          static_cast<OPJ_UINT32>(planes.size()), stream.get())) {
        throw Error("JPEG 2000 encoding failed: " + messages.error);
      }
      reporter.Report(ty * across + tx + 1, std::int64_t{across} * down);
    }
  }
  // Finishes the code stream and flushes what is still buffered, so the output is complete only
  // once this succeeds.
  if (!opj_end_compress(codec.get(), stream.get())) {
    throw Error("JPEG 2000 encoding failed: " + messages.error);
  }
}

}  // namespace tesserine
