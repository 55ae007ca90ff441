#include "imaging/codecs/magick_codec.h"

#include <Magick++.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "imaging/codecs/codec_modules.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/library_output.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

// ImageMagick holds a picture in a pixel cache of 8 bytes a pixel (16-bit RGBA), spilling it to
// mapped memory and then to disk when memory runs short. The program sets each to the decode
// budget rather than leaving them to the system's policy, and refuses from the header a picture
// whose cache would pass the budget. A policy file can only lower these: Debian's allows 256 MiB
// of memory and 512 MiB of map, so the cache of a larger picture (a 66-megapixel mosaic saved
// as a bitmap) spills to disk, within the same budget, rather than failing.
constexpr std::int64_t kMagickBytesPerPixel = 8;
constexpr auto kMagickMemory = static_cast<MagickCore::MagickSizeType>(kDecodeMemoryBudget);
constexpr std::size_t kIconSide = 256;

void EnsureMagick() {
  static std::once_flag once;
  std::call_once(once, [] {
    Magick::InitializeMagick(nullptr);
    // Pixel caches spilled to disk are temporary files too.
    AddSignalCleanup([] { MagickCore::AsynchronousResourceComponentTerminus(); });
    Magick::ResourceLimits::memory(kMagickMemory);
    Magick::ResourceLimits::map(kMagickMemory);
    Magick::ResourceLimits::disk(kMagickMemory);
    Magick::ResourceLimits::width(kMaxImageSide);
    Magick::ResourceLimits::height(kMaxImageSide);
  });
}

// ImageMagick's messages end with the source location ("... @ error/gif.c/ReadGIFImage/1028"),
// which tells a user nothing. Some also start with the program's name ("tesserine-cli: ").
std::string CleanMessage(const std::string& message) {
  std::string text = message;
  if (auto at = text.find(" @ "); at != std::string::npos) text.erase(at);
  if (auto colon = text.find(": "); colon != std::string::npos && text.find(' ') > colon) {
    text.erase(0, colon + 2);
  }
  // Blob reads name no file; the empty quotes they leave behind read as noise.
  for (const char* noise : {" `'", " `' "}) {
    if (auto pos = text.find(noise); pos != std::string::npos) text.erase(pos, std::strlen(noise));
  }
  return text;
}

// Magick++'s constructor from pixels, and the ConstituteImage it calls, abort the process on an
// assertion when ImageMagick cannot hold the picture (past its size or cache limits). Building the
// image in steps reports the same failure as a status we can turn into an error. The rows go in a
// band at a time: `between_bands` is called with the rows done after each band (and may throw to
// give up).
Magick::Image ConstituteRows(const ImageView& view,
                             const std::function<void(int rows_done)>& between_bands) {
  constexpr int kBandRows = 64;
  MagickCore::Image* image = MagickCore::AcquireImage(nullptr);
  if (image == nullptr) throw Error("out of memory");
  Magick::Image owner(image);
  const auto width = static_cast<std::size_t>(view.width);
  const auto too_large = [image] {
    std::string reason = image->exception.reason ? image->exception.reason : "not enough memory";
    throw Error("the picture is too large for ImageMagick's limits (" + CleanMessage(reason) + ")");
  };
  if (MagickCore::SetImageExtent(image, width, static_cast<std::size_t>(view.height)) ==
      MagickCore::MagickFalse) {
    too_large();
  }
  for (int y = 0; y < view.height; ++y) {
    if (MagickCore::ImportImagePixels(image, 0, y, width, 1, "RGB", MagickCore::CharPixel,
                                      view.Row(y)) == MagickCore::MagickFalse) {
      too_large();
    }
    if ((y + 1) % kBandRows == 0) between_bands(y + 1);
  }
  return owner;
}

struct PnmSize {
  std::size_t width = 0;
  std::size_t height = 0;
};

// The size in a portable pixmap's header (P1 to P7), read without ImageMagick.
std::optional<PnmSize> ReadPnmSize(std::span<const std::uint8_t> b) {
  if (!MagickRecognises("PNM", b)) return std::nullopt;
  std::size_t i = 2;
  const auto at_end = [&] { return i >= b.size(); };
  if (b[1] == '7') {
    // Arbitrary-map headers are lines of "TOKEN value" up to ENDHDR.
    PnmSize size;
    std::string text(reinterpret_cast<const char*>(b.data()),
                     std::min<std::size_t>(b.size(), 4096));
    std::istringstream lines(text.substr(2));
    std::string token;
    while (lines >> token && token != "ENDHDR") {
      if (token == "WIDTH") lines >> size.width;
      if (token == "HEIGHT") lines >> size.height;
    }
    if (token != "ENDHDR" || !lines) return std::nullopt;
    return size;
  }
  const auto number = [&]() -> std::optional<std::size_t> {
    for (;;) {  // white space and comments
      if (at_end()) return std::nullopt;
      if (b[i] == '#') {
        while (!at_end() && b[i] != '\n' && b[i] != '\r') ++i;
      } else if (std::isspace(b[i])) {
        ++i;
      } else {
        break;
      }
    }
    std::size_t value = 0;
    bool any = false;
    while (!at_end() && std::isdigit(b[i]) && value < (std::size_t{1} << 40)) {
      value = value * 10 + (b[i++] - '0');
      any = true;
    }
    if (!any) return std::nullopt;
    return value;
  };
  const std::optional<std::size_t> width = number();
  const std::optional<std::size_t> height = width ? number() : std::nullopt;
  if (!height) return std::nullopt;
  return PnmSize{*width, *height};
}

}  // namespace

namespace loaded {

Image DecodeWithMagick(std::span<const std::uint8_t> bytes, const std::string& coder,
                       const std::string& what) {
  // The content was checked against the coder's signature before the module was loaded.
  const std::string kind = MagickFormatKind(coder);
  EnsureMagick();
  // libwmf prints its diagnostics on standard output and error, whatever ImageMagick asks.
  CaptureLibraryOutput capture(coder == "WMF");
  // What the library said, for the error message: " (it said: ...)".
  const auto said = [&capture] {
    const std::string text = capture.Finish();
    return text.empty() ? std::string() : ": " + text;
  };
  try {
    const Magick::Blob blob(bytes.data(), bytes.size());
    // The header alone, so that a picture past the limits is refused before its pixels are
    // allocated, and only the first frame's: pinging every frame of a long animation costs as
    // much as reading it.
    std::size_t columns = 0, rows = 0;
    if (coder == "PNM") {
      // ImageMagick's PNM reader leaks its comment buffer when pinging with a frame range.
      const std::optional<PnmSize> size = ReadPnmSize(bytes);
      if (!size) {
        throw Error(ErrorKind::kCorruptFile, what + ": corrupt portable pixmap (unreadable header)",
                    {what});
      }
      columns = size->width, rows = size->height;
    } else {
      Magick::Image header;
      header.quiet(true);
      header.magick(coder);
      header.subImage(0);
      header.subRange(1);
      header.ping(blob);
      columns = header.columns(), rows = header.rows();
    }
    CheckImageDimensions(static_cast<std::int64_t>(columns), static_cast<std::int64_t>(rows),
                         what.c_str());
    CheckDecodeMemory(static_cast<std::int64_t>(columns), static_cast<std::int64_t>(rows),
                      kMagickBytesPerPixel + 3, what);
    // ImageMagick refuses pictures past its own policy's sides only once it reads the pixels,
    // and some of its readers (WMF) leak their state on that path: refuse them here instead.
    const auto max_width = MagickCore::GetMagickResourceLimit(MagickCore::WidthResource);
    const auto max_height = MagickCore::GetMagickResourceLimit(MagickCore::HeightResource);
    if (columns > max_width || rows > max_height) {
      throw Error(ErrorKind::kPictureTooLarge,
                  what + ": the picture is too large for ImageMagick's limits (" +
                      std::to_string(columns) + " x " + std::to_string(rows) + " pixels, at most " +
                      std::to_string(max_width) + " x " + std::to_string(max_height) + ")",
                  {what, std::to_string(columns), std::to_string(rows)});
    }
    Magick::Image picture;
    picture.magick(coder);
    picture.subImage(0);
    picture.subRange(1);
    try {
      picture.read(blob);
    } catch (const Magick::WarningCorruptImage& e) {
      throw Error(
          ErrorKind::kCorruptFile,
          what + ": corrupt or truncated " + kind + " (" + CleanMessage(e.what()) + said() + ")",
          {what});
    } catch (const Magick::Warning&) {
      // Other warnings (unknown chunks, odd but readable headers) leave a usable picture.
    }
    CheckImageDimensions(static_cast<std::int64_t>(picture.columns()),
                         static_cast<std::int64_t>(picture.rows()), what.c_str());
    if (picture.colorSpace() != Magick::sRGBColorspace &&
        picture.colorSpace() != Magick::RGBColorspace &&
        picture.colorSpace() != Magick::GRAYColorspace) {
      picture.colorSpace(Magick::sRGBColorspace);
    }
    if (picture.matte()) {
      picture.backgroundColor(Magick::Color("white"));
      picture.alphaChannel(Magick::RemoveAlphaChannel);
    }
    Image image(static_cast<int>(picture.columns()), static_cast<int>(picture.rows()));
    picture.write(0, 0, picture.columns(), picture.rows(), "RGB", Magick::CharPixel, image.Data());
    return image;
  } catch (const Error&) {
    throw;
  } catch (const Magick::Exception& e) {
    const std::string message = CleanMessage(e.what());
    const auto mentions = [&message](const char* words) {
      return message.find(words) != std::string::npos;
    };
    // ImageMagick's own size and memory limits may refuse a picture before our checks see it.
    if (mentions("exceeds limit") || mentions("resource limit") || mentions("too large") ||
        mentions("cache resources exhausted")) {
      throw Error(ErrorKind::kPictureTooLarge,
                  what + ": the picture is too large (" + message + ")", {what});
    }
    if (mentions("memory allocation failed")) {
      throw Error(ErrorKind::kOutOfMemory, what + ": not enough memory to read the picture",
                  {what});
    }
    throw Error(ErrorKind::kCorruptFile,
                what + ": corrupt or truncated " + kind + " (" + message + said() + ")", {what});
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::kOutOfMemory, what + ": not enough memory to read the picture", {what});
  }
}

std::vector<std::uint8_t> EncodeWithMagick(const ImageView& view, const std::string& coder,
                                           const ProgressFn& progress, const CancelToken* cancel) {
  EnsureMagick();
  const auto width = static_cast<std::size_t>(view.width);
  const auto height = static_cast<std::size_t>(view.height);
  // ImageMagick's coders and operations call the picture's progress monitor as they go, and
  // give up when it answers false. It may be called from ImageMagick's own threads: only the
  // calling thread reports.
  struct Monitor {
    const ProgressFn& progress;
    const CancelToken* cancel;
    std::thread::id caller;
  } monitor{progress, cancel, std::this_thread::get_id()};
  const MagickCore::MagickProgressMonitor answer =
      [](const char*, MagickCore::MagickOffsetType done, MagickCore::MagickSizeType span,
         void* data) -> MagickCore::MagickBooleanType {
    const auto* m = static_cast<const Monitor*>(data);
    if (m->progress && span > 0 && std::this_thread::get_id() == m->caller) {
      m->progress(static_cast<int>(std::min<MagickCore::MagickSizeType>(
          static_cast<MagickCore::MagickSizeType>(std::max<MagickCore::MagickOffsetType>(done, 0)) *
              100 / span,
          100)));
    }
    return m->cancel != nullptr && m->cancel->IsCancelled() ? MagickCore::MagickFalse
                                                            : MagickCore::MagickTrue;
  };
  try {
    // The rows go in first (a tenth of the work), then the coder: both report and stop.
    ProgressReporter reporter(progress);
    Magick::Image picture = ConstituteRows(view, [&](int rows_done) {
      reporter.Report(rows_done, view.height * 10);
      if (cancel != nullptr) cancel->ThrowIfCancelled();
    });
    picture.depth(8);
    MagickCore::SetImageProgressMonitor(picture.image(), answer, &monitor);
    if (coder == "ICO" && (width > kIconSide || height > kIconSide)) {
      Magick::Geometry fit(kIconSide, kIconSide);
      fit.greater(true);  // only shrink; the proportions are kept by default
      picture.resize(fit);
    }
    if (cancel != nullptr) cancel->ThrowIfCancelled();
    Magick::Blob blob;
    picture.magick(coder);
    picture.write(&blob);
    if (cancel != nullptr) cancel->ThrowIfCancelled();
    const auto* data = static_cast<const std::uint8_t*>(blob.data());
    return std::vector<std::uint8_t>(data, data + blob.length());
  } catch (const Magick::Exception& e) {
    if (cancel != nullptr) cancel->ThrowIfCancelled();
    throw Error(coder + " encoding failed: " + CleanMessage(e.what()));
  }
}

}  // namespace loaded
}  // namespace tesserine

extern "C" [[gnu::visibility("default")]] const tesserine::ModuleHeader* tesserine_module() {
  static const tesserine::MagickModule table{{tesserine::kModuleInterface, "magick"},
                                             tesserine::loaded::DecodeWithMagick,
                                             tesserine::loaded::EncodeWithMagick};
  return &table;
}
