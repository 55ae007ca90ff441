/*
 * Writes a poster as a Deep Zoom export (JPEG tiles at halving resolutions, a .dzi description, an
 * HTML page and its viewer) and reads regions back from such exports. When writing, bands of rows
 * pass through a BandPyramid, whose callback cuts them into tiles inside a temporary folder; the
 * commit flushes the pyramid, adds the other files, syncs, then renames the parts into place. Rows
 * must come before the single commit. When reading, the description is checked first and its
 * numbers then select the tile files. Both sides flip level numbers: 0 is the full resolution for
 * the pyramid and the smallest picture for Deep Zoom.
 */
#include "imaging/codecs/deep_zoom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/band_pyramid.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/error.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;

// Goes into both the .dzi and the page's inline description. The reader does not compare it.
constexpr std::string_view kDeepZoomNamespace = "http://schemas.microsoft.com/deepzoom/2008";
// A tile, a description and a file of the viewer are small; anything larger is not ours.
constexpr std::uint64_t kMaxTileBytes = std::uint64_t{64} << 20;
// One mebibyte: the most that opening a .dzi asks to be read into memory.
constexpr std::uint64_t kMaxDescriptionBytes = std::uint64_t{1} << 20;
// Sides a description may give: far past any poster, small enough that no level count overflows.
constexpr int kMaxDescribedSide = 1 << 30;

// Deep Zoom's level of the full resolution: ceil(log2(max(width, height))).
int TopLevel(int width, int height) {
  int level = 0;
  // Halving rounds up, so an odd side keeps its last pixel: 5 gives 3, 2, 1 and level 3, while
  // 1000 needs ten halvings and gives level 10. A 1 x 1 picture stays at level 0.
  for (int side = std::max(width, height); side > 1; side = (side + 1) / 2) ++level;
  return level;
}

// The extension is compared without regard to case, so NAME.DZI passes. A bare ".dzi" is refused:
// std::filesystem takes a leading dot as part of the stem and reports no extension.
bool IsDeepZoomName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".dzi" && !path.stem().empty();
}

// Makes text fit for element content and for attribute values in either kind of quote. One pass
// over the input means the '&' of an entity just added is not escaped again.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A file name as one segment of a relative address: every byte but letters, digits and -._~
// percent-encoded, so that it is inert in an attribute, a script's string and the address alike.
std::string PercentEncode(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    // Taken as unsigned before the shift: a negative char would index in front of kHex. A space
    // (0x20) gives digits 2 and 0, so "%20"; an é in UTF-8 (C3 A9) becomes "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Only web addresses become links: a javascript: or data: address in a credit stays text.
bool IsWebAddress(std::string_view address) {
  const auto starts = [&](std::string_view scheme) {
    if (address.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

// Escapes both parts itself, so callers pass raw text; passing escaped text would show its
// entities. An address that is not a web one is dropped and the text stands alone.
std::string Link(std::string_view address, std::string_view text) {
  if (!IsWebAddress(address)) return HtmlEscape(text);
  return "<a href=\"" + HtmlEscape(address) + "\" rel=\"noopener noreferrer\">" + HtmlEscape(text) +
         "</a>";
}

// Only numbers and constants go in, so nothing needs escaping. Tile size, overlap and format must
// agree with what WriteTiles produces and with the copy of these values in Page.
std::string Description(int width, int height) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Image TileSize=\"" +
         std::to_string(kDeepZoomTileSize) + "\" Overlap=\"0\" Format=\"jpeg\" xmlns=\"" +
         std::string(kDeepZoomNamespace) + "\">\n  <Size Width=\"" + std::to_string(width) +
         "\" Height=\"" + std::to_string(height) + "\"/>\n</Image>\n";
}

// The page, in French like the program. The viewer is given the description inline rather than
// the .dzi's address: a page opened from the file system may not read another file, only show
// pictures.
std::string Page(const std::string& stem, int width, int height,
                 const std::vector<PageCredit>& credits) {
  // Encoded once, then used for the script's address, the viewer's buttons and the tiles. The
  // slash is added after encoding, which would otherwise turn it into "%2F".
  const std::string files = PercentEncode(stem + "_files") + "/";
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"fr\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Mosaïque — " +
      HtmlEscape(stem) +
      "</title>\n"
      "<style>\n"
      "html, body { margin: 0; background: #202020; color: #e8e8e8; font-family: sans-serif; }\n"
      "header { padding: 0.5em 1em; }\n"
      "h1 { font-size: 1.2em; margin: 0; }\n"
      "header p { margin: 0.2em 0 0; font-size: 0.9em; }\n"
      "#mosaique { width: 100%; height: calc(100vh - 4.5em); background: #000; }\n"
      "#credits { padding: 0.5em 1em 2em; font-size: 0.9em; }\n"
      "#credits h2 { font-size: 1.1em; }\n"
      "a { color: #9cc8ff; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<header>\n"
      "<h1>Mosaïque — " +
      HtmlEscape(stem) +
      "</h1>\n"
      "<p>Molette ou boutons pour zoomer, glisser pour se déplacer.</p>\n"
      "</header>\n"
      "<div id=\"mosaique\"></div>\n";
  // Without credits the section is left out altogether, heading included.
  if (!credits.empty()) {
    page += "<section id=\"credits\">\n<h2>Crédits des vignettes</h2>\n<ol>\n";
    for (const PageCredit& credit : credits) {
      page += "<li><cite>" + HtmlEscape(credit.title) + "</cite>";
      if (!credit.author.empty()) page += " — " + HtmlEscape(credit.author);
      // With an empty or non-web licence_url, Link still shows the licence's name as plain text.
      if (!credit.licence.empty()) page += " — " + Link(credit.licence_url, credit.licence);
      // A source that is no web address is shown as it stands, since the label "page d'origine"
      // would say nothing without a link behind it.
      if (!credit.source_page.empty()) {
        page +=
            " — " + (IsWebAddress(credit.source_page) ? Link(credit.source_page, "page d'origine")
                                                      : HtmlEscape(credit.source_page));
      }
      page += "</li>\n";
    }
    page += "</ol>\n</section>\n";
  }
  // The script tag comes after the "mosaique" div and before the call, because OpenSeadragon looks
  // the element up by its id when it is started. The addresses are relative, so the page and its
  // folder have to stay side by side.
  page += "<script src=\"" + files +
          "viewer/openseadragon.min.js\"></script>\n"
          "<script>\n"
          "var viewer = OpenSeadragon({\n"
          "  id: \"mosaique\",\n"
          "  prefixUrl: \"" +
          files +
          "viewer/images/\",\n"
          "  showNavigator: true,\n"
          // Past one pixel of the full resolution a screen pixel, so the last level is always
          // reached, down to a single tile filling the view.
          "  maxZoomPixelRatio: 4,\n"
          "  tileSources: {\n"
          "    Image: {\n"
          "      xmlns: \"" +
          std::string(kDeepZoomNamespace) +
          "\",\n"
          "      Url: \"" +
          files +
          "\",\n"
          "      Format: \"jpeg\",\n"
          "      Overlap: \"0\",\n"
          "      TileSize: \"" +
          std::to_string(kDeepZoomTileSize) +
          "\",\n"
          "      Size: { Width: \"" +
          std::to_string(width) + "\", Height: \"" + std::to_string(height) +
          "\" }\n"
          "    }\n"
          "  }\n"
          "});\n"
          "</script>\n"
          "</body>\n"
          "</html>\n";
  return page;
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The source is left at -1, which its destructor skips, so one object alone closes the
  // descriptor. The vector of level folders relies on this.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Swapping hands the old descriptor to `other`, which closes it when it is destroyed.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes a new file `name` in the folder open as `folder`; failures name `target`.
void WriteNewFile(int folder, const char* name, std::span<const std::uint8_t> bytes,
                  const fs::path& target) {
  // An Fd closes the file if writing throws. `name` is resolved against `folder`; with AT_FDCWD it
  // is an ordinary path.
  Fd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.Get() < 0) ThrowWriteError(target, errno);
  WriteAll(fd.Get(), bytes, target);
  // The tile starts on its way to the disk now, so that the commit's sync of the whole export
  // finds little left to write.
  ::sync_file_range(fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  // Closed by hand because close can report a write error that the destructor would drop. Release
  // comes first so that the destructor does not close the number again, when another thread may
  // already have been given it for its own tile.
  if (::close(fd.Release()) != 0) ThrowWriteError(target, errno);
}

void WriteNewFile(const fs::path& path, std::string_view text, const fs::path& target) {
  WriteNewFile(AT_FDCWD, path.c_str(),
               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, target);
}

void MakeFolder(const fs::path& path, const fs::path& target) {
  // An existing folder is a failure too (EEXIST), and parents are not created, so callers make
  // folders from the top down.
  if (::mkdir(path.c_str(), 0777) != 0) ThrowWriteError(target, errno);
}

// Tests for the two things the page loads by name, the script and the images folder. The
// constructor calls it before creating anything, so a missing viewer is reported before tiles are
// made rather than at the commit.
void CheckViewer(const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || !IsRegularFile(folder / "openseadragon.min.js") ||
      !fs::is_directory(folder / "images", error)) {
    const std::string where = folder.empty() ? std::string("no folder given") : folder.string();
    throw Error(ErrorKind::kMissingModule,
                "the Deep Zoom viewer (OpenSeadragon) is missing: " + where,
                {(folder / "openseadragon.min.js").string(), "missing"});
  }
}

// Copies the viewer's folder into `to`, so that an export moved elsewhere still shows.
void CopyViewer(const fs::path& from, const fs::path& to, const fs::path& target) {
  MakeFolder(to, target);
  // The iterator gives a folder before its contents, so MakeFolder has made the parent by the time
  // a file is copied into it.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    const fs::path copy = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      MakeFolder(copy, target);
    } else if (entry.is_regular_file()) {
      const FileBytes bytes = ReadWholeFile(entry.path(), kMaxTileBytes);
      WriteNewFile(AT_FDCWD, copy.c_str(), bytes.Span(), target);
    }
  }
}

// One rename of a set that puts an export in place; `swapped` when it exchanged `from` with an
// older `to`, which then lies at `from`.
struct Move {
  std::string from;
  std::string to;
  bool swapped = false;
};

// Results are ignored: this runs while another exception is being handled, and that one is what
// the caller should see. A swap is undone by the same exchange, a plain move by renaming
// backwards.
void Undo(const Move& move) {
  if (move.swapped) {
    ::renameat2(AT_FDCWD, move.from.c_str(), AT_FDCWD, move.to.c_str(), RENAME_EXCHANGE);
  } else {
    ::rename(move.to.c_str(), move.from.c_str());
  }
}

// Moves `from` to `to`. An older `to` is exchanged with it, or set aside beside `from` where the
// file system cannot exchange, so that every move of the set can be undone if a later one fails.
void MoveIntoPlace(const fs::path& from, const fs::path& to, const fs::path& target,
                   std::vector<Move>& done) {
  // An exchange is atomic: at any moment `to` names either the whole older export part or the
  // whole new one.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    done.push_back({from, to, true});
    return;
  }
  // ENOENT normally means a first export, with no `to` to exchange. The other three mean that the
  // kernel or file system lacks the exchange. Any other error is a real failure, reported before
  // anything was moved.
  const int error = errno;
  if (error != ENOENT && error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
    ThrowWriteError(target, error);
  }
  if (error != ENOENT) {
    // A rename cannot replace a folder that has contents, so the older one has to leave first. It
    // goes beside `from`, inside the temporary folder.
    const fs::path aside = from.string() + ".older";
    if (::rename(to.c_str(), aside.c_str()) == 0) {
      // Recorded as a move of its own, from `to` to `aside`, so undoing it brings the older part
      // back. ENOENT below means there was no older part.
      done.push_back({to, aside, false});
    } else if (errno != ENOENT) {
      ThrowWriteError(target, errno);
    }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowWriteError(target, errno);
  // Recorded only once the rename has succeeded, so Undo is not asked to reverse a move that did
  // not happen.
  done.push_back({from, to, false});
}

// Builds the whole export in a temporary folder and touches the target's names only in Commit. A
// writer dropped earlier leaves an older export as it was. The pyramid's callback holds `this`, so
// the object must stay at one address.
class DeepZoomWriter final : public PosterWriter {
 public:
  DeepZoomWriter(const fs::path& dzi, int width, int height, const PosterOptions& options)
      : dzi_(dzi),
        stem_(dzi.stem().string()),
        width_(width),
        height_(height),
        top_level_(TopLevel(width, height)),
        quality_(std::clamp(options.quality, 1, 100)),
        options_(options),
        pyramid_(width, height, top_level_ + 1, kDeepZoomTileSize,
                 [this](int level, const ImageView& band, int top) {
                   // Flips the numbering. For 1000 x 600 pixels top_level_ is 10 and the pyramid
                   // has 11 levels: its level 0 goes to folder "10" and its level 10, a single
                   // pixel, to folder "0".
                   WriteTiles(top_level_ - level, band, top);
                 }) {
    CheckViewer(options_.viewer_folder);
    // Given the target's parent folder, because the renames of the commit work only within one
    // file system.
    folder_.emplace(dzi.parent_path(), dzi);
    const fs::path files = folder_->Path() / (stem_ + "_files");
    MakeFolder(files, dzi_);
    level_folders_.reserve(static_cast<std::size_t>(top_level_) + 1);
    for (int level = 0; level <= top_level_; ++level) {
      const fs::path folder = files / std::to_string(level);
      MakeFolder(folder, dzi_);
      // Kept open until the commit, so that writing a tile resolves just its short name instead of
      // a full path. Pushed in ascending order, since WriteTiles uses the level as the index.
      Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (fd.Get() < 0) ThrowWriteError(dzi_, errno);
      level_folders_.push_back(std::move(fd));
    }
  }

  // One band is one row of tiles, which lets WriteTiles encode a band without waiting for more
  // rows.
  int BandHeight() const override { return kDeepZoomTileSize; }

  void WriteBand(const ImageView& rows) override {
    if (committed_) throw Error("a Deep Zoom export was given rows after its commit");
    // Throwing here leaves the target untouched, as the tiles so far are in the temporary folder.
    if (options_.cancel != nullptr) options_.cancel->ThrowIfCancelled();
    pyramid_.Add(rows);
  }

  void Commit() override {
    if (committed_) throw Error("a Deep Zoom export was committed twice");
    // Finishing may still hand over the last bands of the levels, so it has to come before the
    // level folders are closed.
    pyramid_.Finish();
    // The last point where the commit looks at the token; from here on it runs to its end or
    // fails.
    if (options_.cancel != nullptr) options_.cancel->ThrowIfCancelled();
    level_folders_.clear();
    const fs::path folder = folder_->Path();
    const std::string files = stem_ + "_files";
    const std::string page = stem_ + ".html";
    const std::string description = dzi_.filename().string();
    // The "viewer" folder inside NAME_files is where the page's addresses point, so the two must
    // change together.
    CopyViewer(options_.viewer_folder, folder / files / "viewer", dzi_);
    WriteNewFile(folder / page, Page(stem_, width_, height_, options_.credits), dzi_);
    WriteNewFile(folder / description, Description(width_, height_), dzi_);
    // One sync of the whole file system rather than one per tile: none of the new files may be
    // found empty after a crash once the older export is gone.
    {
      const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      // syncfs covers the file system that holds this folder. A failure stops the commit before
      // the older export has been moved.
      if (fd.Get() < 0 || ::syncfs(fd.Get()) != 0) ThrowWriteError(dzi_, errno);
    }
    const fs::path place = dzi_.parent_path();
    // The description last: it is what a reader opens first.
    WithCleanupHeld([&] {
      // Shared by the three moves: if the description fails, the page and the tile folder are put
      // back as well, so that old and new parts are not left mixed.
      std::vector<Move> done;
      try {
        for (const std::string& name : {files, page, description}) {
          MoveIntoPlace(folder / name, place / name, dzi_, done);
        }
      } catch (...) {
        // Newest first, because a part set aside takes two moves: the new one must leave `to`
        // before the older one can return there.
        for (auto move = done.rbegin(); move != done.rend(); ++move) Undo(*move);
        throw;
      }
    });
    committed_ = true;
    // What is left in the folder is the older export.
    folder_.reset();
  }

 private:
  // Encodes and writes the tiles of one band of rows of Deep Zoom level `level`.
  void WriteTiles(int level, const ImageView& band, int top) {
    // Exact because bands start at multiples of the tile size. Only the last band of a level may
    // be lower than a tile.
    const int row = top / kDeepZoomTileSize;
    // Rounds up: a band two tiles and one pixel wide has three columns, the last one pixel wide.
    const int columns = (band.width + kDeepZoomTileSize - 1) / kDeepZoomTileSize;
    const int folder = level_folders_[static_cast<std::size_t>(level)].Get();
    ParallelFor(columns, [&](int begin, int end) {
      // Buffer and name belong to one range of columns, so workers share neither.
      std::vector<std::uint8_t> jpeg;
      // Room enough: two ints of at most 11 characters, the underscore, ".jpeg" and the final zero
      // make 29.
      char name[32];
      for (int column = begin; column < end; ++column) {
        const int left = column * kDeepZoomTileSize;
        // Tiles at the right edge are cut to what is left, not padded, as Deep Zoom expects.
        const int width = std::min(kDeepZoomTileSize, band.width - left);
        EncodeJpegInto(band.Sub(left, 0, width, band.height), quality_, jpeg);
        // Column first, then row, which is also the order ReadRegion uses to build its names.
        std::snprintf(name, sizeof name, "%d_%d.jpeg", column, row);
        WriteNewFile(folder, name, jpeg, dzi_);
      }
    });
  }

  fs::path dzi_;
  std::string stem_;
  int width_;
  int height_;
  int top_level_;
  int quality_;
  // A copy, but its cancel token is held by pointer and must outlive the writer.
  PosterOptions options_;
  // Declared before the level descriptors, so that on destruction those are closed before the
  // folder goes.
  std::optional<TemporaryFolder> folder_;
  std::vector<Fd> level_folders_;  // by Deep Zoom level
  // Needs top_level_ when it is built, and members are built in order of declaration, so it must
  // stay below it.
  BandPyramid pyramid_;
  bool committed_ = false;
};

// The value of attribute `name` in the tag that starts at `text`'s `at`, up to its '>'.
std::optional<std::string_view> Attribute(std::string_view text, std::size_t at,
                                          std::string_view name) {
  const std::size_t end = text.find('>', at);
  if (end == std::string_view::npos) return std::nullopt;
  // A view into `text`, as is the result: it is valid only as long as the caller's buffer.
  // Entities are not decoded.
  const std::string_view tag = text.substr(at, end - at);
  for (std::size_t found = tag.find(name); found != std::string_view::npos;
       found = tag.find(name, found + 1)) {
    // A whole attribute name: after white space, followed by '=' (spaces allowed around it).
    if (found == 0 || std::string_view(" \t\r\n").find(tag[found - 1]) == std::string_view::npos)
      continue;
    // For `Width = "640"` this skips to the '=', then to the opening quote, and returns 640.
    // Anything else after the name sends the search on to its next occurrence.
    std::size_t i = found + name.size();
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    // The closing quote must be of the kind that opened the value, so the other kind may appear
    // inside it.
    const std::size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return tag.substr(i + 1, close - i - 1);
  }
  return std::nullopt;
}

// The start of element `name` ("<Image" followed by a space, '/' or '>').
std::size_t FindElement(std::string_view text, std::string_view name, std::size_t from = 0) {
  // A plain text search, not an XML parse. A longer name such as "<Images" is passed over because
  // an 's' follows, and a name at the very end of the text does not count.
  for (std::size_t at = text.find(name, from); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (after < text.size() &&
        std::string_view(" \t\r\n/>").find(text[after]) != std::string_view::npos)
      return at;
  }
  return std::string_view::npos;
}

// Takes an optional so that it wraps Attribute directly: a missing attribute and a bad number both
// give nullopt.
std::optional<int> Number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be the number: "256px", " 256", an empty value and one too large for an
  // int are refused. "-5" is accepted, so callers check the range.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

[[noreturn]] void ThrowNotDeepZoom(const fs::path& dzi, const std::string& why) {
  throw Error(ErrorKind::kCorruptFile,
              dzi.string() + ": not a Deep Zoom description we can read (" + why + ")",
              {dzi.string()});
}

}  // namespace

// A program at /usr/bin/tesserine gives /usr/share/tesserine/openseadragon. The folder is not
// checked here; when the program's path cannot be read the result is empty, which CheckViewer
// reports as no folder given.
fs::path DeepZoomViewerFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  return (program.parent_path() / "../share/tesserine/openseadragon").lexically_normal();
}

std::unique_ptr<PosterWriter> OpenDeepZoomWriter(const fs::path& dzi_path, int width, int height,
                                                 const PosterOptions& options) {
  // The name and size are checked before the writer is built, as its constructor already creates
  // folders on the disk.
  if (!IsDeepZoomName(dzi_path)) {
    throw Error(ErrorKind::kUnknownFormat,
                "cannot write " + dzi_path.string() + ": a Deep Zoom export is named NAME.dzi",
                {dzi_path.string()});
  }
  if (width < 1 || height < 1) {
    throw Error("cannot write " + dzi_path.string() + ": a Deep Zoom export of " +
                std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  if (width > kMaxBandSide || height > kMaxBandSide) {
    throw Error(ErrorKind::kPictureTooLarge,
                "cannot write " + dzi_path.string() + ": a Deep Zoom export of " +
                    std::to_string(width) + " x " + std::to_string(height) +
                    " pixels (each side at most " + std::to_string(kMaxBandSide) + ")",
                {dzi_path.string(), std::to_string(width), std::to_string(height)});
  }
  return std::make_unique<DeepZoomWriter>(dzi_path, width, height, options);
}

std::unique_ptr<DeepZoomReader> DeepZoomReader::Open(const fs::path& dzi) {
  const FileBytes file = ReadWholeFile(dzi, kMaxDescriptionBytes);
  // The view, and the format taken from it below, point into `file`, which lives until the end of
  // this function; the reader therefore stores its own copy.
  const std::string_view text(reinterpret_cast<const char*>(file.data.get()), file.size);
  const std::size_t image = FindElement(text, "<Image");
  if (image == std::string_view::npos) ThrowNotDeepZoom(dzi, "no Image element");
  // Searched from the Image element on, so a Size placed before it is not taken.
  const std::size_t size = FindElement(text, "<Size", image);
  if (size == std::string_view::npos) ThrowNotDeepZoom(dzi, "no Size element");

  std::unique_ptr<DeepZoomReader> reader(new DeepZoomReader());
  const std::optional<int> tile_size = Number(Attribute(text, image, "TileSize"));
  const std::optional<int> overlap = Number(Attribute(text, image, "Overlap"));
  const std::optional<std::string_view> format = Attribute(text, image, "Format");
  const std::optional<int> width = Number(Attribute(text, size, "Width"));
  const std::optional<int> height = Number(Attribute(text, size, "Height"));
  if (!tile_size || *tile_size < 1 || *tile_size > kMaxImageSide)
    ThrowNotDeepZoom(dzi, "no tile size");
  // The attribute is required even when it is 0. An overlap as large as a tile is refused.
  if (!overlap || *overlap < 0 || *overlap >= *tile_size) ThrowNotDeepZoom(dzi, "no overlap");
  if (!width || !height || *width < 1 || *height < 1 || *width > kMaxDescribedSide ||
      *height > kMaxDescribedSide)
    ThrowNotDeepZoom(dzi, "no size");
  if (!format || (*format != "jpeg" && *format != "jpg" && *format != "png"))
    ThrowNotDeepZoom(dzi, "tiles neither JPEG nor PNG");

  reader->tiles_ = dzi.parent_path() / (dzi.stem().string() + "_files");
  // Kept as written, because it is also the tiles' extension: "jpg" and "jpeg" use the same
  // decoder but name different files.
  reader->format_ = std::string(*format);
  reader->width_ = *width;
  reader->height_ = *height;
  reader->tile_size_ = *tile_size;
  reader->overlap_ = *overlap;
  // One more than the top level, as level 0 counts too: 1000 x 600 pixels give 11 levels.
  reader->levels_ = TopLevel(*width, *height) + 1;
  return reader;
}

// Level 0 is the full resolution here, the reverse of the folder names; ReadRegion does the flip.
int DeepZoomReader::LevelWidth(int level) const {
  return BandPyramid::LevelSide(width_, level);
}

int DeepZoomReader::LevelHeight(int level) const {
  return BandPyramid::LevelSide(height_, level);
}

Image DeepZoomReader::ReadRegion(int level, int x, int y, int w, int h) const {
  // The width is subtracted from the level's side rather than added to x, so that a huge x and w
  // cannot overflow an int and slip through.
  if (level < 0 || level >= levels_ || x < 0 || y < 0 || w < 1 || h < 1 ||
      x > LevelWidth(level) - w || y > LevelHeight(level) - h) {
    throw Error("the region " + std::to_string(w) + " x " + std::to_string(h) + " at (" +
                std::to_string(x) + ", " + std::to_string(y) + ") is not inside level " +
                std::to_string(level) + " of " + tiles_.string());
  }
  CheckImageDimensions(w, h, "a region of a Deep Zoom export");
  const int level_width = LevelWidth(level);
  const int level_height = LevelHeight(level);
  // With 11 levels, level 0 is read from folder "10" and level 2 from folder "8".
  const fs::path folder = tiles_ / std::to_string(levels_ - 1 - level);
  // The last column is that of the last pixel, hence the -1. With tiles of 254, x = 200 and w =
  // 400 cover pixels 200 to 599, so columns 0 to 2.
  const int first_column = x / tile_size_, last_column = (x + w - 1) / tile_size_;
  const int first_row = y / tile_size_, last_row = (y + h - 1) / tile_size_;
  const int columns = last_column - first_column + 1;
  const int tiles = columns * (last_row - first_row + 1);

  Image region(w, h);
  // Tiles can be read in any order without a lock, since each fills its own rectangle of the
  // region.
  ParallelForDynamic(tiles, [&](int index) {
    // Tiles are counted row by row: with 3 columns, index 4 is the second column of the second
    // row.
    const int column = first_column + index % columns;
    const int row = first_row + index / columns;
    const fs::path file =
        folder / (std::to_string(column) + "_" + std::to_string(row) + "." + format_);
    const FileBytes bytes = ReadWholeFile(file, kMaxTileBytes);
    const Image tile = format_ == "png" ? DecodePng(bytes.Span(), file.string())
                                        : DecodeJpeg(bytes.Span(), file.string());
    // A tile holds its own square and `overlap_` pixels of each neighbour it has.
    const int left = column * tile_size_ - (column > 0 ? overlap_ : 0);
    const int top = row * tile_size_ - (row > 0 ? overlap_ : 0);
    const int right = std::min(level_width, (column + 1) * tile_size_ + overlap_);
    const int bottom = std::min(level_height, (row + 1) * tile_size_ + overlap_);
    // The copy below relies on this exact size: a smaller tile would be read past its end, and a
    // larger one would not line up with the grid.
    if (tile.Width() != right - left || tile.Height() != bottom - top) {
      throw Error(ErrorKind::kCorruptFile,
                  file.string() + ": the tile is " + std::to_string(tile.Width()) + " x " +
                      std::to_string(tile.Height()) + " pixels, not " +
                      std::to_string(right - left) + " x " + std::to_string(bottom - top),
                  {file.string()});
    }
    // Clipped to the tile's own square, without its overlap, so that neighbouring tiles do not
    // write the same pixels from two threads.
    const int from_x = std::max(x, column * tile_size_);
    const int to_x = std::min(x + w, (column + 1) * tile_size_);
    const int from_y = std::max(y, row * tile_size_);
    const int to_y = std::min(y + h, (row + 1) * tile_size_);
    for (int yy = from_y; yy < to_y; ++yy) {
      // Three bytes a pixel. In the example above with x = 200, column 1 starts at pixel 254:
      // offset 54 in the region and offset 1 in the tile, just past the overlap.
      std::memcpy(region.Row(yy - y) + std::ptrdiff_t{from_x - x} * 3,
                  tile.Row(yy - top) + std::ptrdiff_t{from_x - left} * 3,
                  static_cast<std::size_t>(to_x - from_x) * 3);
    }
  });
  return region;
}

}  // namespace tesserine
