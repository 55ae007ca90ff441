#include "imaging/codecs/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imaging/codecs/bitmap_writer.h"
#include "imaging/codecs/jp2_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/magick_codec.h"
#include "imaging/codecs/pdf_ps_writer.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/raw_codec.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

enum class Kind {
  kJpeg,
  kPng,
  kTiff,
  kJp2File,
  kJ2kStream,
  kRaw,
  kMagick,
  kBitmap,
  kPdf,
  kPs,
  kEps
};

struct FormatEntry {
  const char* name;
  std::vector<std::string> extensions;
  Kind kind;
  const char* coder = "";                    // the ImageMagick coder, for Kind::kMagick
  BitmapFormat bitmap = BitmapFormat::kBmp;  // for Kind::kBitmap
};

// In the order the open dialog lists them. Not read: the "iev", "lyr" and "all" files of another
// imaging library's own vector-object and layer formats, which no library installed here
// understands, and enhanced metafiles (emf), for which this ImageMagick build has no coder.
const std::vector<FormatEntry>& ReadTable() {
  static const std::vector<FormatEntry> table = {
      {"TIFF", {"tif", "tiff", "fax", "g3n", "g3f", "xif"}, Kind::kTiff},
      {"GIF", {"gif"}, Kind::kMagick, "GIF"},
      {"JPEG", {"jpg", "jpeg", "jpe", "jif"}, Kind::kJpeg},
      {"PCX", {"pcx"}, Kind::kMagick, "PCX"},
      {"Multipage PCX", {"dcx"}, Kind::kMagick, "DCX"},
      {"Windows bitmap", {"bmp", "dib", "rle"}, Kind::kMagick, "BMP"},
      {"Windows icon", {"ico"}, Kind::kMagick, "ICO"},
      {"Windows cursor", {"cur"}, Kind::kMagick, "CUR"},
      {"PNG", {"png"}, Kind::kPng},
      {"DICOM", {"dcm", "dic", "dicom"}, Kind::kMagick, "DCM"},
      {"Windows metafile", {"wmf"}, Kind::kMagick, "WMF"},
      {"Targa", {"tga", "targa", "vda", "icb", "vst", "pix"}, Kind::kMagick, "TGA"},
      {"Portable pixmap, graymap, bitmap", {"pxm", "ppm", "pgm", "pbm"}, Kind::kMagick, "PNM"},
      {"Wireless bitmap", {"wbmp"}, Kind::kMagick, "WBMP"},
      {"JPEG 2000", {"jp2"}, Kind::kJp2File},
      {"JPEG 2000 code stream", {"j2k", "jpc", "j2c"}, Kind::kJ2kStream},
      {"Camera raw",
       {"crw", "cr2", "nef", "raw", "pef", "raf", "x3f", "bay", "orf", "srf", "mrw", "dcr", "sr2"},
       Kind::kRaw},
      {"Photoshop", {"psd"}, Kind::kMagick, "PSD"},
  };
  return table;
}

// In the order the save dialog lists them; the first extension of each is the one a name typed
// without extension receives.
const std::vector<FormatEntry>& WriteTable() {
  static const std::vector<FormatEntry> table = {
      {"JPEG", {"jpg", "jpeg", "jpe", "jif"}, Kind::kJpeg},
      {"JPEG 2000", {"jp2"}, Kind::kJp2File},
      {"JPEG 2000 code stream", {"j2k", "jpc", "j2c"}, Kind::kJ2kStream},
      {"PCX", {"pcx"}, Kind::kMagick, "PCX"},
      {"Multipage PCX", {"dcx"}, Kind::kMagick, "DCX"},
      {"GIF", {"gif"}, Kind::kMagick, "GIF"},
      // Fax and G3 names get the same colour TIFF: every TIFF reader opens it, whereas a true
      // bilevel fax would throw away all but black and white.
      {"TIFF", {"tif", "tiff", "fax", "g3f", "g3n"}, Kind::kTiff},
      {"PNG", {"png"}, Kind::kPng},
      {"Windows bitmap", {"bmp", "dib", "rle"}, Kind::kBitmap, "", BitmapFormat::kBmp},
      {"Targa",
       {"tga", "targa", "vda", "icb", "vst", "win"},
       Kind::kBitmap,
       "",
       BitmapFormat::kTga},
      {"Portable pixmap", {"ppm", "pxm"}, Kind::kBitmap, "", BitmapFormat::kPpm},
      {"Portable graymap", {"pgm"}, Kind::kBitmap, "", BitmapFormat::kPgm},
      {"Portable bitmap", {"pbm"}, Kind::kBitmap, "", BitmapFormat::kPbm},
      // Larger pictures are scaled down to fit the 256 x 256 an icon can hold.
      {"Windows icon", {"ico"}, Kind::kMagick, "ICO"},
      {"Wireless bitmap", {"wbmp"}, Kind::kBitmap, "", BitmapFormat::kWbmp},
      {"PostScript", {"ps"}, Kind::kPs},
      {"Encapsulated PostScript", {"eps"}, Kind::kEps},
      {"PDF", {"pdf"}, Kind::kPdf},
      {"Photoshop", {"psd"}, Kind::kMagick, "PSD"},
  };
  return table;
}

const FormatEntry* Find(const std::vector<FormatEntry>& table, const std::string& extension) {
  for (const auto& entry : table) {
    if (std::find(entry.extensions.begin(), entry.extensions.end(), extension) !=
        entry.extensions.end()) {
      return &entry;
    }
  }
  return nullptr;
}

std::vector<FileFormat> ToFormats(const std::vector<FormatEntry>& table) {
  std::vector<FileFormat> formats;
  for (const auto& entry : table) formats.push_back({entry.name, entry.extensions});
  return formats;
}

std::string Describe(const std::filesystem::path& path) {
  return path.string();
}

// No picture within the program's limits needs a larger file (2^28 pixels of 16-bit RGBA, raw,
// is 2 GiB); the cap keeps a stray huge file from being read into memory whole.
constexpr std::int64_t kMaxFileBytes = std::int64_t{4} << 30;

Bytes ReadWholeFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) throw Error("cannot open " + Describe(path) + ": the file does not exist");
    throw Error("cannot open " + Describe(path) + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw Error("cannot read " + Describe(path) + ": " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) throw Error("cannot open " + Describe(path) + ": it is a folder");
  if (info.st_size > kMaxFileBytes) {
    throw Error("cannot open " + Describe(path) + ": the file is too large to be a picture");
  }
  Bytes bytes(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error("cannot read " + Describe(path) + ": " + std::strerror(errno));
    if (n == 0) break;  // the file shrank while we read it
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

Image Decode(const FormatEntry& entry, const std::string& extension, ByteSpan bytes,
             const std::string& what, const ProgressFn& progress, const PreviewFn& preview = {}) {
  if (bytes.empty()) throw Error(what + ": the file is empty");
  switch (entry.kind) {
    case Kind::kJpeg:
      return DecodeJpeg(bytes, what, 0, 0, progress, preview);
    case Kind::kPng:
      return DecodePng(bytes, what);
    case Kind::kTiff:
      return DecodeTiff(bytes, what, progress);
    case Kind::kJp2File:
      return DecodeJp2(bytes, Jp2Container::kFile, what);
    case Kind::kJ2kStream:
      return DecodeJp2(bytes, Jp2Container::kCodeStream, what);
    case Kind::kRaw:
      return DecodeCameraRaw(bytes, what);
    case Kind::kMagick:
      // A .dib is either a whole bitmap file or the bare bitmap without its "BM" file header.
      if (extension == "dib" && !(bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')) {
        return DecodeWithMagick(bytes, "DIB", what);
      }
      return DecodeWithMagick(bytes, entry.coder, what);
    case Kind::kBitmap:
    case Kind::kPdf:
    case Kind::kPs:
    case Kind::kEps:
      break;
  }
  throw Error(what + ": no reader for this format");
}

// Recognises the formats that carry a signature, so a buffer is decoded by its content.
const FormatEntry* EntryFromContent(ByteSpan bytes, std::string& coder) {
  Kind kind;
  if (LooksLikeJpeg(bytes)) {
    kind = Kind::kJpeg;
  } else if (LooksLikePng(bytes)) {
    kind = Kind::kPng;
  } else if (LooksLikeTiff(bytes)) {
    kind = Kind::kTiff;
  } else if (LooksLikeJp2File(bytes)) {
    kind = Kind::kJp2File;
  } else if (LooksLikeJ2kCodeStream(bytes)) {
    kind = Kind::kJ2kStream;
  } else {
    coder = MagickCoderFromContent(bytes);
    if (coder.empty()) return nullptr;
    kind = Kind::kMagick;
  }
  for (const auto& entry : ReadTable()) {
    if (entry.kind == kind && (kind != Kind::kMagick || coder == entry.coder)) return &entry;
  }
  return nullptr;
}

// Owns the temporary file until it is renamed over the target, so that every early exit removes
// it and the target is only ever replaced by a complete file.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& target) : target_(target) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
      throw Error("cannot write " + Describe(target) + ": the folder " + folder.string() +
                  " does not exist");
    }
    if (!std::filesystem::is_directory(folder, ec)) {
      throw Error("cannot write " + Describe(target) + ": " + folder.string() + " is not a folder");
    }
    if (std::filesystem::is_directory(target, ec)) {
      throw Error("cannot write " + Describe(target) + ": a folder has that name");
    }
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX.tmp";
    std::string pattern = (folder / name).string();
    fd_ = ::mkstemps(pattern.data(), 4);
    if (fd_ < 0) Fail(std::strerror(errno));
    path_ = pattern;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    } else if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int Fd() const { return fd_; }

  // A stdio stream over the file for writers that want one; the file is then closed through it.
  std::FILE* Stream() {
    if (stream_ == nullptr) {
      stream_ = ::fdopen(fd_, "wb");
      if (stream_ == nullptr) Fail(std::strerror(errno));
    }
    return stream_;
  }

  void Write(ByteSpan bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(std::strerror(errno));
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  void Commit() {
    if (stream_ != nullptr && std::fflush(stream_) != 0) Fail(std::strerror(errno));
    // Files made by mkstemps are private to their owner: a replaced file keeps its mode, a new
    // one gets the mode any new file would.
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0) {
      ::fchmod(fd_, existing.st_mode & 07777);
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd_, 0666 & ~mask);
    }
    // Without the sync a crash soon after the rename could leave an empty file in the target's
    // place, losing the old picture as well as the new one.
    if (::fsync(fd_) != 0) Fail(std::strerror(errno));
    int closed = 0;
    if (stream_ != nullptr) {
      closed = std::fclose(stream_);
      stream_ = nullptr;
    } else {
      closed = ::close(fd_);
    }
    fd_ = -1;
    if (closed != 0) Fail(std::strerror(errno));
    if (std::rename(path_.c_str(), target_.c_str()) != 0) Fail(std::strerror(errno));
    path_.clear();
  }

 private:
  [[noreturn]] void Fail(const char* reason) {
    throw Error("cannot write " + Describe(target_) + ": " + reason);
  }

  std::filesystem::path target_;
  std::string path_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
};

void Encode(const FormatEntry& entry, const ImageView& image, const WriteOptions& options,
            const ProgressFn& progress, TempFile& out) {
  const int quality = std::clamp(options.jpeg_quality, 1, 100);
  switch (entry.kind) {
    case Kind::kJpeg:
      return out.Write(EncodeJpegStrips(image, quality, progress));
    case Kind::kPng:
      return EncodePng(image, out.Stream());
    case Kind::kTiff:
      return EncodeTiff(image, out.Fd(), "TIFF", progress);
    case Kind::kJp2File:
      return EncodeJp2(image, Jp2Container::kFile, out.Fd(), progress);
    case Kind::kJ2kStream:
      return EncodeJp2(image, Jp2Container::kCodeStream, out.Fd(), progress);
    case Kind::kMagick:
      return out.Write(EncodeWithMagick(image, entry.coder));
    case Kind::kBitmap:
      return out.Write(EncodeBitmap(image, entry.bitmap));
    case Kind::kPdf:
      return out.Write(EncodePdf(image, quality));
    case Kind::kPs:
      return out.Write(EncodePostScript(image, quality, false));
    case Kind::kEps:
      return out.Write(EncodePostScript(image, quality, true));
    case Kind::kRaw:
      break;
  }
  throw Error("no writer for this format");
}

}  // namespace

const std::vector<FileFormat>& ReadableFormats() {
  static const std::vector<FileFormat> formats = ToFormats(ReadTable());
  return formats;
}

const std::vector<FileFormat>& WritableFormats() {
  static const std::vector<FileFormat> formats = ToFormats(WriteTable());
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
  return Find(ReadTable(), lower_extension) != nullptr;
}

bool CanWriteExtension(const std::string& lower_extension) {
  return Find(WriteTable(), lower_extension) != nullptr;
}

std::optional<Image> ReadImageFile(const std::filesystem::path& path, const ProgressFn& progress,
                                   const PreviewFn& preview) {
  const std::string extension = LowerExtension(path);
  const FormatEntry* entry = Find(ReadTable(), extension);
  if (entry == nullptr) return std::nullopt;
  const Bytes bytes = ReadWholeFile(path);
  Image image = Decode(*entry, extension, bytes, Describe(path), progress, preview);
  if (progress) progress(100);
  return image;
}

Image ReadImageMemory(std::span<const std::uint8_t> bytes, const std::string& extension_hint,
                      const std::string& what) {
  if (bytes.empty()) throw Error(what + ": no data");
  std::string coder;
  if (const FormatEntry* entry = EntryFromContent(bytes, coder)) {
    return Decode(*entry, "", bytes, what, {});
  }
  const FormatEntry* entry = Find(ReadTable(), extension_hint);
  if (entry == nullptr) throw Error(what + ": not a picture in a format this program reads");
  return Decode(*entry, extension_hint, bytes, what, {});
}

bool WriteImageFile(const ImageView& image, const std::filesystem::path& path,
                    const WriteOptions& options, const ProgressFn& progress) {
  const FormatEntry* entry = Find(WriteTable(), LowerExtension(path));
  if (entry == nullptr) return false;
  if (image.width <= 0 || image.height <= 0 || image.data == nullptr) {
    throw Error("cannot write " + Describe(path) + ": the picture is empty");
  }
  // Made before encoding, so a missing folder is reported without first doing the work.
  TempFile temp(path);
  try {
    Encode(*entry, image, options, progress, temp);
  } catch (const Error& e) {
    throw Error("cannot write " + Describe(path) + ": " + e.what());
  }
  temp.Commit();
  if (progress) progress(100);
  return true;
}

}  // namespace tesserine
