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

// How the cache is kept from growing forever.
struct CacheLimits {
  // Rows beyond this many bytes go, the least recently used first.
  std::int64_t max_bytes = std::int64_t{2} << 30;
  // Rows unused for this long go.
  std::int64_t unused_seconds = std::int64_t{90} * 24 * 3600;
  // Pruning runs at most this often, whichever program does it.
  std::int64_t prune_every_seconds = 24 * 3600;
};

// Analysis results kept on disk between runs, in an SQLite database in `folder`. SQLite's own
// locking lets several programs read and write it at once. The cache never fails a mosaic: a
// database that is damaged, truncated or of another format version is replaced by an empty one,
// and a folder that cannot be written only costs the saving; each such event is passed once to
// `warn` as an English sentence. Each row records when it was last used; when the cache is closed
// (after an analysis), at most once a day, rows whose file is gone or that were unused for long
// are dropped, and the least recently used beyond the size limit.
class AnalysisCache {
 public:
  using Warn = std::function<void(const std::string&)>;
  AnalysisCache(std::filesystem::path folder, Warn warn = {}, CacheLimits limits = {});
  // Records the use of the rows found, then prunes if it is time.
  ~AnalysisCache();
  AnalysisCache(const AnalysisCache&) = delete;
  AnalysisCache& operator=(const AnalysisCache&) = delete;

  // The stored analysis for that key, or nothing.
  std::optional<AnalysedTile> Find(const AnalysisKey& key);
  // Stores the analyses in one transaction; failures are warnings.
  void Store(const std::vector<std::pair<AnalysisKey, const AnalysedTile*>>& entries);

  // Drops the rows of files that no longer exist, rows last used before `now` minus the limit's
  // age, then the least recently used rows while the database's pages hold more than the limit's
  // bytes. `now` is in seconds since the epoch. Returns the number of rows dropped.
  int Prune(std::int64_t now);

  // The first problem met so far (the one `warn` was told of).
  CacheProblem Problem() const { return problem_; }
  const std::filesystem::path& Folder() const { return folder_; }

  static constexpr int kFormatVersion = 2;
  static constexpr char kFileName[] = "tile-analysis.sqlite";

 private:
  bool Open();
  void Close();
  void Reset(const std::string& why);
  void Warning(CacheProblem problem, const std::string& text);
  // Runs `sql` with one bound key per row of `keys` in one write transaction.
  bool WriteKeys(const char* sql, const std::vector<AnalysisKey>& keys, std::int64_t now);
  // Claims the day's pruning for this program: true when it is due and no other program took it.
  bool ClaimPrune(std::int64_t now);

  std::filesystem::path folder_;
  Warn warn_;
  CacheLimits limits_;
  // Rows found whose recorded use is older than a day, to be marked used when the cache closes.
  std::vector<AnalysisKey> used_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  bool warned_ = false;
  CacheProblem problem_ = CacheProblem::kNone;
  bool broken_ = false;
};

}  // namespace tesserine
