#include "imaging/codecs/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

enum class Codec { kJpeg };

struct FormatEntry {
  const char* name;
  std::vector<std::string> extensions;
  Codec codec;
};

const std::vector<FormatEntry>& ReadTable() {
  static const std::vector<FormatEntry> table = {
      {"JPEG", {"jpg", "jpeg", "jpe", "jif"}, Codec::kJpeg},
  };
  return table;
}

const std::vector<FormatEntry>& WriteTable() {
  static const std::vector<FormatEntry> table = {
      {"JPEG", {"jpg", "jpeg", "jpe", "jif"}, Codec::kJpeg},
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

Bytes ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      throw Error("cannot open " + Describe(path) + ": the file does not exist");
    }
    throw Error("cannot open " + Describe(path) + ": " + std::strerror(err));
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw Error("cannot open " + Describe(path) + ": it is a folder");
  }
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error("cannot read " + Describe(path) + ": read error");
  return bytes;
}

Image Decode(Codec codec, ByteSpan bytes, const std::string& what, const ProgressFn& progress) {
  if (bytes.empty()) throw Error(what + ": the file is empty");
  switch (codec) {
    case Codec::kJpeg:
      return DecodeJpeg(bytes, what, 0, 0, progress);
  }
  throw Error(what + ": no reader for this format");
}

Bytes Encode(Codec codec, const ImageView& image, const std::string& /*extension*/,
             const WriteOptions& options, const ProgressFn& progress) {
  switch (codec) {
    case Codec::kJpeg:
      return EncodeJpeg(image, std::clamp(options.jpeg_quality, 1, 100), progress);
  }
  throw Error("no writer for this format");
}

// Recognises the formats that carry a signature, so a buffer is decoded by its content.
std::optional<Codec> CodecFromContent(ByteSpan bytes) {
  if (LooksLikeJpeg(bytes)) return Codec::kJpeg;
  return std::nullopt;
}

// Owns the temporary file until it is renamed over the target, so that every early exit removes
// it and the target is only ever replaced by a complete file.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& target) : target_(target) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      throw Error("cannot write " + Describe(target) + ": the folder " + folder.string() +
                  " does not exist");
    }
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX.tmp")).string();
    fd_ = ::mkstemps(pattern.data(), 4);
    if (fd_ < 0) {
      throw Error("cannot write " + Describe(target) + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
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
    // Files made by mkstemps are private to their owner; a saved picture gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    if (::fsync(fd_) != 0) Fail(std::strerror(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(std::strerror(errno));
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
};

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

std::optional<Image> ReadImageFile(const std::filesystem::path& path, const ProgressFn& progress) {
  const FormatEntry* entry = Find(ReadTable(), LowerExtension(path));
  if (entry == nullptr) return std::nullopt;
  const Bytes bytes = ReadWholeFile(path);
  Image image = Decode(entry->codec, bytes, Describe(path), progress);
  if (progress) progress(100);
  return image;
}

Image ReadImageMemory(std::span<const std::uint8_t> bytes, const std::string& extension_hint,
                      const std::string& what) {
  if (bytes.empty()) throw Error(what + ": no data");
  if (auto codec = CodecFromContent(bytes)) return Decode(*codec, bytes, what, {});
  const FormatEntry* entry = Find(ReadTable(), extension_hint);
  if (entry == nullptr) throw Error(what + ": not a picture in a format this program reads");
  return Decode(entry->codec, bytes, what, {});
}

bool WriteImageFile(const ImageView& image, const std::filesystem::path& path,
                    const WriteOptions& options, const ProgressFn& progress) {
  const std::string extension = LowerExtension(path);
  const FormatEntry* entry = Find(WriteTable(), extension);
  if (entry == nullptr) return false;
  if (image.width <= 0 || image.height <= 0) {
    throw Error("cannot write " + Describe(path) + ": the picture is empty");
  }
  // Checked before encoding, so a missing folder is reported without first doing the work.
  TempFile temp(path);
  Bytes bytes;
  try {
    bytes = Encode(entry->codec, image, extension, options, progress);
  } catch (const Error& e) {
    throw Error("cannot write " + Describe(path) + ": " + e.what());
  }
  temp.Write(bytes);
  temp.Commit();
  if (progress) progress(100);
  return true;
}

}  // namespace tesserine
