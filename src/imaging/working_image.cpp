#include "imaging/working_image.h"

#include "imaging/operations.h"

namespace tesserine {

bool WorkingImage::LoadPicture(const std::filesystem::path& path, const ProgressFn& progress,
                               const PreviewFn& preview) {
  KeptMetadata metadata;
  std::optional<Image> loaded = ReadImageFile(path, progress, preview, &metadata);
  if (!loaded) return false;
  encoded_for_save_.reset();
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
  const ImageView picture = picture_.Base().View();
  if (encoded_for_save_ && encoded_for_save_->quality == jpeg_quality_ &&
      encoded_for_save_->width == picture.width && encoded_for_save_->height == picture.height) {
    options.encoded_jpeg = &*encoded_for_save_;
  }
  return WriteImageFile(picture, path, options, progress);
}

bool WorkingImage::Open(const std::filesystem::path& path, const ProgressFn& progress) {
  encoded_for_save_.reset();
  picture_.KeepBaseLayerOnly();
  return LoadPicture(path, progress);
}

bool WorkingImage::Save(const std::filesystem::path& path, const ProgressFn& progress) {
  if (path.empty()) return false;
  if (picture_.LayerCount() > 1) encoded_for_save_.reset();
  picture_.FlattenLayers();
  return SavePicture(path, progress);
}

void WorkingImage::ConvertToGray() {
  Process([](Image& image) { tesserine::ConvertToGray(image); });
}

}  // namespace tesserine
