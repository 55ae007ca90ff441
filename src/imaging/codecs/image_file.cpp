#include "imaging/codecs/image_file.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "imaging/codecs/codec_registry.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

std::vector<FileFormat> Formats(bool written) {
  std::vector<FileFormat> formats;
  for (const Codec& codec : Codecs()) {
    if (written ? !codec.write : !codec.read) continue;
    formats.push_back(
        {codec.name, written ? codec.WriteExtensions() : codec.extensions, codec.takes_quality});
  }
  return formats;
}

// No picture within the program's limits needs a larger file (2^28 pixels of 16-bit RGBA, raw,
// is 2 GiB); the cap keeps a stray huge file from being read into memory whole.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{4} << 30;

// `info`, when given, is the file's orientation and profile, already read.
Image Decode(const Codec& codec, const std::string& extension, std::span<const std::uint8_t> bytes,
             const std::string& what, const ProgressFn& progress, const PreviewFn& preview,
             const PhotoInfo* info = nullptr) {
  if (bytes.empty()) {
    throw Error(ErrorKind::kTruncatedFile, what + ": the file is empty", {what});
  }
  // A rough picture shown while the rest is read stands as the finished one will. The
  // orientation is in the metadata at the file's start, so it is known by the first rough
  // picture; it is read then, only for files that show one.
  PreviewFn upright_preview;
  if (preview) {
    upright_preview = [&, orientation = info ? info->orientation : 0](RoughPicture& rough) mutable {
      if (orientation == 0) orientation = ReadExifOrientation(bytes, what);
      if (orientation >= 2 && orientation <= 8) {
        ApplyOrientation(rough.picture, orientation);
        if (!rough.reduced.Empty()) ApplyOrientation(rough.reduced, orientation);
      }
      preview(rough);
    };
  }
  try {
    Image image = codec.read(ReadRequest{bytes, what, extension, progress, upright_preview});
    if (info != nullptr) {
      MakeUpright(image, *info, what);
    } else {
      MakeUpright(image, bytes, what);
    }
    return image;
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::kOutOfMemory, what + ": not enough memory to read the picture", {what});
  }
}

}  // namespace

const std::vector<FileFormat>& ReadableFormats() {
  static const std::vector<FileFormat> formats = Formats(false);
  return formats;
}

const std::vector<FileFormat>& WritableFormats() {
  static const std::vector<FileFormat> formats = Formats(true);
  return formats;
}

std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool CanReadExtension(const std::string& lower_extension) {
  return ReaderForExtension(lower_extension) != nullptr;
}

bool CanWriteExtension(const std::string& lower_extension) {
  return WriterForExtension(lower_extension) != nullptr;
}

bool WritesJpeg(const std::string& lower_extension) {
  const Codec* codec = WriterForExtension(lower_extension);
  return codec != nullptr && codec->name == "JPEG";
}

std::optional<Image> ReadImageFile(const std::filesystem::path& path, const ProgressFn& progress,
                                   const PreviewFn& preview, KeptMetadata* metadata) {
  const std::string extension = LowerExtension(path);
  const Codec* codec = ReaderForExtension(extension);
  if (codec == nullptr) return std::nullopt;
  const FileBytes file = ReadWholeFile(path, kMaxFileBytes);
  // A file whose content is plainly of another format than its extension says (a PNG saved
  // as .jpg, a phone's HEIC renamed) is read as what it is. Formats without a signature keep
  // their extension: a camera raw file is a TIFF to the sniffer.
  if (codec->signature && !codec->signature(file.Span())) {
    if (const Codec* actual = ReaderForContent(file.Span())) codec = actual;
  }
  if (metadata == nullptr) {
    Image image = Decode(*codec, extension, file.Span(), path.string(), progress, preview);
    if (progress) progress(100);
    return image;
  }
  // The metadata is read once, for the picture's orientation and profile and to be kept.
  PhotoMetadata read;
  try {
    read = ReadPhotoMetadata(file.Span(), path.string());
  } catch (const Error&) {
    read = {};
  }
  Image image =
      Decode(*codec, extension, file.Span(), path.string(), progress, preview, &read.info);
  *metadata = std::move(read.kept);
  if (progress) progress(100);
  return image;
}

Image ReadImageMemory(std::span<const std::uint8_t> bytes, const std::string& extension_hint,
                      const std::string& what) {
  if (bytes.empty()) throw Error(ErrorKind::kTruncatedFile, what + ": no data", {what});
  if (const Codec* codec = ReaderForContent(bytes)) return Decode(*codec, "", bytes, what, {}, {});
  const Codec* codec = ReaderForExtension(extension_hint);
  if (codec == nullptr) {
    throw Error(ErrorKind::kUnknownFormat, what + ": not a picture in a format this program reads",
                {what});
  }
  return Decode(*codec, extension_hint, bytes, what, {}, {});
}

bool WriteImageFile(const ImageView& image, const std::filesystem::path& path,
                    const WriteOptions& options, const ProgressFn& progress) {
  const std::string extension = LowerExtension(path);
  const Codec* codec = WriterForExtension(extension);
  if (codec == nullptr) {
    throw Error(ErrorKind::kUnknownFormat,
                "cannot write " + path.string() + ": no format is written for the extension '" +
                    extension + "'",
                {path.string()});
  }
  if (image.width <= 0 || image.height <= 0 || image.data == nullptr) {
    throw Error(ErrorKind::kCannotWrite, "cannot write " + path.string() + ": the picture is empty",
                {path.string(), "the picture is empty"});
  }
  // Made before encoding, so a missing folder is reported without first doing the work.
  AtomicFile file(path);
  try {
    // Kept EXIF says what the file says: a photo's 72 pixels per inch would otherwise stand
    // beside the resolution asked for, and in a TIFF replace it.
    const KeptMetadata* metadata = options.metadata;
    KeptMetadata with_resolution;
    if (metadata != nullptr && options.dpi > 0 && !metadata->exif.empty()) {
      with_resolution = WithResolution(*metadata, options.dpi);
      metadata = &with_resolution;
    }
    codec->write(WriteRequest{image, std::clamp(options.jpeg_quality, 1, 100), progress, file,
                              metadata, options.cancel, options.encoded_jpeg,
                              std::max(0, options.dpi)});
    if (options.cancel) options.cancel->ThrowIfCancelled();
    if (metadata != nullptr && !codec->writes_metadata) {
      EmbedMetadata(file.Fd(), path, *metadata);
    }
  } catch (const Error& e) {
    // A stop is not a failure of the file, whatever the writer made of it.
    if (options.cancel && options.cancel->IsCancelled()) throw Cancelled();
    // Failures of the file itself already name it; an encoder's own reason gets the name here.
    if (e.kind() != ErrorKind::kGeneric) throw;
    throw Error(ErrorKind::kCannotWrite, "cannot write " + path.string() + ": " + e.what(),
                {path.string(), e.what()});
  } catch (const std::bad_alloc&) {
    throw Error(ErrorKind::kOutOfMemory, "cannot write " + path.string() + ": not enough memory",
                {path.string()});
  }
  file.Commit();
  if (progress) progress(100);
  return true;
}

}  // namespace tesserine
