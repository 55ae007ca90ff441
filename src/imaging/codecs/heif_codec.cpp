/*
 * Reads HEIC and AVIF pictures and their EXIF and XMP blocks through libheif, encodes pictures
 * with HEVC or AV1, and hands these functions out as a table. Decoding takes the primary image to
 * interleaved RGB, puts transparency on white, then applies the embedded ICC profile. A save with
 * a cancel token is encoded in a forked child and any other in the calling process; both go
 * through EncodeHere, which writes to the caller's AtomicFile and leaves the commit to the caller.
 * A child's failure comes back over a pipe as bytes built by Serialise, which ThrowSerialised
 * turns into an exception again.
 */
#include "imaging/codecs/heif_codec.h"

#include <fcntl.h>
#include <libheif/heif.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/alpha_blend.h"
#include "imaging/codecs/codec_modules.h"
#include "imaging/codecs/colour_profile.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

// The deleters let unique_ptr own libheif's objects, so an exception from Check or CheckWrite part
// way releases whatever was already obtained.
struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;

// Turns a failed libheif call of the decoder into an Error, with `step` telling which call it was.
// Lack of memory is kept apart so that a sound file is not reported as corrupt.
void Check(const heif_error& error, const std::string& what, const char* step) {
  if (error.code == heif_error_Ok) return;
  if (error.code == heif_error_Memory_allocation_error) {
    throw Error(ErrorKind::kOutOfMemory, what + ": not enough memory to read the picture", {what});
  }
  throw Error(ErrorKind::kCorruptFile,
              what + ": corrupt or unsupported HEIF data (" + step + ": " +
                  (error.message ? error.message : "") + ")",
              {what});
}

}  // namespace

namespace loaded {

// The program has checked the file's brands before loading the module.
Image DecodeHeif(std::span<const std::uint8_t> bytes, const std::string& what) {
  const Context context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  // The context goes on reading from `bytes` instead of a copy, so the span must stay valid until
  // the context is freed at the end of this function.
  Check(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(),
                                                   nullptr),
        what, "container");
  heif_image_handle* raw_handle = nullptr;
  Check(heif_context_get_primary_image_handle(context.get(), &raw_handle), what, "primary image");
  const Handle handle(raw_handle);
  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  // These sizes are only what the file declares. They are checked before heif_decode_image, which
  // would otherwise allocate planes for them first.
  CheckImageDimensions(width, height, what.c_str());
  // The decoder's planes at up to 16 bits, the interleaved copy and the picture.
  CheckDecodeMemory(width, height, 16, what);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

  heif_image* raw_image = nullptr;
  // Asking for interleaved RGB or RGBA makes libheif do the conversion from the coded form, so the
  // code below handles just 8-bit samples, three or four bytes a pixel.
  Check(heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          nullptr),
        what, "image data");
  const HeifImage decoded(raw_image);
  // The size is taken again from the decoded picture, as it need not equal the declared one; the
  // copy loops and the Image rely on this second pair, hence the second dimension check.
  const int w = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int h = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || w <= 0 || h <= 0) {
    throw Error(ErrorKind::kCorruptFile, what + ": corrupt HEIF data (no pixels decoded)", {what});
  }
  CheckImageDimensions(w, h, what.c_str());
  Image image(w, h);
  if (alpha) {
    CompositeOnWhite(plane, stride, image);
  } else {
    // Rows are copied singly because libheif may pad them beyond the pixels. The offset is
    // computed in ptrdiff_t: 60,000 rows with a stride of 40,000 make 2.4 billion, more than an
    // int holds.
    for (int y = 0; y < h; ++y)
      std::memcpy(image.Row(y), plane + std::ptrdiff_t{y} * stride, image.Stride());
  }
  // Only these two types carry ICC data. The profile is read from the handle and applied after any
  // blending on white; if it cannot be fetched, the pixels stay as decoded.
  if (heif_image_handle_get_color_profile_type(handle.get()) == heif_color_profile_type_prof ||
      heif_image_handle_get_color_profile_type(handle.get()) == heif_color_profile_type_rICC) {
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
    std::vector<std::uint8_t> icc(size);
    if (size > 0 &&
        heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok) {
      ConvertProfileToSrgb(image, icc, what);
    }
  }
  return image;
}

// Damaged or missing metadata yields empty blocks, not an exception; only running out of memory
// throws. The brands are tested here, so bytes of another format simply give an empty result.
KeptMetadata ReadHeifMetadata(std::span<const std::uint8_t> bytes) {
  KeptMetadata blocks;
  if (!LooksLikeHeic(bytes) && !LooksLikeAvif(bytes)) return blocks;
  const Context context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr)
              .code != heif_error_Ok ||
      heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) {
    return blocks;  // the reader of the pixels says what is wrong
  }
  const Handle handle(raw_handle);
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle.get(), nullptr);
  if (count <= 0) return blocks;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  const int listed =
      heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), nullptr, ids.data(), count);
  for (int i = 0; i < listed; ++i) {
    const char* type = heif_image_handle_get_metadata_type(handle.get(), ids[i]);
    const char* content = heif_image_handle_get_metadata_content_type(handle.get(), ids[i]);
    // The first usable block of each kind wins: once exif or xmp is filled, later blocks of that
    // kind are skipped.
    const bool exif = type != nullptr && std::strcmp(type, "Exif") == 0 && blocks.exif.empty();
    const bool xmp = type != nullptr && std::strcmp(type, "mime") == 0 && content != nullptr &&
                     std::strcmp(content, "application/rdf+xml") == 0 && blocks.xmp.empty();
    if (!exif && !xmp) continue;
    // A block declaring more than the whole file holds is damaged; nothing is allocated for it.
    const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), ids[i]);
    if (size == 0 || size > bytes.size()) continue;
    std::vector<std::uint8_t> data(size);
    if (heif_image_handle_get_metadata(handle.get(), ids[i], data.data()).code != heif_error_Ok) {
      continue;
    }
    if (xmp) {
      blocks.xmp.assign(data.begin(), data.end());
      continue;
    }
    // The EXIF block starts with the offset of its TIFF header from the end of that number.
    if (size < 4) continue;
    // The number is big-endian. With bytes 00 00 00 06 in a block of 100, the offset is 6, which
    // is below 96, so the copy starts at byte 10 and keeps 90 bytes. An offset of 96 or more would
    // leave nothing and is dropped; the size test above keeps size - 4 from wrapping.
    const std::size_t offset = (std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) |
                               (std::size_t{data[2]} << 8) | data[3];
    if (offset < size - 4) blocks.exif.assign(data.begin() + 4 + offset, data.end());
  }
  return blocks;
}

namespace {

// libheif's write callback; `userdata` is the AtomicFile that EncodeHere passes to
// heif_context_write. Write repeats short writes and throws on failure, so reaching the return
// means all the bytes were taken.
heif_error WriteToFile(heif_context*, const void* data, size_t size, void* userdata) {
  static_cast<AtomicFile*>(userdata)->Write({static_cast<const std::uint8_t*>(data), size});
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void CheckWrite(const heif_error& error) {
  if (error.code != heif_error_Ok) {
    throw Error(std::string("HEIF encoding failed: ") + (error.message ? error.message : ""));
  }
}

void EncodeHere(const ImageView& image, HeifCompression compression, int quality,
                const KeptMetadata& metadata, AtomicFile& out) {
  const Context context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  heif_encoder* raw_encoder = nullptr;
  CheckWrite(heif_context_get_encoder_for_format(
      context.get(),
      compression == HeifCompression::kHevc ? heif_compression_HEVC : heif_compression_AV1,
      &raw_encoder));
  const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(raw_encoder);
  // Out-of-range qualities are pulled in: 0 becomes 1 and 250 becomes 100.
  CheckWrite(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 1, 100)));
  if (compression == HeifCompression::kAv1) {
    // The AV1 encoder's default effort takes minutes on a photo; this speed keeps most of the gain.
    heif_encoder_set_parameter_integer(encoder.get(), "speed", 6);
  }

  heif_image* raw_image = nullptr;
  CheckWrite(heif_image_create(image.width, image.height, heif_colorspace_RGB,
                               heif_chroma_interleaved_RGB, &raw_image));
  const HeifImage picture(raw_image);
  CheckWrite(
      heif_image_add_plane(picture.get(), heif_channel_interleaved, image.width, image.height, 8));
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(plane + std::ptrdiff_t{y} * stride, image.Row(y),
                static_cast<std::size_t>(image.width) * 3);
  }
  // The profile belongs to the picture and must be set before encoding, while EXIF and XMP need
  // the handle that encoding returns and so come after it.
  const std::span<const std::uint8_t> srgb = SrgbProfile();
  heif_image_set_raw_color_profile(picture.get(), "prof", srgb.data(), srgb.size());
  heif_image_handle* raw_handle = nullptr;
  CheckWrite(
      heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &raw_handle));
  const Handle handle(raw_handle);
  if (!metadata.exif.empty()) {
    CheckWrite(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.exif.data(),
                                              static_cast<int>(metadata.exif.size())));
  }
  if (!metadata.xmp.empty()) {
    CheckWrite(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.xmp.data(),
                                             static_cast<int>(metadata.xmp.size())));
  }
  // Nothing reaches `out` before this call; the encoded picture and its metadata are held in the
  // context until then.
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = WriteToFile;
  CheckWrite(heif_context_write(context.get(), &writer, &out));
}

// What a child that failed tells its parent: the error's kind, message and arguments, each
// ended by a zero byte; a lone kOutOfMemoryMark for std::bad_alloc.
constexpr char kOutOfMemoryMark = '\xFF';

// An error of kind 3 with message "bad" and argument "a.heic" becomes the byte 3, "bad", a zero,
// "a.heic" and a zero: 12 bytes. The kind has one byte, so its values must stay below 256. At
// least two bytes always result, so the lone memory mark cannot be confused with an error.
std::string Serialise(const Error& e) {
  std::string text(1, static_cast<char>(e.kind()));
  text += e.what();
  text += '\0';
  for (const std::string& arg : e.args()) text += arg + '\0';
  return text;
}

// Undoes Serialise: the first zero-ended part is the message, the rest are the arguments. Empty
// text, or text cut off before the message's zero, gives the general error; a later part without
// its zero is dropped.
[[noreturn]] void ThrowSerialised(const std::string& text) {
  if (text.size() == 1 && text[0] == kOutOfMemoryMark) throw std::bad_alloc();
  if (text.size() < 2) throw Error("HEIF encoding failed: the encoder ended abnormally");
  std::vector<std::string> parts;
  std::size_t begin = 1;
  for (std::size_t end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1) {
    parts.push_back(text.substr(begin, end - begin));
  }
  if (parts.empty()) throw Error("HEIF encoding failed: the encoder ended abnormally");
  const std::string message = parts.front();
  parts.erase(parts.begin());
  throw Error(static_cast<ErrorKind>(static_cast<unsigned char>(text[0])), message,
              std::move(parts));
}

// The child's side: encodes into the temporary file it shares with its parent, tells a failure
// on `report`, and ends without running the parent's exit handlers or flushing its streams.
[[noreturn]] void EncodeInChild(const ImageView& image, HeifCompression compression, int quality,
                                const KeptMetadata& metadata, AtomicFile& out, int report) {
  std::string failure;
  try {
    // The child's descriptor shares the parent's open file, so what it writes is in the parent's
    // temporary file. Write bypasses stdio, so ending with _exit loses no buffered data.
    EncodeHere(image, compression, quality, metadata, out);
    ::_exit(0);
  } catch (const Error& e) {
    failure = Serialise(e);
  } catch (const std::bad_alloc&) {
    failure.assign(1, kOutOfMemoryMark);
  } catch (...) {
  }
  // An unknown exception leaves `failure` empty and nothing is sent; the exit status of 1 still
  // tells the parent.
  for (std::size_t done = 0; done < failure.size();) {
    const ssize_t n = ::write(report, failure.data() + done, failure.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::_exit(1);
}

int Reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void EncodeHeif(const ImageView& image, HeifCompression compression, int quality,
                const KeptMetadata& metadata, AtomicFile& out, const ProgressFn& progress,
                const CancelToken* cancel) {
  // libheif gives no way to stop its encoders part way, and a large picture takes them seconds.
  // A save that can be stopped encodes in a child process, killed when the stop comes: the
  // processor is freed at once and the temporary file, shared with the child, is dropped as for
  // any other stopped save. Without a fork (or a token) the picture is encoded here.
  int report[2];
  if (cancel == nullptr || ::pipe2(report, O_CLOEXEC) != 0) {
    EncodeHere(image, compression, quality, metadata, out);
    return;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // A parent ended by a signal takes its encoder with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between the fork and the prctl call, no death signal would ever come; a
    // changed parent id reveals that case.
    if (::getppid() != parent) ::_exit(1);
    ::close(report[0]);
    EncodeInChild(image, compression, quality, metadata, out, report[1]);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    EncodeHere(image, compression, quality, metadata, out);
    return;
  }
  std::string failure;
  // The loop ends at end of file, which comes only when every write end is closed. That is why the
  // parent closed its own above; the child's closes when it exits.
  for (bool open = true; open;) {
    pollfd waiting{report[0], POLLIN, 0};
    // The wait is at most 20 ms, so a stop is noticed quickly even while the child sends nothing.
    const int ready = ::poll(&waiting, 1, 20);
    if (cancel->IsCancelled()) {
      ::close(report[0]);
      ::kill(child, SIGKILL);
      // The child is gone before Cancelled is thrown, so it no longer writes when the caller drops
      // the temporary file.
      Reap(child);
      throw Cancelled();
    }
    if (ready > 0) {
      char buffer[512];
      const ssize_t n = ::read(report[0], buffer, sizeof buffer);
      if (n > 0) failure.append(buffer, static_cast<std::size_t>(n));
      open = n > 0 || (n < 0 && errno == EINTR);
    }
    // The host lets its events run here, which is where a stop is asked for.
    if (progress) progress(0);
  }
  ::close(report[0]);
  const int status = Reap(child);
  // The exit status decides, not the pipe: 0 is given only after EncodeHere returned. A child
  // killed by a signal fails the first test and usually leaves no text, which gives the general
  // error.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  ThrowSerialised(failure);
}

}  // namespace loaded
}  // namespace tesserine

// C linkage keeps the symbol's name unmangled so it can be looked up by name. The table is static,
// so the returned pointer stays valid after the call.
extern "C" [[gnu::visibility("default")]] const tesserine::ModuleHeader* tesserine_module() {
  static const tesserine::HeifModule table{{tesserine::kModuleInterface, "heif"},
                                           tesserine::loaded::DecodeHeif,
                                           tesserine::loaded::ReadHeifMetadata,
                                           tesserine::loaded::EncodeHeif};
  return &table;
}
