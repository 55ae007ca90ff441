#include "mosaic/analysis_cache.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tesserine {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS tiles ("
    " path BLOB NOT NULL, tile_size INTEGER NOT NULL, gray INTEGER NOT NULL,"
    " file_size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, average INTEGER NOT NULL,"
    " signature BLOB NOT NULL, pixels BLOB NOT NULL,"
    " PRIMARY KEY (path, tile_size, gray)) WITHOUT ROWID";

bool IsDamage(int code) {
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT;
}

}  // namespace

std::optional<AnalysisKey> KeyOfFile(const std::filesystem::path& path, int tile_size,
                                     bool gray_levels) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  return AnalysisKey{absolute.string(), static_cast<std::int64_t>(info.st_size),
                     std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
                     tile_size, gray_levels};
}

std::filesystem::path DefaultCacheFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "tesserine";
  }
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    return std::filesystem::path(home) / ".cache" / "tesserine";
  }
  return {};
}

AnalysisCache::AnalysisCache(std::filesystem::path folder, Warn warn)
    : folder_(std::move(folder)), warn_(std::move(warn)) {
  if (folder_.empty()) {
    warned_ = true;
    problem_ = CacheProblem::kUnusable;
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
  Close();
}

void AnalysisCache::Warning(CacheProblem problem, const std::string& text) {
  if (warned_) return;
  warned_ = true;
  problem_ = problem;
  if (warn_) warn_("the tile analysis cache in " + folder_.string() + " " + text);
}

void AnalysisCache::Close() {
  if (find_) sqlite3_finalize(find_);
  find_ = nullptr;
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool AnalysisCache::Open() {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  const std::string file = (folder_ / kFileName).string();
  int code =
      sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto fail = [&](const std::string& what) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    Close();
    if (IsDamage(code)) {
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
  std::optional<int> found = version();
  if (!found) return fail("cannot be read");
  if (*found != kFormatVersion) {
    // Another format (or a new file): the table is made again, inside a write transaction so that
    // two programs starting together do it once.
    code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return fail("cannot be prepared");
    found = version();
    if (found && *found != kFormatVersion) {
      const std::string make = std::string("DROP TABLE IF EXISTS tiles; ") + kCreateTable +
                               "; PRAGMA user_version=" + std::to_string(kFormatVersion);
      code = sqlite3_exec(db_, make.c_str(), nullptr, nullptr, nullptr);
    }
    if (code == SQLITE_OK && found) {
      code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    } else {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK) return fail("cannot be prepared");
  }
  code = sqlite3_prepare_v2(db_,
                            "SELECT file_size, modified_ns, average, signature, pixels FROM tiles"
                            " WHERE path = ?1 AND tile_size = ?2 AND gray = ?3",
                            -1, &find_, nullptr);
  if (code != SQLITE_OK) return fail("cannot be read");
  return true;
}

void AnalysisCache::Reset(const std::string& why) {
  Close();
  Warning(CacheProblem::kRemade, why + ": it is made anew");
  if (broken_) return;
  broken_ = true;  // one attempt only
  const std::filesystem::path file = folder_ / kFileName;
  std::error_code error;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(file.string() + suffix, error);
  }
  if (Open()) broken_ = false;
  broken_ = db_ == nullptr;
  if (broken_) problem_ = CacheProblem::kUnusable;
}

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
  const std::size_t pixel_bytes = std::size_t{3} * key.tile_size * key.tile_size;
  const int signature_bytes = sqlite3_column_bytes(find_, 3);
  const int stored_pixel_bytes = sqlite3_column_bytes(find_, 4);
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
    if (!std::isfinite(v)) return std::nullopt;
  }
  tile.tile = Image(key.tile_size, key.tile_size);
  const auto* pixels = static_cast<const std::uint8_t*>(sqlite3_column_blob(find_, 4));
  const std::size_t row = std::size_t{3} * key.tile_size;
  for (int y = 0; y < key.tile_size; ++y) {
    std::memcpy(tile.tile.Row(y), pixels + row * static_cast<std::size_t>(y), row);
  }
  sqlite3_reset(find_);
  return tile;
}

void AnalysisCache::Store(const std::vector<std::pair<AnalysisKey, const AnalysedTile*>>& entries) {
  if (!db_ || entries.empty()) return;
  sqlite3_stmt* insert = nullptr;
  int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) {
    code = sqlite3_prepare_v2(db_,
                              "INSERT OR REPLACE INTO tiles (path, tile_size, gray, file_size,"
                              " modified_ns, average, signature, pixels)"
                              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                              -1, &insert, nullptr);
  }
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; code == SQLITE_OK && i < entries.size(); ++i) {
    const auto& [key, tile] = entries[i];
    const int side = tile->tile.Width();
    pixels.resize(std::size_t{3} * side * side);
    for (int y = 0; y < side; ++y) {
      std::memcpy(pixels.data() + std::size_t{3} * side * static_cast<std::size_t>(y),
                  tile->tile.Row(y), std::size_t{3} * side);
    }
    sqlite3_reset(insert);
    sqlite3_bind_blob(insert, 1, key.path.data(), static_cast<int>(key.path.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, key.tile_size);
    sqlite3_bind_int(insert, 3, key.gray_levels ? 1 : 0);
    sqlite3_bind_int64(insert, 4, key.size);
    sqlite3_bind_int64(insert, 5, key.modified_ns);
    sqlite3_bind_int64(insert, 6, tile->average);
    sqlite3_bind_blob(insert, 7, tile->signature.lab.data(),
                      static_cast<int>(sizeof(tile->signature.lab)), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 8, pixels.data(), static_cast<int>(pixels.size()), SQLITE_STATIC);
    code = sqlite3_step(insert);
    if (code == SQLITE_DONE) code = SQLITE_OK;
  }
  if (insert) sqlite3_finalize(insert);
  if (code == SQLITE_OK) code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (IsDamage(code)) {
      Reset("was damaged (" + message + ")");
    } else {
      Warning(CacheProblem::kNotWritten,
              "cannot be written (" + message + "): this analysis is not kept");
    }
  }
}

}  // namespace tesserine
