#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/colour.h"
#include "imaging/image.h"
#include "mosaic/tile_signature.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tesserine {

// What the analysis keeps of one picture file: its tile, average colour and signature.
struct AnalysedTile {
  Image tile;
  Colour average = 0;
  TileSignature signature;
};

// Identifies one analysis of one file: a file that has changed since (other size or
// modification time) or another tile size or colour mode is another key.
struct AnalysisKey {
  std::string path;  // absolute
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  int tile_size = 0;
  bool gray_levels = false;
};

// The key of a file as it is now; nothing when it cannot be examined.
std::optional<AnalysisKey> KeyOfFile(const std::filesystem::path& path, int tile_size,
                                     bool gray_levels);

// $XDG_CACHE_HOME/tesserine, else ~/.cache/tesserine; empty when neither can be known.
std::filesystem::path DefaultCacheFolder();

// What went wrong with a cache, for hosts that word it themselves.
enum class CacheProblem {
  kNone,
  kUnusable,    // no folder known, or the database could not be opened or read: no cache at all
  kRemade,      // the database was damaged or of another format and was made anew
  kNotWritten,  // results could not be saved (read-only folder, full disk)
};

// Analysis results kept on disk between runs, in an SQLite database in `folder`. SQLite's own
// locking lets several programs read and write it at once. The cache never fails a mosaic: a
// database that is damaged, truncated or of another format version is replaced by an empty one,
// and a folder that cannot be written only costs the saving; each such event is passed once to
// `warn` as an English sentence.
class AnalysisCache {
 public:
  using Warn = std::function<void(const std::string&)>;
  AnalysisCache(std::filesystem::path folder, Warn warn = {});
  ~AnalysisCache();
  AnalysisCache(const AnalysisCache&) = delete;
  AnalysisCache& operator=(const AnalysisCache&) = delete;

  // The stored analysis for that key, or nothing.
  std::optional<AnalysedTile> Find(const AnalysisKey& key);
  // Stores the analyses in one transaction; failures are warnings.
  void Store(const std::vector<std::pair<AnalysisKey, const AnalysedTile*>>& entries);

  // The first problem met so far (the one `warn` was told of).
  CacheProblem Problem() const { return problem_; }
  const std::filesystem::path& Folder() const { return folder_; }

  static constexpr int kFormatVersion = 1;
  static constexpr char kFileName[] = "tile-analysis.sqlite";

 private:
  bool Open();
  void Close();
  void Reset(const std::string& why);
  void Warning(CacheProblem problem, const std::string& text);

  std::filesystem::path folder_;
  Warn warn_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  bool warned_ = false;
  CacheProblem problem_ = CacheProblem::kNone;
  bool broken_ = false;
};

}  // namespace tesserine
