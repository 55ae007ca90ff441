/*
 * Moves the picture between files and layers while keeping its encoding for saving in step with
 * the pixels. Loading fills the base layer and commits only after the read succeeds; saving writes
 * the base layer, so Save flattens first.
 */
#include "imaging/working_image.h"

#include "imaging/operations.h"

namespace tesserine {

bool WorkingImage::LoadPicture(const std::filesystem::path& path, const ProgressFn& progress,
                               const PreviewFn& preview) {
  KeptMetadata metadata;
  // Read into locals first: a failed read returns before the picture, metadata, dpi or kept
  // encoding is touched.
  std::optional<Image> loaded = ReadImageFile(path, progress, preview, &metadata);
  if (!loaded) return false;
  encoded_for_save_.reset();
  picture_.Base() = std::move(*loaded);
  metadata_ = std::move(metadata);
  dpi_ = 0;
  return true;
}

bool WorkingImage::SavePicture(const std::filesystem::path& path, const ProgressFn& progress,
                               const CancelToken* cancel) const {
  if (path.empty() || Empty()) return false;
  WriteOptions options;
  options.jpeg_quality = jpeg_quality_;
  options.dpi = dpi_;
  options.metadata = &metadata_;
  options.cancel = cancel;
  // The JPEG writer uses the kept strips only when they match the quality and size it writes.
  if (encoded_for_save_) options.encoded_jpeg = &*encoded_for_save_;
  return WriteImageFile(picture_.Base().View(), path, options, progress);
}

bool WorkingImage::Open(const std::filesystem::path& path, const ProgressFn& progress) {
  encoded_for_save_.reset();
  picture_.KeepBaseLayerOnly();
  return LoadPicture(path, progress);
}

bool WorkingImage::Save(const std::filesystem::path& path, const ProgressFn& progress) {
  if (path.empty()) return false;
  // Flattening several layers changes the base's pixels, so strips encoded earlier no longer
  // match; with a single layer they stay and SavePicture can pass them on.
  if (picture_.LayerCount() > 1) encoded_for_save_.reset();
  picture_.FlattenLayers();
  return SavePicture(path, progress);
}

void WorkingImage::ConvertToGray() {
  Process([](Image& image) { tesserine::ConvertToGray(image); });
}

}  // namespace tesserine
