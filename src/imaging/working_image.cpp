#include "imaging/working_image.h"

#include "imaging/operations.h"

namespace tesserine {

bool WorkingImage::LoadPicture(const std::filesystem::path& path, const ProgressFn& progress,
                               const PreviewFn& preview) {
  KeptMetadata metadata;
  std::optional<Image> loaded = ReadImageFile(path, progress, preview, &metadata);
  if (!loaded) return false;
  picture_.Base() = std::move(*loaded);
  metadata_ = std::move(metadata);
  return true;
}

bool WorkingImage::SavePicture(const std::filesystem::path& path, const ProgressFn& progress,
                               const CancelToken* cancel) const {
  if (path.empty() || Empty()) return false;
  WriteOptions options;
  options.jpeg_quality = jpeg_quality_;
  options.metadata = &metadata_;
  options.cancel = cancel;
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
