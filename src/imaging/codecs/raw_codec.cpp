#include "imaging/codecs/raw_codec.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/codecs/codec_modules.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

// Raw decoders allocate their sensor buffers from the header's claims; this caps what a lying
// header can make LibRaw reserve (the largest sensors sold need well under 1 GB).
constexpr unsigned kMaxRawMemoryMb = 1024;

// LibRaw prints "<file>: Unexpected end of file" on standard error by default; the reason is
// kept here instead and told in our own message.
struct RawMessages {
  std::string reason;
};

void OnDataError(void* data, const char*, const int offset) {
  auto* messages = static_cast<RawMessages*>(data);
  if (!messages->reason.empty()) return;
  messages->reason =
      offset < 0 ? "unexpected end of file" : "damaged data at byte " + std::to_string(offset);
}

void OnMemoryError(void* data, const char*, const char* where) {
  auto* messages = static_cast<RawMessages*>(data);
  if (messages->reason.empty()) messages->reason = std::string("out of memory in ") + where;
}

struct ProcessedDeleter {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

}  // namespace

namespace loaded {

Image DecodeCameraRaw(std::span<const std::uint8_t> bytes, const std::string& what) {
  if (bytes.empty()) throw Error(ErrorKind::kTruncatedFile, what + ": the file is empty", {what});
  // LibRaw's state is several hundred kilobytes: too large for the stack.
  auto raw = std::make_unique<LibRaw>(0);
  RawMessages messages;
  raw->set_dataerror_handler(OnDataError, &messages);
  raw->set_memerror_handler(OnMemoryError, &messages);
  raw->imgdata.params.max_raw_memory_mb = kMaxRawMemoryMb;
  raw->imgdata.params.output_bps = 8;
  raw->imgdata.params.use_camera_wb = 1;
  // LibRaw only reads from the buffer, but its interface is not const-qualified.
  int rc = raw->open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
  if (rc == LIBRAW_FILE_UNSUPPORTED)
    throw Error(ErrorKind::kUnknownFormat, what + ": not a camera raw file", {what});
  if (rc != LIBRAW_SUCCESS) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt camera raw file (" + libraw_strerror(rc) + ")", {what});
  }
  const auto& sizes = raw->imgdata.sizes;
  CheckImageDimensions(sizes.raw_width, sizes.raw_height, what.c_str());
  CheckImageDimensions(sizes.width, sizes.height, what.c_str());
  rc = raw->unpack();
  if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
  if (rc == LIBRAW_UNSUFFICIENT_MEMORY || rc == LIBRAW_MEMPOOL_OVERFLOW) {
    throw Error(ErrorKind::kOutOfMemory, what + ": not enough memory to develop the picture",
                {what});
  }
  if (rc != LIBRAW_SUCCESS) {
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated camera raw data (" +
                    (messages.reason.empty() ? std::string(libraw_strerror(rc)) : messages.reason) +
                    ")",
                {what});
  }
  int error = LIBRAW_SUCCESS;
  std::unique_ptr<libraw_processed_image_t, ProcessedDeleter> processed(
      raw->dcraw_make_mem_image(&error));
  if (!processed || error != LIBRAW_SUCCESS) {
    throw Error(what + ": cannot develop the camera raw picture (" + libraw_strerror(error) + ")");
  }
  if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 ||
      (processed->colors != 1 && processed->colors != 3)) {
    throw Error(what + ": unsupported camera raw picture layout");
  }
  Image image(processed->width, processed->height);
  const int colors = processed->colors;
  const std::uint8_t* in = processed->data;
  for (int y = 0; y < image.Height(); ++y) {
    std::uint8_t* out = image.Row(y);
    if (colors == 3) {
      std::memcpy(out, in, static_cast<std::size_t>(image.Stride()));
      in += image.Stride();
    } else {
      for (int x = 0; x < image.Width(); ++x, out += 3) out[0] = out[1] = out[2] = *in++;
    }
  }
  return image;
}

}  // namespace loaded
}  // namespace tesserine

extern "C" [[gnu::visibility("default")]] const tesserine::ModuleHeader* tesserine_module() {
  static const tesserine::RawModule table{{tesserine::kModuleInterface, "raw"},
                                          tesserine::loaded::DecodeCameraRaw};
  return &table;
}
