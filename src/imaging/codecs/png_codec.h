#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/cancel.h"
#include "imaging/codecs/progress.h"
#include "imaging/image.h"

namespace tesserine {

bool LooksLikePng(std::span<const std::uint8_t> bytes);

// Decodes a PNG of any colour type and depth to 8-bit RGB; transparency is composited on white.
Image DecodePng(std::span<const std::uint8_t> bytes, const std::string& what);

// Writes the picture as an 8-bit RGB PNG to the open file descriptor, naming `target` in errors.
// Rows are filtered and deflated in pieces on every worker and joined into one standard stream;
// progress follows the rows written. A cancelled `cancel` stops the work between pieces of rows
// (throwing Cancelled). With `dpi` above 0 the file records it in a pHYs chunk.
void EncodePng(const ImageView& image, int fd, const std::filesystem::path& target,
               const ProgressFn& progress = {}, const CancelToken* cancel = nullptr, int dpi = 0);

// A PNG written to an open file descriptor as its rows arrive, top to bottom, the same bytes as
// EncodePng writes of the whole picture: rows are filtered and deflated in pieces on every
// worker, each piece primed with the rows before it, and joined into one standard stream. Only
// the rows of the pieces in hand are held, and the few before them that the next piece reads.
class PngRowStream {
 public:
  // Writes the signature and the header, with a pHYs chunk for `dpi` above 0.
  PngRowStream(int width, int height, int dpi, int fd, const std::filesystem::path& target);
  PngRowStream(const PngRowStream&) = delete;
  PngRowStream& operator=(const PngRowStream&) = delete;

  // Rows compressed as one piece: rows added in multiples of it are compressed where they lie.
  int PieceRows() const { return piece_rows_; }
  // The picture's next rows, any number of them. After each piece is written, `written` gets the
  // number of the picture's rows written so far, on the calling thread; what it throws (a stop)
  // is passed on.
  void Add(const ImageView& rows, const std::function<void(int rows_written)>& written = {});
  // After the last row: the end of the file. Throws Error when rows are missing.
  void Finish();

 private:
  void WriteChunk(const char* type, std::span<const std::uint8_t> data);

  int width_;
  int height_;
  int fd_;
  std::filesystem::path target_;
  int piece_rows_ = 1;
  int received_ = 0;    // rows added
  int next_piece_ = 0;  // the first row not yet written
  std::uint32_t adler_ = 1;
  Image kept_;  // rows kept_top_ and on, from bands added before
  int kept_top_ = 0;
};

struct PngChunk {
  const char* type;  // four letters, e.g. "eXIf"
  std::vector<std::uint8_t> data;
};

// The PNG file with `chunks` put right after its header chunk, where every reader looks for a
// colour profile or metadata; empty when `png` does not start with a header chunk.
std::vector<std::uint8_t> AddPngChunks(std::span<const std::uint8_t> png,
                                       std::span<const PngChunk> chunks);

// The data of an iCCP chunk holding the colour profile `icc` named `name`.
std::vector<std::uint8_t> PngProfileChunk(std::string_view name, std::span<const std::uint8_t> icc);

}  // namespace tesserine
