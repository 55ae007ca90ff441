/*
 * Decodes JPEG XL to 8-bit RGB, reads EXIF and XMP out of containers and encodes pictures with
 * such metadata, all through libjxl. The three functions in `loaded` are reached through the table
 * at the end. Each drives one libjxl object as a state machine: options first, then input, then
 * closing the input, then a loop that acts on the status of each call. Decoding pixels and
 * encoding share RunOnPool, but only the encoder gives it a RunnerHost, so only encoding reports
 * progress and can be cancelled. Bad pixel data throws, while damaged metadata merely ends the
 * reading.
 */
#include "imaging/codecs/jxl_codec.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "imaging/codecs/alpha_blend.h"
#include "imaging/codecs/codec_modules.h"
#include "imaging/codecs/colour_profile.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

struct DecoderDeleter {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderDeleter {
  void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};
// What an encoder's runner reports to and is stopped by.
struct RunnerHost {
  // A reference, so the ProgressFn given to EncodeJxl must outlive the encoder's work.
  const ProgressFn& progress;
  const CancelToken* cancel;
  std::thread::id caller;
};

// libjxl's parallel work on the program's pool: each worker takes the values in turn and is
// libjxl's thread of its number, so no thread is started per picture. The runner's own argument
// is a RunnerHost or null. Each parallel step is reported (with no measure of the work done: 0)
// when it starts on the caller's thread, so the host can let events run; once the token is
// cancelled the runner takes no more values and fails, and libjxl fails the call that asked for
// the work.
JxlParallelRetCode RunOnPool(void* runner, void* opaque, JxlParallelRunInit init,
                             JxlParallelRunFunction run, std::uint32_t start, std::uint32_t end) {
  const auto* host = static_cast<const RunnerHost*>(runner);
  if (host != nullptr && host->progress && std::this_thread::get_id() == host->caller) {
    host->progress(0);
  }
  // With no host, as in decoding, this is always false and the whole range runs.
  const auto stopped = [host] {
    return host != nullptr && host->cancel != nullptr && host->cancel->IsCancelled();
  };
  if (stopped()) return JXL_PARALLEL_RET_RUNNER_ERROR;
  // No more workers than values: 3 values use at most 3. An empty range still gets one worker,
  // whose loop ends at once.
  const int workers = std::clamp(static_cast<int>(end - start), 1, WorkerCount());
  // libjxl prepares its per-thread state here, so this comes before any `run` and is told the same
  // count that bounds the worker numbers passed later.
  if (init(opaque, static_cast<std::size_t>(workers)) != 0) return JXL_PARALLEL_RET_RUNNER_ERROR;
  // Each value is handed out once, whichever worker is free. With values 0 to 2 and two workers,
  // the draws of 3 and 4 end the two loops.
  std::atomic<std::uint32_t> next{start};
  ParallelForDynamic(workers, [&](int worker) {
    for (std::uint32_t value = next++; value < end && !stopped(); value = next++) {
      run(opaque, value, static_cast<std::size_t>(worker));
    }
  });
  // Asked again because a cancellation during the loop may have left values undone, and libjxl
  // must not take the step for complete.
  return stopped() ? JXL_PARALLEL_RET_RUNNER_ERROR : 0;
}

[[noreturn]] void Corrupt(const std::string& what, const std::string& why) {
  throw Error(ErrorKind::kCorruptFile, what + ": corrupt or truncated JPEG XL data (" + why + ")",
              {what});
}

// The distance of the butteraugli scale that the usual JPEG XL tools give a JPEG-style quality.
float DistanceForQuality(int quality) {
  // Quality 90 gives 0.1 + 10 * 0.09 = 1.0 and quality 30 gives 6.4. Below that the distance grows
  // exponentially: quality 20 gives 6.4 + 2.5^2 / 6.25 = 7.4.
  if (quality >= 30) return 0.1f + static_cast<float>(100 - quality) * 0.09f;
  return 6.4f + std::pow(2.5f, static_cast<float>(30 - quality) / 5.0f) / 6.25f;
}

}  // namespace

namespace loaded {

// The program has checked the file's signature before loading the module.
Image DecodeJxl(std::span<const std::uint8_t> bytes, const std::string& what) {
  const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
  if (!decoder) throw std::bad_alloc();
  JxlDecoder* dec = decoder.get();
  // Each event subscribed to makes JxlDecoderProcessInput return once it is reached, which is what
  // the loop below waits for. The decoder reads straight from `bytes`, so they must stay in place
  // until it is done.
  if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                         JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetParallelRunner(dec, RunOnPool, nullptr) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
    Corrupt(what, "decoder set-up");
  }
  // The whole file has been handed over, so a later request for more input can only mean that it
  // was cut short.
  JxlDecoderCloseInput(dec);

  JxlBasicInfo info{};
  // Three channels until the header shows alpha. The final 0 asks for rows without padding, which
  // the size check and the copy below rely on.
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  int width = 0, height = 0;
  std::vector<std::uint8_t> icc;
  std::unique_ptr<std::uint8_t[]> pixels;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    if (status == JXL_DEC_ERROR) Corrupt(what, "image data");
    if (status == JXL_DEC_NEED_MORE_INPUT) {
      throw Error(ErrorKind::kTruncatedFile, what + ": the JPEG XL file is truncated", {what});
    }
    if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) Corrupt(what, "header");
      // The size is given before orientation; the pixels come out turned.
      const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
      // Orientations from transpose on swap the sides: 4000 x 3000 turned by 90 degrees becomes
      // 3000 x 4000. The cap keeps a huge 32-bit side from turning negative as an int before the
      // check below sees it.
      width = static_cast<int>(std::min<std::uint32_t>(turned ? info.ysize : info.xsize, 1u << 30));
      height =
          static_cast<int>(std::min<std::uint32_t>(turned ? info.xsize : info.ysize, 1u << 30));
      // Both checks come before the pixel buffer is allocated, so a header alone cannot claim the
      // memory.
      CheckImageDimensions(width, height, what.c_str());
      // The decoder works in 32-bit floats on three or four channels.
      CheckDecodeMemory(width, height, 24, what);
      format.num_channels = info.alpha_bits > 0 ? 4 : 3;
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding encoding;
      // This succeeds only for colours that libjxl can describe by its enumerated values; anything
      // else, or any space but sRGB, goes on to the ICC profile.
      if (JxlDecoderGetColorAsEncodedProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA,
                                             &encoding) == JXL_DEC_SUCCESS &&
          encoding.color_space == JXL_COLOR_SPACE_RGB &&
          encoding.white_point == JXL_WHITE_POINT_D65 && encoding.primaries == JXL_PRIMARIES_SRGB &&
          encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB) {
        continue;  // already sRGB: nothing to convert
      }
      std::size_t size = 0;
      // A profile that is absent, empty or 64 MiB and more is passed over without failing the
      // decode; `icc` then stays empty.
      if (JxlDecoderGetICCProfileSize(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
              JXL_DEC_SUCCESS &&
          size > 0 && size < (std::size_t{64} << 20)) {
        icc.resize(size);
        if (JxlDecoderGetColorAsICCProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                           size) != JXL_DEC_SUCCESS) {
          // The resize above filled the vector, so it is emptied lest unread bytes pass for a
          // profile.
          icc.clear();
        }
      }
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      std::size_t size = 0;
      // Ties the decoder's idea of the size to the sides checked above: 100 x 50 with alpha must
      // be 20000 bytes.
      if (JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS ||
          size != static_cast<std::size_t>(width) * height * format.num_channels) {
        Corrupt(what, "output size");
      }
      // Plain new[] leaves the bytes unset, sparing the zeroing that make_unique would do before
      // the decoder overwrites them.
      pixels.reset(new std::uint8_t[size]);
      if (JxlDecoderSetImageOutBuffer(dec, &format, pixels.get(), size) != JXL_DEC_SUCCESS) {
        Corrupt(what, "output buffer");
      }
    } else if (status == JXL_DEC_FULL_IMAGE) {
      break;  // the first frame is the picture
    } else if (status == JXL_DEC_SUCCESS) {
      Corrupt(what, "no frame");
    }
  }
  if (!pixels) Corrupt(what, "no frame");
  Image image(width, height);
  if (format.num_channels == 4) {
    // Blending comes before the colour conversion, so it works on the values in the file's own
    // colour space and the conversion sees three channels.
    CompositeOnWhite(pixels.get(), std::ptrdiff_t{width} * 4, image);
  } else {
    std::memcpy(image.Data(), pixels.get(), image.ByteSize());
  }
  ConvertProfileToSrgb(image, icc, what);
  return image;
}

KeptMetadata ReadJxlMetadata(std::span<const std::uint8_t> bytes) {
  KeptMetadata blocks;
  // The container signature is 12 bytes long; the minimum keeps the check inside a shorter input.
  if (JxlSignatureCheck(bytes.data(), std::min<std::size_t>(bytes.size(), 12)) !=
      JXL_SIG_CONTAINER) {
    return blocks;
  }
  const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
  if (!decoder) throw std::bad_alloc();
  JxlDecoder* dec = decoder.get();
  // Decompressing lets Brotli-compressed boxes arrive as plain content, and asking for the
  // decompressed type below gives the name of the box inside. A refusal here returns empty
  // metadata rather than an error.
  if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
      JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
    return blocks;
  }
  JxlDecoderCloseInput(dec);
  // The box being read ("Exif" or "xml "), its contents so far and how much of them is filled.
  std::string reading;
  std::vector<std::uint8_t> box;
  std::size_t filled = 0;
  // Ends the box being read, if any. Releasing the buffer returns the count of unused bytes at its
  // end, so the difference is the length of the content. Of several boxes of one kind, the first
  // that yields content is kept.
  const auto finish_box = [&] {
    if (reading.empty()) return;
    filled = box.size() - JxlDecoderReleaseBoxBuffer(dec);
    if (reading == "Exif" && blocks.exif.empty() && filled > 4) {
      // The box starts with the offset of its TIFF header from the end of that number.
      const std::size_t offset = (std::size_t{box[0]} << 24) | (std::size_t{box[1]} << 16) |
                                 (std::size_t{box[2]} << 8) | box[3];
      // An offset of 6 in a box of 100 bytes passes (6 < 96) and keeps bytes 10 to 99; an offset
      // at or past the end keeps nothing.
      if (offset < filled - 4) blocks.exif.assign(box.begin() + 4 + offset, box.begin() + filled);
    } else if (reading == "xml " && blocks.xmp.empty()) {
      blocks.xmp.assign(box.begin(), box.begin() + filled);
    }
    reading.clear();
  };
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    if (status == JXL_DEC_BOX) {
      // The start of another box is the sign that the previous one is complete.
      finish_box();
      JxlBoxType type;
      if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
      const std::string name(type, sizeof type);
      // Without a buffer set, the decoder skips the box's content.
      if (name != "Exif" && name != "xml ") continue;
      reading = name;
      box.assign(std::size_t{1} << 16, 0);
      filled = 0;
      if (JxlDecoderSetBoxBuffer(dec, box.data(), box.size()) != JXL_DEC_SUCCESS) break;
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && !reading.empty()) {
      // The buffer is released before the resize, which may move the vector's memory. The unused
      // bytes lie at the end of `box`, so this is the total filled over all rounds, not just the
      // last.
      filled = box.size() - JxlDecoderReleaseBoxBuffer(dec);
      // No photo's metadata comes near this; a box declaring more is skipped, not allocated.
      if (box.size() >= (std::size_t{16} << 20)) {
        // With the name cleared, finish_box ignores the partial content.
        reading.clear();
        continue;
      }
      // From 64 KiB the size doubles up to 16 MiB; the next stretch is written after the bytes
      // already filled.
      box.resize(box.size() * 2);
      if (JxlDecoderSetBoxBuffer(dec, box.data() + filled, box.size() - filled) !=
          JXL_DEC_SUCCESS) {
        break;
      }
    } else if (status == JXL_DEC_SUCCESS) {
      // No further box event follows the last box, so it is finished here.
      finish_box();
      break;
    } else {
      break;  // damaged or cut short: what was read whole is kept
    }
  }
  return blocks;
}

std::vector<std::uint8_t> EncodeJxl(const ImageView& image, int quality,
                                    const KeptMetadata& metadata, const ProgressFn& progress,
                                    const CancelToken* cancel) {
  // Declared before the encoder, which keeps a pointer to it, so that it is destroyed after it.
  RunnerHost host{progress, cancel, std::this_thread::get_id()};
  const std::unique_ptr<JxlEncoder, EncoderDeleter> encoder(JxlEncoderCreate(nullptr));
  if (!encoder) throw std::bad_alloc();
  JxlEncoder* enc = encoder.get();
  const bool lossless = quality >= 100;
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<std::uint32_t>(image.width);
  info.ysize = static_cast<std::uint32_t>(image.height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  // Lossless coding needs the original colour values; lossy coding lets libjxl convert them to its
  // own XYB space.
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  const bool boxes = !metadata.exif.empty() || !metadata.xmp.empty();
  // The order matters to libjxl: container and boxes are chosen before any box is added, and the
  // basic info is set before the colour encoding.
  if (JxlEncoderSetParallelRunner(enc, RunOnPool, &host) != JXL_ENC_SUCCESS ||
      (boxes && (JxlEncoderUseContainer(enc, JXL_TRUE) != JXL_ENC_SUCCESS ||
                 JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS)) ||
      JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS ||
      JxlEncoderSetColorEncoding(enc, &srgb) != JXL_ENC_SUCCESS) {
    throw Error("JPEG XL encoding failed: the encoder refused the picture's description");
  }
  if (!metadata.exif.empty()) {
    // A zero offset: the TIFF header follows at once.
    std::vector<std::uint8_t> exif(4, 0);
    exif.insert(exif.end(), metadata.exif.begin(), metadata.exif.end());
    if (JxlEncoderAddBox(enc, "Exif", exif.data(), exif.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
      throw Error("JPEG XL encoding failed: the encoder refused the EXIF metadata");
    }
  }
  if (!metadata.xmp.empty() &&
      JxlEncoderAddBox(enc, "xml ", reinterpret_cast<const std::uint8_t*>(metadata.xmp.data()),
                       metadata.xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS) {
    throw Error("JPEG XL encoding failed: the encoder refused the XMP metadata");
  }
  // The settings belong to the encoder and are freed with it.
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  if (lossless) {
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  } else {
    JxlEncoderSetFrameDistance(settings, DistanceForQuality(std::clamp(quality, 1, 99)));
  }
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  std::vector<std::uint8_t> packed;
  const std::uint8_t* data = image.data;
  // The pixel format below describes rows without padding. At width 100 a stride of 300 is passed
  // on as it is, while 304 needs the packed copy.
  if (image.stride != static_cast<std::ptrdiff_t>(row)) {
    packed.resize(row * image.height);
    for (int y = 0; y < image.height; ++y) std::memcpy(packed.data() + row * y, image.Row(y), row);
    data = packed.data();
  }
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, data, row * image.height) != JXL_ENC_SUCCESS) {
    // A cancelled runner makes libjxl report an ordinary failure, so the token is asked first and
    // the caller gets Cancelled instead of an encoding error.
    if (cancel != nullptr) cancel->ThrowIfCancelled();
    throw Error("JPEG XL encoding failed: the encoder refused the pixels");
  }
  // Nothing can be added after this; the encoder needs it to know that the frame is the last and
  // to finish the file.
  JxlEncoderCloseInput(enc);
  // A first guess of an eighth of the raw size: 4000 x 3000 pixels start with 4.5 million bytes.
  // Small pictures get 64 KiB.
  std::vector<std::uint8_t> out(std::max<std::size_t>(65536, row * image.height / 8));
  std::size_t used = 0;
  for (;;) {
    // Worked out anew each round, since growing `out` may move it; `used` carries the position
    // across.
    std::uint8_t* next = out.data() + used;
    std::size_t available = out.size() - used;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &available);
    used = static_cast<std::size_t>(next - out.data());
    if (cancel != nullptr) cancel->ThrowIfCancelled();
    if (status == JXL_ENC_SUCCESS) break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) throw Error("JPEG XL encoding failed");
    // Only a full buffer leads here; the bytes written so far are kept.
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

}  // namespace loaded
}  // namespace tesserine

// C linkage gives the function a plain name to look up in the loaded module. The table is static,
// so the pointer stays valid while the module is loaded.
extern "C" [[gnu::visibility("default")]] const tesserine::ModuleHeader* tesserine_module() {
  static const tesserine::JxlModule table{{tesserine::kModuleInterface, "jxl"},
                                          tesserine::loaded::DecodeJxl,
                                          tesserine::loaded::ReadJxlMetadata,
                                          tesserine::loaded::EncodeJxl};
  return &table;
}
