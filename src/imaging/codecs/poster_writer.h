#pragma once

// Writers of pictures too large to be held in memory (posters): the picture arrives as bands of
// whole rows, top to bottom, and each band is encoded and written before the next is asked for,
// so the memory they take follows the width, never the height.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/image.h"

namespace tesserine {

enum class TiffCompression { kJpeg, kDeflate };

// What a page that shows a poster owes the authors of its tiles, one entry a tile laid.
struct PageCredit {
  std::string title;
  std::string author;       // may be empty
  std::string licence;      // short name, "CC BY-SA 4.0"
  std::string licence_url;  // may be empty
  std::string source_page;  // the image's page at its library
};

struct PosterOptions {
  int quality = 80;  // JPEG quality of JPEG files, JPEG-compressed TIFF tiles and Deep Zoom tiles
  int dpi = 0;       // recorded in the file where the format has a field for it; 0 records none
  TiffCompression tiff_compression = TiffCompression::kJpeg;
  // Deep Zoom: the folder of the viewer's script and pictures copied beside the page, and the
  // credits the page lists.
  std::filesystem::path viewer_folder;
  std::vector<PageCredit> credits;
  // Checked between bands; a stop throws Cancelled and leaves nothing behind.
  const CancelToken* cancel = nullptr;
};

// One poster being written. Bands go in order, each of BandHeight() rows of the whole width (the
// last one may be shorter); Commit() after the last puts the files in place. A writer dropped
// without a commit (a failure, a stop) removes everything it wrote and leaves any older output
// as it was, as does a signal that ends the process.
class PosterWriter {
 public:
  virtual ~PosterWriter() = default;
  virtual int BandHeight() const = 0;
  virtual void WriteBand(const ImageView& rows) = 0;
  virtual void Commit() = 0;
};

// Whether posters are written under this lower-cased extension: tif and tiff (a tiled pyramidal
// TIFF), dzi (a Deep Zoom export), jpg and jpeg, png.
bool IsPosterExtension(const std::string& lower_extension);
// The extensions IsPosterExtension takes, in the order the file dialogs list them.
const std::vector<std::string>& PosterExtensions();

// Throws Error (ErrorKind::kUnknownFormat) when posters are not written under the path's
// extension, so that a host can refuse before any work.
void CheckPosterExtension(const std::filesystem::path& path);

// The writer of a width x height poster in the format the path's extension names. Refuses
// (ErrorKind::kUnknownFormat) an extension posters are not written under, and whatever
// CheckPosterFits refuses, before anything is written.
std::unique_ptr<PosterWriter> OpenPosterWriter(const std::filesystem::path& path, int width,
                                               int height, const PosterOptions& options);

}  // namespace tesserine
