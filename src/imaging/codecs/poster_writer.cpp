/*
 * Picks the poster writer for a path by its lower-cased extension. One list decides what is
 * accepted, both for hosts asking beforehand and for the opening call, which checks against it and
 * then branches to a format's own opener.
 */
#include "imaging/codecs/poster_writer.h"

#include <algorithm>

#include "imaging/codecs/deep_zoom.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/poster_stream.h"
#include "imaging/codecs/poster_tiff.h"
#include "imaging/error.h"

namespace tesserine {

const std::vector<std::string>& PosterExtensions() {
  static const std::vector<std::string> extensions = {"tif", "tiff", "dzi", "jpg", "jpeg", "png"};
  return extensions;
}

// The match is exact, without a dot: "tif" is found, "TIF" and ".tif" are not.
bool IsPosterExtension(const std::string& lower_extension) {
  const std::vector<std::string>& all = PosterExtensions();
  return std::find(all.begin(), all.end(), lower_extension) != all.end();
}

void CheckPosterExtension(const std::filesystem::path& path) {
  const std::string extension = LowerExtension(path);
  if (IsPosterExtension(extension)) return;
  throw Error(
      ErrorKind::kUnknownFormat,
      path.string() + ": posters are written as .tif, .dzi, .jpg or .png, not '." + extension + "'",
      {path.string()});
}

std::unique_ptr<PosterWriter> OpenPosterWriter(const std::filesystem::path& path, int width,
                                               int height, const PosterOptions& options) {
  CheckPosterExtension(path);
  const std::string extension = LowerExtension(path);
  if (extension == "tif" || extension == "tiff") {
    return OpenTiffPosterWriter(path, width, height, options);
  }
  if (extension == "dzi") return OpenDeepZoomWriter(path, width, height, options);
  if (extension == "jpg" || extension == "jpeg") {
    return OpenJpegPosterWriter(path, width, height, options);
  }
  // Only "png" gets here, since the check above threw for anything unlisted. An extension added to
  // the list without its own branch would be written as PNG.
  return OpenPngPosterWriter(path, width, height, options);
}

}  // namespace tesserine
