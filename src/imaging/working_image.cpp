#include "imaging/working_image.h"

#include "imaging/codecs/file_io.h"
#include "imaging/error.h"
#include "imaging/operations.h"

namespace tesserine {

bool WorkingImage::LoadPicture(const std::filesystem::path& path, const ProgressFn& progress,
                               const PreviewFn& preview) {
  std::optional<Image> loaded = ReadImageFile(path, progress, preview);
  if (!loaded) return false;
  picture_.Base() = std::move(*loaded);
  // Read once more for its metadata alone; the file is in the system's cache by now. Past this
  // size (no camera's photo comes near it) the copy would double the memory held: the metadata is
  // then left behind.
  constexpr std::uint64_t kMaxMetadataFileBytes = std::uint64_t{256} << 20;
  try {
    metadata_ = ReadKeptMetadata(ReadWholeFile(path, kMaxMetadataFileBytes).Span());
  } catch (const Error&) {
    metadata_ = {};
  }
  return true;
}

bool WorkingImage::SavePicture(const std::filesystem::path& path,
                               const ProgressFn& progress) const {
  if (path.empty() || Empty()) return false;
  WriteOptions options;
  options.jpeg_quality = jpeg_quality_;
  options.metadata = &metadata_;
  return WriteImageFile(picture_.Base().View(), path, options, progress);
}

bool WorkingImage::Open(const std::filesystem::path& path, const ProgressFn& progress) {
  picture_.KeepBaseLayerOnly();
  return LoadPicture(path, progress);
}

bool WorkingImage::Save(const std::filesystem::path& path, const ProgressFn& progress) {
  if (path.empty()) return false;
  picture_.FlattenLayers();
  return SavePicture(path, progress);
}

void WorkingImage::ConvertToGray() {
  Process([](Image& image) { tesserine::ConvertToGray(image); });
}

}  // namespace tesserine
