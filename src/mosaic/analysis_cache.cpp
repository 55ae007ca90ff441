/*
 * Keeps analysed tiles in an SQLite database, so that a picture unchanged since its last analysis
 * need not be analysed again. KeyOfFile describes a file, Find looks its tile up and Store writes
 * new ones in a batch. Database failures reach the caller as a miss or an unsaved batch, with the
 * first one reported through Warning. Damage leads to Reset, which deletes the database and opens
 * an empty one. Find also queues use marks, which the destructor writes before it prunes. The
 * connection is opened without SQLite's own mutex and shares one lookup statement, so calls on one
 * cache must not overlap.
 */
#include "mosaic/analysis_cache.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

namespace tesserine {
namespace {

// How long a statement waits for another program's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// A row found is marked used again once its mark is older than this, so that a warm cache is
// mostly read, not rewritten.
constexpr std::int64_t kUseMarkSeconds = 24 * 3600;

// `last_used` is in seconds since the epoch. `meta` holds when the cache was last pruned.
constexpr char kCreateTables[] =
    "CREATE TABLE IF NOT EXISTS tiles ("
    " path BLOB NOT NULL, tile_size INTEGER NOT NULL, gray INTEGER NOT NULL,"
    " file_size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, average INTEGER NOT NULL,"
    " signature BLOB NOT NULL, pixels BLOB NOT NULL, last_used INTEGER NOT NULL,"
    " PRIMARY KEY (path, tile_size, gray)) WITHOUT ROWID;"
    " CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value INTEGER NOT NULL)";

std::int64_t NowSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// Runs one statement that returns a single integer; nothing on failure.
std::optional<std::int64_t> QueryInteger(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  std::optional<std::int64_t> value;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return value;
}

bool IsDamage(int code) {
  // Extended result codes hold the primary code in their low byte, so SQLITE_CORRUPT_VTAB (267) is
  // reduced to SQLITE_CORRUPT (11) and counts as damage too.
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT;
}

}  // namespace

std::optional<AnalysisKey> KeyOfFile(const std::filesystem::path& path, int tile_size,
                                     bool gray_levels) {
  struct stat info {};
  // stat follows symbolic links, so a link is described by its target's size and time, though the
  // key keeps the link's own path.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  // The time becomes one count of nanoseconds: 5 s and 7 ns give 5000000007. An edit within the
  // same second can thus still change the key, where the file system records times that finely.
  return AnalysisKey{absolute.string(), static_cast<std::int64_t>(info.st_size),
                     std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
                     tile_size, gray_levels};
}

std::filesystem::path DefaultCacheFolder() {
  // A relative XDG_CACHE_HOME is passed over and HOME is tried instead. With neither usable the
  // result is an empty path, which the constructor takes as having no cache.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "tesserine";
  }
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    return std::filesystem::path(home) / ".cache" / "tesserine";
  }
  return {};
}

AnalysisCache::AnalysisCache(std::filesystem::path folder, Warn warn, CacheLimits limits)
    : folder_(std::move(folder)), warn_(std::move(warn)), limits_(limits) {
  if (folder_.empty()) {
    warned_ = true;
    problem_ = CacheProblem::kUnusable;
    // Called directly, because Warning would put the folder's name in the text and there is none.
    if (warn_)
      warn_(
          "no cache folder is known (neither XDG_CACHE_HOME nor HOME is set): the pictures are "
          "analysed afresh");
    broken_ = true;
    return;
  }
  Open();
}

AnalysisCache::~AnalysisCache() {
  try {
    if (db_) {
      const std::int64_t now = NowSeconds();
      // The marks go in before pruning, or rows used in this run could be deleted as long unused.
      if (!used_.empty()) {
        WriteKeys(
            "UPDATE tiles SET last_used = ?4 WHERE path = ?1 AND tile_size = ?2 AND gray = ?3",
            used_, now);
      }
      if (ClaimPrune(now)) Prune(now);
    }
  } catch (...) {
    // Keeping the cache small is worth no failure.
  }
  Close();
}

bool AnalysisCache::WriteKeys(const char* sql, const std::vector<AnalysisKey>& keys,
                              std::int64_t now) {
  // Having nothing to write counts as success.
  if (!db_ || keys.empty()) return true;
  sqlite3_stmt* statement = nullptr;
  // One transaction covers the whole list, so a failure part way leaves no key written. IMMEDIATE
  // takes the write lock at the start, where the busy timeout can wait for it.
  int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) code = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
  for (std::size_t i = 0; code == SQLITE_OK && i < keys.size(); ++i) {
    const AnalysisKey& key = keys[i];
    // SQLite refuses new bindings on a statement that has been stepped and not yet reset.
    sqlite3_reset(statement);
    // A statement that names fewer parameters leaves the others unbound.
    sqlite3_bind_blob(statement, 1, key.path.data(), static_cast<int>(key.path.size()),
                      SQLITE_STATIC);
    // Deleting by path alone has one parameter and so takes the rows of every tile size and gray
    // setting of that file; the other statements name a single row.
    if (sqlite3_bind_parameter_count(statement) >= 3) {
      sqlite3_bind_int(statement, 2, key.tile_size);
      sqlite3_bind_int(statement, 3, key.gray_levels ? 1 : 0);
    }
    if (sqlite3_bind_parameter_count(statement) >= 4) sqlite3_bind_int64(statement, 4, now);
    code = sqlite3_step(statement);
    // A finished write reports SQLITE_DONE, which is turned into SQLITE_OK so that the loop goes
    // on and the commit is reached.
    if (code == SQLITE_DONE) code = SQLITE_OK;
  }
  if (statement) sqlite3_finalize(statement);
  if (code == SQLITE_OK) code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) {
    // Copied before the rollback, which replaces the connection's error text with its own.
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    Warning(CacheProblem::kNotWritten, "cannot be written (" + message + ")");
    return false;
  }
  return true;
}

// Decides whether this program is the one to prune now. Reading the old mark and writing the new
// one happen under one write lock, so of several programs closing together only one gets true. The
// claim is committed before the pruning starts, so a prune cut short is not tried again until the
// next interval.
bool AnalysisCache::ClaimPrune(std::int64_t now) {
  if (!db_ || sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return false;
  }
  const std::optional<std::int64_t> last =
      QueryInteger(db_, "SELECT value FROM meta WHERE name = 'pruned'");
  // A mark later than now means the clock was set back; without the last test pruning would wait
  // until the clock had caught up.
  const bool due = !last || now - *last >= limits_.prune_every_seconds || *last > now;
  const std::string mark =
      "INSERT OR REPLACE INTO meta (name, value) VALUES ('pruned', " + std::to_string(now) + ")";
  if (due && sqlite3_exec(db_, mark.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    return true;
  }
  // Reached when pruning is not due as well as on failure: either way the write lock has to be
  // given up.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

// Deletes in three passes, from rows of no use to rows merely old: files that are gone, rows
// unused for long, then the least recently used until the size fits. The size is measured after
// the first two passes, so what they freed spares newer rows.
int AnalysisCache::Prune(std::int64_t now) {
  if (!db_) return 0;
  // The counter runs over the connection's whole life, so the difference at the end is the number
  // of rows deleted here.
  const int before = sqlite3_total_changes(db_);
  sqlite3_stmt* statement = nullptr;

  // Rows of files that are gone. A file that cannot be examined for another reason (a folder
  // out of reach for now, a disk not mounted) keeps its rows until they age out.
  std::vector<AnalysisKey> gone;
  if (sqlite3_prepare_v2(db_, "SELECT DISTINCT path FROM tiles", -1, &statement, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      std::string path(data ? data : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // Only the path matters here, as the DELETE below has no other parameter.
        gone.push_back({std::move(path), 0, 0, 0, false});
      }
    }
  }
  sqlite3_finalize(statement);
  WriteKeys("DELETE FROM tiles WHERE path = ?1", gone, now);

  // Rows unused for long.
  const std::string old =
      "DELETE FROM tiles WHERE last_used < " + std::to_string(now - limits_.unused_seconds);
  sqlite3_exec(db_, old.c_str(), nullptr, nullptr, nullptr);

  // The least recently used beyond the size limit, counted in the pages the rows fill.
  const std::int64_t page = QueryInteger(db_, "PRAGMA page_size").value_or(4096);
  const std::int64_t pages = QueryInteger(db_, "PRAGMA page_count").value_or(0);
  const std::int64_t free_pages = QueryInteger(db_, "PRAGMA freelist_count").value_or(0);
  // Deleted rows leave free pages inside the file, so the file's full size would overstate what is
  // kept. With 1000 pages of 4096 bytes, 200 of them free, the rows fill 3276800 bytes; a limit of
  // 3000000 leaves an excess of 276800.
  const std::int64_t excess = (pages - free_pages) * page - limits_.max_bytes;
  if (excess > 0) {
    std::vector<AnalysisKey> oldest;
    std::int64_t freed = 0;
    // A row's size is estimated as its blobs plus 64 bytes for the rest. Ordering by path as well
    // settles ties between rows stored or marked in the same second.
    if (sqlite3_prepare_v2(db_,
                           "SELECT path, tile_size, gray, length(path) + length(signature) +"
                           " length(pixels) + 64 FROM tiles ORDER BY last_used, path",
                           -1, &statement, nullptr) == SQLITE_OK) {
      // Rows are collected until their estimated sizes cover the excess, so the last one may go
      // past it.
      while (freed < excess && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        oldest.push_back({std::string(data ? data : "",
                                      static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))),
                          0, 0, sqlite3_column_int(statement, 1),
                          sqlite3_column_int(statement, 2) != 0});
        freed += sqlite3_column_int64(statement, 3);
      }
    }
    sqlite3_finalize(statement);
    WriteKeys("DELETE FROM tiles WHERE path = ?1 AND tile_size = ?2 AND gray = ?3", oldest, now);
  }
  // The journal gives its space back.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return sqlite3_total_changes(db_) - before;
}

void AnalysisCache::Warning(CacheProblem problem, const std::string& text) {
  // One warning in the cache's life: later problems are silent and leave `problem_` as the first
  // one set it.
  if (warned_) return;
  warned_ = true;
  problem_ = problem;
  if (warn_) warn_("the tile analysis cache in " + folder_.string() + " " + text);
}

void AnalysisCache::Close() {
  // The statement belongs to the connection and is finalized first. Both pointers are cleared
  // because Find, Store and the pruning take null as a closed cache and do nothing.
  if (find_) sqlite3_finalize(find_);
  find_ = nullptr;
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Opens or creates the database, brings it to the current format and prepares the lookup. Each
// failing step ends in `fail`, which reads the shared `code` to tell damage from other trouble.
// Damage may still end in true, when Reset has managed to open a new file.
bool AnalysisCache::Open() {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  const std::string file = (folder_ / kFileName).string();
  int code =
      sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto fail = [&](const std::string& what) {
    // Taken before Close, which frees the handle the text belongs to. The handle is null when
    // SQLite could not even allocate it.
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    Close();
    if (IsDamage(code)) {
      // Reset calls Open again. If that also meets damage, the inner Reset finds `broken_` set and
      // returns, so the recursion ends there.
      Reset("was damaged (" + message + ")");
      return db_ != nullptr;
    }
    Warning(CacheProblem::kUnusable, what + " (" + message + "): the pictures are analysed afresh");
    broken_ = true;
    return false;
  };
  if (code != SQLITE_OK) return fail("cannot be opened");
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
  // Write-ahead logging lets readers go on while another program writes. A read-only folder
  // keeps the old journal mode; reading still works.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);

  auto version = [&]() -> std::optional<int> {
    sqlite3_stmt* statement = nullptr;
    code = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &statement, nullptr);
    std::optional<int> value;
    if (code == SQLITE_OK && (code = sqlite3_step(statement)) == SQLITE_ROW) {
      value = sqlite3_column_int(statement, 0);
      code = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return value;
  };
  // SQLite reads a file lazily, so one that is not a database may open without error and be found
  // out only by the first real read.
  std::optional<int> found = version();
  if (!found) return fail("cannot be read");
  if (*found != kFormatVersion) {
    // Another format (or a new file): the table is made again, inside a write transaction so that
    // two programs starting together do it once.
    code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return fail("cannot be prepared");
    // Asked again under the lock: another program may have made the tables since the first look,
    // and they must not be dropped.
    found = version();
    if (found && *found != kFormatVersion) {
      // A new cache is pruned first a day from now.
      const std::string make =
          std::string("DROP TABLE IF EXISTS tiles; DROP TABLE IF EXISTS meta; ") + kCreateTables +
          "; INSERT INTO meta (name, value) VALUES ('pruned', " + std::to_string(NowSeconds()) +
          "); PRAGMA user_version=" + std::to_string(kFormatVersion);
      // The version is part of the same transaction as the tables, so a failure cannot leave the
      // new number on old tables.
      code = sqlite3_exec(db_, make.c_str(), nullptr, nullptr, nullptr);
    }
    if (code == SQLITE_OK && found) {
      code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    } else {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) return fail("cannot be prepared");
  }
  // Prepared once and used again by each Find until Close.
  code = sqlite3_prepare_v2(db_,
                            "SELECT file_size, modified_ns, average, signature, pixels, last_used"
                            " FROM tiles"
                            " WHERE path = ?1 AND tile_size = ?2 AND gray = ?3",
                            -1, &find_, nullptr);
  if (code != SQLITE_OK) return fail("cannot be read");
  return true;
}

void AnalysisCache::Reset(const std::string& why) {
  Close();
  Warning(CacheProblem::kRemade, why + ": it is made anew");
  // Already set when this is a second reset from within the Open below, or when the cache was
  // given up earlier.
  if (broken_) return;
  broken_ = true;  // one attempt only
  const std::filesystem::path file = folder_ / kFileName;
  std::error_code error;
  // The log and its index go with the database; a log left behind could be taken for the new
  // file's own.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(file.string() + suffix, error);
  }
  if (Open()) broken_ = false;
  broken_ = db_ == nullptr;
  // Set directly, because Warning has already spoken and would leave the milder kRemade in place.
  if (broken_) problem_ = CacheProblem::kUnusable;
}

// Size and time are not part of the lookup but are compared afterwards. A file changed since is
// therefore a miss, and storing it again replaces its old row, as the primary key is the same.
std::optional<AnalysedTile> AnalysisCache::Find(const AnalysisKey& key) {
  if (!find_) return std::nullopt;
  sqlite3_reset(find_);
  sqlite3_bind_blob(find_, 1, key.path.data(), static_cast<int>(key.path.size()), SQLITE_STATIC);
  sqlite3_bind_int(find_, 2, key.tile_size);
  sqlite3_bind_int(find_, 3, key.gray_levels ? 1 : 0);
  const int code = sqlite3_step(find_);
  if (code != SQLITE_ROW) {
    if (code != SQLITE_DONE && IsDamage(code))
      Reset("was damaged (" + std::string(sqlite3_errstr(code)) + ")");
    return std::nullopt;
  }
  // Three bytes a pixel: a tile of side 64 takes 3 * 64 * 64 = 12288 bytes.
  const std::size_t pixel_bytes = std::size_t{3} * key.tile_size * key.tile_size;
  const int signature_bytes = sqlite3_column_bytes(find_, 3);
  const int stored_pixel_bytes = sqlite3_column_bytes(find_, 4);
  // The blob lengths are checked before the copies below, which read fixed amounts and would run
  // past a shorter blob.
  if (sqlite3_column_int64(find_, 0) != key.size ||
      sqlite3_column_int64(find_, 1) != key.modified_ns ||
      signature_bytes != static_cast<int>(sizeof(TileSignature::lab)) ||
      stored_pixel_bytes != static_cast<int>(pixel_bytes)) {
    return std::nullopt;
  }
  AnalysedTile tile;
  tile.average = static_cast<Colour>(sqlite3_column_int64(find_, 2)) & 0xffffffu;
  std::memcpy(tile.signature.lab.data(), sqlite3_column_blob(find_, 3), sizeof(tile.signature.lab));
  for (const float v : tile.signature.lab) {
    // A NaN or infinite value would upset later comparisons of signatures, so such a row counts as
    // a miss.
    if (!std::isfinite(v)) return std::nullopt;
  }
  tile.tile = Image(key.tile_size, key.tile_size);
  const auto* pixels = static_cast<const std::uint8_t*>(sqlite3_column_blob(find_, 4));
  const std::size_t row = std::size_t{3} * key.tile_size;
  // The stored pixels are packed without gaps, while the image is reached through a pointer for
  // each row, hence the copy row by row.
  for (int y = 0; y < key.tile_size; ++y) {
    std::memcpy(tile.tile.Row(y), pixels + row * static_cast<std::size_t>(y), row);
  }
  // Only queued here, so a lookup never waits for the write lock; the destructor writes the marks
  // together.
  if (sqlite3_column_int64(find_, 5) < NowSeconds() - kUseMarkSeconds) used_.push_back(key);
  // The blob pointers are valid only until the reset, so everything has been copied by now.
  sqlite3_reset(find_);
  return tile;
}

// Writes the batch in one transaction: all entries are kept or none. Each tile must be square with
// the side its key names, since Find turns down a row whose pixel count does not fit the key.
void AnalysisCache::Store(const std::vector<std::pair<AnalysisKey, const AnalysedTile*>>& entries) {
  if (!db_ || entries.empty()) return;
  sqlite3_stmt* insert = nullptr;
  int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) {
    code = sqlite3_prepare_v2(db_,
                              "INSERT OR REPLACE INTO tiles (path, tile_size, gray, file_size,"
                              " modified_ns, average, signature, pixels, last_used)"
                              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                              -1, &insert, nullptr);
  }
  std::vector<std::uint8_t> pixels;
  const std::int64_t now = NowSeconds();
  for (std::size_t i = 0; code == SQLITE_OK && i < entries.size(); ++i) {
    const auto& [key, tile] = entries[i];
    const int side = tile->tile.Width();
    pixels.resize(std::size_t{3} * side * side);
    for (int y = 0; y < side; ++y) {
      std::memcpy(pixels.data() + std::size_t{3} * side * static_cast<std::size_t>(y),
                  tile->tile.Row(y), std::size_t{3} * side);
    }
    sqlite3_reset(insert);
    // SQLITE_STATIC makes SQLite read the caller's memory instead of copying it, so the key, the
    // signature and `pixels` must stay unchanged until the step is done. The buffer is refilled
    // only for the next entry.
    sqlite3_bind_blob(insert, 1, key.path.data(), static_cast<int>(key.path.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, key.tile_size);
    sqlite3_bind_int(insert, 3, key.gray_levels ? 1 : 0);
    sqlite3_bind_int64(insert, 4, key.size);
    sqlite3_bind_int64(insert, 5, key.modified_ns);
    sqlite3_bind_int64(insert, 6, tile->average);
    sqlite3_bind_blob(insert, 7, tile->signature.lab.data(),
                      static_cast<int>(sizeof(tile->signature.lab)), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 8, pixels.data(), static_cast<int>(pixels.size()), SQLITE_STATIC);
    // A new row counts as just used, so finding it within the next day queues no mark.
    sqlite3_bind_int64(insert, 9, now);
    code = sqlite3_step(insert);
    if (code == SQLITE_DONE) code = SQLITE_OK;
  }
  if (insert) sqlite3_finalize(insert);
  if (code == SQLITE_OK) code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (IsDamage(code)) {
      // The new database starts empty: this batch is not written again, and its pictures are
      // analysed once more next time.
      Reset("was damaged (" + message + ")");
    } else {
      // The connection stays open, so lookups go on and a later batch may still succeed.
      Warning(CacheProblem::kNotWritten,
              "cannot be written (" + message + "): this analysis is not kept");
    }
  }
}

}  // namespace tesserine
