/*
 * Writes a poster as one JPEG or one PNG from bands of rows handed over from top to bottom. Each
 * opener first refuses sizes that cannot be written, then builds a writer whose constructor picks
 * a band height of whole strips or pieces. The caller passes bands of BandHeight() rows, the last
 * one shorter if need be, to WriteBand and then calls Commit. Both steps run through
 * RunPosterStep, so a failure or stop caught there sets broken_ and later steps are refused.
 */
#include "imaging/codecs/poster_stream.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_parallel.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/poster_step.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

// A band holds about this many bytes of pixels, so that a band of a wide poster stays a small
// share of memory while holding enough strips or pieces to keep every worker busy.
constexpr std::size_t kBandBytes = std::size_t{64} << 20;
constexpr int kMinPiecesPerBand = 16;
constexpr int kMaxPiecesPerBand = 32;

// Strips of a JPEG poster are whole rows of 16 x 16 blocks, at least this many pixels each so
// that libjpeg's set-up for each is a small part of its work.
constexpr int kBlockRows = 16;
constexpr std::int64_t kMinStripPixels = std::int64_t{1} << 16;

// The floor of 16 pieces wins over kBandBytes, so a band can exceed 64 MiB. Pieces of 1 MiB would
// give 64 and are held to 32, pieces of 3 MiB give 21, and pieces of 8 MiB would give 8 but are
// raised to 16, a band of 128 MiB.
int PiecesPerBand(std::size_t piece_bytes) {
  return static_cast<int>(std::clamp<std::size_t>(
      kBandBytes / std::max<std::size_t>(1, piece_bytes), kMinPiecesPerBand, kMaxPiecesPerBand));
}

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Encodes each strip of a band by itself and joins the results in order in the file. One set of
// headers, made from strip 0, serves the whole picture, so every strip has to be encoded at the
// same quality_.
class JpegPosterWriter final : public PosterWriter {
 public:
  // The width must be above 0, which CheckFits ensures before construction: at 0 the divisions
  // below would be by zero.
  JpegPosterWriter(const std::filesystem::path& path, int width, int height,
                   const PosterOptions& options)
      : path_(path),
        width_(width),
        height_(height),
        quality_(std::clamp(options.quality, 1, 100)),
        dpi_(std::max(0, options.dpi)),
        cancel_(options.cancel),
        file_(path) {
    // A restart interval counts at most 65,535 blocks of 16 x 16.
    const int blocks_across = (width + kBlockRows - 1) / kBlockRows;
    const int most = std::max(1, 65535 / blocks_across);
    // Rounded up to whole block rows. At width 1000 a block row has 16,000 pixels, so 5 are wanted
    // to reach 65,536; `most` is 65535 / 63 = 1040, strips are 80 rows, and 32 of them make a band
    // of 2560.
    const int wanted = static_cast<int>((kMinStripPixels + std::int64_t{width} * kBlockRows - 1) /
                                        (std::int64_t{width} * kBlockRows));
    strip_height_ = kBlockRows * std::clamp(wanted, 1, most);
    band_height_ = strip_height_ * PiecesPerBand(std::size_t{3} * static_cast<std::size_t>(width) *
                                                 static_cast<std::size_t>(strip_height_));
  }

  int BandHeight() const override { return band_height_; }

  void WriteBand(const ImageView& rows) override {
    RunPosterStep(path_, broken_, [&] {
      if (cancel_ != nullptr) cancel_->ThrowIfCancelled();
      CheckPosterBand(rows, width_, top_, band_height_, height_);
      const int strips = (rows.height + strip_height_ - 1) / strip_height_;
      // Exact, because only the last band may be shorter than band_height_, a multiple of
      // strip_height_. In a 1000 x 5000 poster the second band starts at strip 2560 / 80 = 32, and
      // its 2440 rows make 31 strips, the last of 40 rows. That strip has index 62, the final one
      // of count = 63.
      const int first = top_ / strip_height_;
      const int count = (height_ + strip_height_ - 1) / strip_height_;
      std::vector<std::vector<std::uint8_t>> encoded(static_cast<std::size_t>(strips));
      ParallelForOrdered(
          strips,
          [&](int s) {
            const int top = s * strip_height_;
            // Each call fills only its own slot of a vector sized beforehand, so the workers need
            // no lock.
            encoded[static_cast<std::size_t>(s)] = EncodeJpeg(
                rows.Sub(0, top, width_, std::min(strip_height_, rows.height - top)), quality_);
          },
          [&](int s) {
            const std::vector<std::uint8_t>& strip = encoded[static_cast<std::size_t>(s)];
            const int index = first + s;
            if (index == 0) {
              std::vector<std::uint8_t> headers =
                  JoinedJpegHeaders(strip, width_, height_, strip_height_);
              // The density goes in before the headers are written, as they are written only once.
              if (dpi_ > 0) SetJpegDensity(headers, dpi_);
              file_.Write(headers);
            }
            WriteJoinedJpegStrip(strip, index, index + 1 == count,
                                 [this](std::span<const std::uint8_t> part) { file_.Write(part); });
            // Swapping with an empty vector releases the strip's memory at once; clear() would
            // keep its capacity until the band ends.
            std::vector<std::uint8_t>().swap(encoded[static_cast<std::size_t>(s)]);
          });
      top_ += rows.height;
    });
  }

  void Commit() override {
    RunPosterStep(path_, broken_, [&] {
      if (cancel_ != nullptr) cancel_->ThrowIfCancelled();
      // The headers already announce height_ rows, so a poster that stopped early must not be
      // committed.
      if (top_ != height_) {
        throw Error("the poster's " + std::to_string(height_) + " rows did not all arrive (" +
                    std::to_string(top_) + ")");
      }
      file_.Commit();
    });
  }

 private:
  std::filesystem::path path_;
  int width_;
  int height_;
  int quality_;
  int dpi_;
  const CancelToken* cancel_;
  AtomicFile file_;
  int strip_height_ = kBlockRows;
  int band_height_ = kBlockRows;
  int top_ = 0;  // rows written
  bool broken_ = false;
};

class PngPosterWriter final : public PosterWriter {
 public:
  PngPosterWriter(const std::filesystem::path& path, int width, int height,
                  const PosterOptions& options)
      : path_(path),
        width_(width),
        height_(height),
        cancel_(options.cancel),
        file_(path),
        stream_(width, height, std::max(0, options.dpi), file_.Fd(), path) {
    // Bands of whole pieces are compressed where they lie, without a copy.
    const int piece = stream_.PieceRows();
    band_height_ = piece * PiecesPerBand(std::size_t{3} * static_cast<std::size_t>(width) *
                                         static_cast<std::size_t>(piece));
  }

  int BandHeight() const override { return band_height_; }

  void WriteBand(const ImageView& rows) override {
    RunPosterStep(path_, broken_, [&] {
      if (cancel_ != nullptr) cancel_->ThrowIfCancelled();
      CheckPosterBand(rows, width_, top_, band_height_, height_);
      stream_.Add(rows);
      top_ += rows.height;
    });
  }

  void Commit() override {
    RunPosterStep(path_, broken_, [&] {
      if (cancel_ != nullptr) cancel_->ThrowIfCancelled();
      // The stream works on file_'s descriptor, so it has to be finished before the file is
      // committed.
      stream_.Finish();
      file_.Commit();
    });
  }

 private:
  std::filesystem::path path_;
  int width_;
  int height_;
  const CancelToken* cancel_;
  AtomicFile file_;
  // Must stay declared after file_: members are initialised in declaration order, and this one is
  // built from file_.Fd().
  PngRowStream stream_;
  int band_height_ = 1;
  int top_ = 0;
  bool broken_ = false;
};

}  // namespace

namespace {

// What CheckPosterFits says of a poster written as JPEG, whatever its file's name.
void CheckFits(const std::filesystem::path& path, int width, int height, bool jpeg) {
  const std::string name = path.string();
  const std::vector<std::string> args = {name, std::to_string(width), std::to_string(height)};
  // The height has no upper limit here; only a JPEG bounds it, below.
  if (width <= 0 || height <= 0 || width > kMaxBandSide) {
    throw Error(ErrorKind::kPictureTooLarge,
                name + ": a poster of " + Size(width, height) + " pixels cannot be written", args);
  }
  if (jpeg && (width > kMaxJpegPosterSide || height > kMaxJpegPosterSide)) {
    throw Error(ErrorKind::kPictureTooLarge,
                name + ": a JPEG holds at most " + std::to_string(kMaxJpegPosterSide) +
                    " pixels a side, and this poster is " + Size(width, height) +
                    "; write it as .tif or .dzi",
                args);
  }
}

}  // namespace

void CheckPosterFits(const std::filesystem::path& path, int width, int height) {
  CheckFits(path, width, height, WritesJpeg(LowerExtension(path)));
}

std::unique_ptr<PosterWriter> OpenJpegPosterWriter(const std::filesystem::path& path, int width,
                                                   int height, const PosterOptions& options) {
  // Passes true rather than going by the extension, so the JPEG limit holds whatever the file is
  // called.
  CheckFits(path, width, height, true);
  return std::make_unique<JpegPosterWriter>(path, width, height, options);
}

std::unique_ptr<PosterWriter> OpenPngPosterWriter(const std::filesystem::path& path, int width,
                                                  int height, const PosterOptions& options) {
  CheckPosterFits(path, width, height);
  return std::make_unique<PngPosterWriter>(path, width, height, options);
}

}  // namespace tesserine
