#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/photo_metadata.h"
#include "imaging/layered_image.h"

namespace tesserine {

// The one picture the user edits: its layers and its zoom. The document keeps its undo history;
// everything that can be decided without a window is decided here.
class WorkingImage {
 public:
  // Any change to the picture goes through here, which drops its encoding kept for saving.
  LayeredImage& Picture() {
    encoded_for_save_.reset();
    return picture_;
  }
  const LayeredImage& Picture() const { return picture_; }
  int PictureWidth() const { return picture_.Base().Width(); }
  int PictureHeight() const { return picture_.Base().Height(); }
  bool Empty() const { return picture_.Base().Empty(); }

  double ZoomPercent() const { return zoom_percent_; }
  void SetZoomPercent(double zoom) { zoom_percent_ = zoom; }

  // JPEG quality of file output, also used for the first copy into the mosaic's work images.
  int JpegQuality() const { return jpeg_quality_; }
  void SetJpegQuality(int quality) { jpeg_quality_ = quality; }

  // The resolution a save records (dpi), where the format has a field for it; 0 records none.
  // Opening a file sets none; a mosaic sets the one it was made for.
  int Dpi() const { return dpi_; }
  void SetDpi(int dpi) { dpi_ = dpi; }

  // The loaded photo's metadata, written again on save. A new picture made from others (a mosaic)
  // forgets it: the saved file then carries only the program's Software tag.
  const KeptMetadata& Metadata() const { return metadata_; }
  void SetMetadata(KeptMetadata metadata) { metadata_ = std::move(metadata); }
  void ForgetPhotoMetadata() { metadata_ = {}; }

  // For a caller that saves the picture right after making it (the command line): the work that
  // makes a new picture in JPEG strips (a large mosaic) may then encode it for the save as each
  // strip is finished, at JpegQuality(), and the save of a JPEG at that quality writes that
  // encoding instead of encoding the picture again. Off by default.
  void SetEncodesAheadForSave(bool on) { encodes_ahead_ = on; }
  bool EncodesAheadForSave() const { return encodes_ahead_; }
  // The picture's JPEG strips at JpegQuality(), made as it was finished; dropped by any change.
  void KeepEncodedForSave(JpegStripPieces strips) { encoded_for_save_ = std::move(strips); }

  // Replaces the base layer's picture with the file's. Returns false, changing nothing, when no
  // reader knows the extension. On any error the picture stays as it was.
  // `preview` may be shown a rough picture before the load completes (progressive JPEGs).
  bool LoadPicture(const std::filesystem::path& path, const ProgressFn& progress = {},
                   const PreviewFn& preview = {});
  // Writes the base layer in the format the extension names. Returns false when the path is
  // empty or no writer knows the extension (nothing is written then).
  bool SavePicture(const std::filesystem::path& path, const ProgressFn& progress = {},
                   const CancelToken* cancel = nullptr) const;

  // The open command's core: drop extra layers, then load. Returns what LoadPicture returned.
  bool Open(const std::filesystem::path& path, const ProgressFn& progress = {});
  // The save command's core: flatten, then write. An empty path does nothing.
  bool Save(const std::filesystem::path& path, const ProgressFn& progress = {});

  // Runs a processing operation on the current layer's picture.
  template <typename Operation>
  void Process(Operation&& operation) {
    encoded_for_save_.reset();
    operation(picture_.CurrentLayer().image);
  }
  void ConvertToGray();

 private:
  LayeredImage picture_;
  double zoom_percent_ = 100.0;
  int jpeg_quality_ = 80;
  int dpi_ = 0;
  KeptMetadata metadata_;
  bool encodes_ahead_ = false;
  std::optional<JpegStripPieces> encoded_for_save_;
};

}  // namespace tesserine
