/*
 * Turns WebP bytes into an RGB picture and a picture into WebP bytes, all in memory. Decoding
 * reads the canvas size and flags from the container, checks them, then takes the first frame of
 * an animation or the single still image. Encoding hands the result back through a growing memory
 * writer, while a hook carries progress out and cancellation in. Metadata is added afterwards to
 * finished WebP bytes, and failure there gives an empty result instead of an exception.
 */
#include "imaging/codecs/webp_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>

#include "imaging/codecs/alpha_blend.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

constexpr int kMaxWebpSide = 16383;

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

[[noreturn]] void Corrupt(const std::string& what, const std::string& why) {
  throw Error(ErrorKind::kCorruptFile, what + ": corrupt or truncated WebP data (" + why + ")",
              {what});
}

// The animation decoder hands over the whole canvas, not just the frame's own rectangle, so rows
// are always width * 4 bytes apart. The pixels belong to the decoder and must be composited before
// it is destroyed.
Image FirstFrame(const WebPData& data, int width, int height, const std::string& what) {
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 1;
  const std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) Corrupt(what, "animation");
  std::uint8_t* rgba = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &timestamp) || rgba == nullptr) {
    Corrupt(what, "first frame");
  }
  Image image(width, height);
  CompositeOnWhite(rgba, std::ptrdiff_t{width} * 4, image);
  return image;
}

Image Still(std::span<const std::uint8_t> bytes, int width, int height, bool alpha,
            const std::string& what) {
  Image image(width, height);
  // Opaque pictures are decoded straight into the image's own rows, which saves the RGBA buffer
  // needed below.
  if (!alpha) {
    if (WebPDecodeRGBInto(bytes.data(), bytes.size(), image.Data(), image.ByteSize(),
                          static_cast<int>(image.Stride())) == nullptr) {
      Corrupt(what, "image data");
    }
    return image;
  }
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::unique_ptr<std::uint8_t[]> rgba(new std::uint8_t[stride * height]);
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.get(), stride * height,
                         static_cast<int>(stride)) == nullptr) {
    Corrupt(what, "image data");
  }
  CompositeOnWhite(rgba.get(), static_cast<std::ptrdiff_t>(stride), image);
  return image;
}

}  // namespace

// Bytes 4 to 7, between the two tags, hold the RIFF size and are not compared.
bool LooksLikeWebp(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

Image DecodeWebp(std::span<const std::uint8_t> bytes, const std::string& what) {
  if (!LooksLikeWebp(bytes)) {
    throw Error(ErrorKind::kUnknownFormat, what + ": not a WebP file", {what});
  }
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) Corrupt(what, "container");
  const int width = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  const int height = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  // Both checks work on the header's claims and must come before any pixel buffer is allocated.
  // The 7 is 3 bytes of RGB plus 4 of RGBA for each pixel.
  CheckImageDimensions(width, height, what.c_str());
  // The picture, and a full RGBA canvas for transparency or an animation.
  CheckDecodeMemory(width, height, 7, what);

  Image image;
  if (flags & ANIMATION_FLAG) {
    image = FirstFrame(data, width, height, what);
  } else {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
      Corrupt(what, "header");
    }
    // Buffers are sized from the canvas, but the decoder writes at the bitstream's size: a smaller
    // bitstream would leave part of the picture unfilled.
    if (features.width != width || features.height != height) Corrupt(what, "size");
    image = Still(bytes, width, height, features.has_alpha != 0, what);
  }
  return image;
}

std::vector<std::uint8_t> EncodeWebp(const ImageView& image, int quality,
                                     const ProgressFn& progress, const CancelToken* cancel) {
  if (image.width > kMaxWebpSide || image.height > kMaxWebpSide) {
    throw Error("WebP holds at most 16383 pixels a side, the picture is " +
                std::to_string(image.width) + " x " + std::to_string(image.height));
  }
  // The settings of libwebp's one-call encoders (whose lossless one takes 70 as its effort),
  // with the encoder's progress hook, which stops it when it returns 0.
  const bool lossless = quality >= 100;
  // Quality 99 is still lossy; from 100 up the lossless mode is used and the number itself no
  // longer matters.
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT,
                        lossless ? 70.f : static_cast<float>(quality)) ||
      !WebPPictureInit(&picture)) {
    throw Error("WebP encoding failed: the library does not match its headers");
  }
  config.lossless = lossless ? 1 : 0;
  // Must be set before the import, which stores either ARGB or YUV according to it. Going through
  // YUV would already lose colour detail, whatever the config says.
  picture.use_argb = lossless ? 1 : 0;
  picture.width = image.width;
  picture.height = image.height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  struct Hook {
    const ProgressFn& progress;
    const CancelToken* cancel;
  } hook{progress, cancel};
  picture.user_data = &hook;
  // The library takes a plain function pointer, so the lambda captures nothing and finds its state
  // through user_data. That state may live on the stack because WebPEncode returns only when the
  // work is over.
  picture.progress_hook = [](int percent, const WebPPicture* p) {
    const auto* h = static_cast<const Hook*>(p->user_data);
    if (h->progress) h->progress(percent);
    return h->cancel != nullptr && h->cancel->IsCancelled() ? 0 : 1;
  };
  const bool imported =
      WebPPictureImportRGB(&picture, image.data, static_cast<int>(image.stride)) != 0;
  const bool encoded = imported && WebPEncode(&config, &picture) != 0;
  const WebPEncodingError error = picture.error_code;
  WebPPictureFree(&picture);
  // Freeing the picture does not free the writer's memory, so it gets an owner here, before the
  // throws below. The returned vector is a copy.
  const std::unique_ptr<std::uint8_t, decltype(&WebPFree)> owned(writer.mem, WebPFree);
  // Comes before the test of `encoded`: a cancelled run also makes WebPEncode fail, and would
  // otherwise be reported as an encoding error.
  if (cancel != nullptr) cancel->ThrowIfCancelled();
  if (!encoded) {
    if (error == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    throw Error("WebP encoding failed (error " + std::to_string(static_cast<int>(error)) + ")");
  }
  return {writer.mem, writer.mem + writer.size};
}

std::vector<std::uint8_t> AddWebpMetadata(std::span<const std::uint8_t> webp,
                                          std::span<const std::uint8_t> exif,
                                          const std::string& xmp,
                                          std::span<const std::uint8_t> icc) {
  const WebPData input{webp.data(), webp.size()};
  const std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxCreate(&input, 1),
                                                               WebPMuxDelete);
  if (!mux) return {};
  // An empty block counts as success and leaves any chunk of that name in the file as it was;
  // otherwise the old chunk is replaced. The mux copies the data.
  auto set = [&](const char* fourcc, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return true;
    const WebPData chunk{data, size};
    return WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
  };
  if (!set("EXIF", exif.data(), exif.size()) ||
      !set("XMP ", reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()) ||
      !set("ICCP", icc.data(), icc.size())) {
    return {};
  }
  WebPData output{nullptr, 0};
  if (WebPMuxAssemble(mux.get(), &output) != WEBP_MUX_OK) return {};
  // The assembled bytes are allocated by the library, so they are copied out and then released
  // with WebPDataClear.
  std::vector<std::uint8_t> result(output.bytes, output.bytes + output.size);
  WebPDataClear(&output);
  return result;
}

}  // namespace tesserine
