#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/terminal_host.h"
#include "document/document.h"
#include "filters/filters.h"
#include "imaging/codecs/deep_zoom.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_quality.h"
#include "imaging/codecs/read_warning.h"
#include "imaging/error.h"
#include "imaging/image.h"
#include "imaging/working_image.h"
#include "mosaic/analysis_cache.h"
#include "mosaic/tile_library.h"
#include "tiles/api_search.h"
#include "tiles/credits.h"
#include "tiles/folder_listing.h"
#include "tiles/http_client.h"
#include "tiles/search_protocol.h"
#include "tiles/web_search.h"

namespace tesserine::cli {
namespace {

constexpr char kVersion[] = TESSERINE_VERSION;

void PrintFormats() {
  auto print = [](const char* title, const std::vector<FileFormat>& formats) {
    std::printf("%s\n", title);
    for (const FileFormat& f : formats) {
      std::string extensions;
      for (const std::string& e : f.extensions) extensions += (extensions.empty() ? "" : " ") + e;
      std::printf("  %-40s %s\n", f.name.c_str(), extensions.c_str());
    }
  };
  print("Read:", ReadableFormats());
  print("Written:", WritableFormats());
}

// Fails before any work when the output's folder is missing, as the save would after it.
void CheckOutputFolder(const std::string& output) {
  const std::filesystem::path folder =
      std::filesystem::absolute(std::filesystem::path(output)).parent_path();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error("cannot write " + output + ": the folder " + folder.string() + " does not exist");
  }
}

// Fills the library with the folder's picture files, which are read when the mosaic analyses
// them; the count of entries read so far is shown while a large folder is listed.
void ListTileFolder(const std::string& folder, bool recursive, TileLibrary& library,
                    TerminalHost& host) {
  ListIntoLibrary(folder, recursive, library, host);
  host.Finish();
  if (library.Empty()) {
    throw Error("the folder " + folder + " holds no picture file to make tiles of");
  }
}

// A web search shown on the progress bar: the images admitted out of the limit.
class SearchProgress : public WebSearchHost {
 public:
  SearchProgress(TerminalHost& host, int limit) : host_(host), limit_(limit) {
    host_.SetGaugeMaximum(limit_);
  }
  int Limit() override { return limit_; }
  void SetLimit(int limit) override {
    limit_ = limit;
    host_.SetGaugeMaximum(limit_);
  }
  void Admit(const Image&, const std::string&) override { host_.SetGaugePosition(++admitted_); }
  void ProcessPendingEvents() override {}
  bool StopRequested() override { return false; }

 private:
  TerminalHost& host_;
  int limit_;
  int admitted_ = 0;
};

// Fills the library from the search's provider and says how many images it admitted; `credits`
// gets the credit of each image taken from an image library, at the same index.
void SearchTiles(const Options& options, TileLibrary& library, std::vector<TileCredit>& credits,
                 TerminalHost& host) {
  const bool photo_site = options.provider == WebProvider::kPhotoSite;
  const std::string site = options.site.empty() ? PhotoSiteAddress() : options.site;
  host.Phase("Searching " + (photo_site ? site : std::string(ProviderTitle(options.provider))) +
             " for \"" + *options.search + "\"");
  SearchProgress progress(host, options.limit);
  if (photo_site) {
    HttpClient http;
    RunWebSearch(site, *options.search, http, library, progress);
  } else {
    ApiSearchSettings settings = DefaultApiSearchSettings(options.provider);
    if (!options.api.empty()) settings.api = options.api;
    const CancelToken never_stopped;
    RunApiSearch(settings, *options.search, library, credits, progress, never_stopped);
  }
  host.Finish();
  std::printf("%d images admitted\n", library.Count());
  std::fflush(stdout);
}

// The pictures that stand as question marks in the mosaic, on stderr.
void ReportUnreadable(const TileLibrary& library, TerminalHost& host) {
  const std::vector<std::string> names = library.UnreadableNames();
  if (names.empty()) return;
  host.Finish();
  std::fprintf(stderr,
               "tesserine-cli: warning: %zu of the %d pictures could not be read; each stands as a "
               "question mark:\n",
               names.size(), library.Count());
  for (const std::string& name : names) std::fprintf(stderr, "  %s\n", name.c_str());
}

// After a best-match mosaic, how much of the library it laid: how spread the placement is.
void ReportTileUse(const Options& options, const TileLibrary& library, TerminalHost& host) {
  if (options.quiet || options.settings.Placement != TilePlacement::kBestMatch) return;
  host.Finish();
  std::fprintf(stderr, "tiles: %zu of %d photos used, the most used %d times\n",
               library.LaidItems().size(), library.Count(), library.MostLaid());
}

// Writes the credits of the tiles the mosaic laid beside the output, then the output; a failed
// output takes its credits file with it.
void SaveWithCredits(const Options& options, Document& document,
                     const std::vector<TileCredit>& laid, TerminalHost& host) {
  std::optional<std::filesystem::path> credits;
  if (!laid.empty()) credits = WriteCreditsFile(options.output, laid);
  host.Phase("Writing " + options.output);
  try {
    document.Save(options.output, host);
  } catch (...) {
    if (credits) std::filesystem::remove(*credits);
    throw;
  }
  host.Finish();
  if (credits) {
    std::printf("credits written to %s\n", credits->string().c_str());
    std::fflush(stdout);
  }
}

// The failure to read INPUT whose extension no reader knows.
Error NoReaderFor(const Options& options) {
  return Error(options.input + ": no reader for the extension '" + LowerExtension(options.input) +
               "' (see tesserine-cli formats)");
}

// Nothing is undone here, so the picture is loaded without an undo snapshot.
void ReadInput(const Options& options, WorkingImage& working, TerminalHost& host) {
  host.Phase("Reading " + options.input);
  if (!working.LoadPicture(options.input, [&](int p) { host.SetGaugePosition(p); })) {
    throw NoReaderFor(options);
  }
}

// The mosaic's picture, read by the document.
void ReadInput(const Options& options, Document& document, TerminalHost& host) {
  host.Phase("Reading " + options.input);
  try {
    document.Open(options.input, host);
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::kUnknownFormat) throw;
    throw NoReaderFor(options);
  }
}

// The quality a filtered picture is written at: the one asked for, else that of a JPEG source, so
// that a filter does not quietly degrade a photo saved at a higher quality.
std::optional<int> FilterQuality(const Options& options) {
  if (options.quality) return options.quality;
  // The tables come before the first scan, within the file's first few segments.
  std::vector<std::uint8_t> head(std::size_t{1} << 20);
  try {
    const int fd = OpenRegularFile(options.input);
    std::size_t got = 0;
    for (ssize_t n = 1; n > 0 && got < head.size(); got += static_cast<std::size_t>(n)) {
      n = ::read(fd, head.data() + got, head.size() - got);
      if (n < 0) n = 0;
    }
    ::close(fd);
    head.resize(got);
  } catch (const Error&) {
    return std::nullopt;  // reading the input has already succeeded or reported its failure
  }
  if (!LooksLikeJpeg(head)) return std::nullopt;
  return EstimateJpegQuality(head);
}

// The mosaic straight into its file, and what the terminal is told of it.
void WritePoster(const Options& options, Document& document, const AnalysisOptions& analysis,
                 const std::vector<TileCredit>& credits, TerminalHost& host) {
  Document::PosterRequest request;
  request.analysis = analysis;
  request.item_credits = credits;
  request.options.quality = document.JpegQuality();
  request.options.tiff_compression = options.tiff_compression;
  request.options.viewer_folder = DeepZoomViewerFolder();
  const Document::PosterMade made =
      document.MakePoster(options.settings, options.output, host, request);
  host.Finish();
  if (made.credits_file) {
    std::printf("credits written to %s\n", made.credits_file->string().c_str());
    std::fflush(stdout);
  }
}

int RunMosaic(Options options) {
  CheckOutputFolder(options.output);
  TerminalHost host(stderr, !options.quiet && isatty(fileno(stderr)));
  // Nothing is undone here: the document keeps no history.
  Document document(0);
  TileLibrary& library = document.Library();
  if (!options.tiles.empty()) ListTileFolder(options.tiles, options.recursive, library, host);
  if (options.quality) document.SetJpegQuality(*options.quality);
  ReadInput(options, document, host);
  // The print size sets the tile count or size from the picture's proportions.
  const int width = document.PictureWidth();
  const int height = document.PictureHeight();
  if (const std::optional<UsageError> refused = ApplyPrintSize(options, width, height)) {
    host.Finish();
    std::fprintf(stderr, "tesserine-cli: %s\n", refused->message.c_str());
    return 2;
  }
  const bool poster = MakesPoster(options);
  if (TellsPrintFacts(options)) {
    host.Finish();
    std::fprintf(stderr, "tesserine-cli: %s\n", PrintFactsLine(options, width, height).c_str());
  }
  // The mosaic is saved as soon as it is made, untouched.
  document.Working().SetEncodesAheadForSave(!poster && WritesJpeg(LowerExtension(options.output)));
  // After the picture is read, so that a wrong input fails before any request.
  std::vector<TileCredit> credits;
  if (options.search) SearchTiles(options, library, credits, host);
  std::unique_ptr<AnalysisCache> cache;
  if (options.use_cache && !options.tiles.empty()) {
    cache = std::make_unique<AnalysisCache>(DefaultCacheFolder(), [&](const std::string& text) {
      host.Finish();
      std::fprintf(stderr, "tesserine-cli: warning: %s\n", text.c_str());
    });
  }
  const bool from_library = !options.tiles.empty() || options.search;
  if (poster) {
    WritePoster(options, document, {cache.get(), nullptr}, credits, host);
    if (from_library) {
      ReportUnreadable(library, host);
      ReportTileUse(options, library, host);
    }
    return 0;
  }
  document.MakeMosaic(options.settings, host, {cache.get(), nullptr});
  if (from_library) {
    ReportUnreadable(library, host);
    ReportTileUse(options, library, host);
  }
  SaveWithCredits(options, document, LaidCredits(credits, library.LaidItems()), host);
  return 0;
}

int RunFilterCommand(const Options& options) {
  CheckOutputFolder(options.output);
  TerminalHost host(stderr, !options.quiet && isatty(fileno(stderr)));
  WorkingImage working;
  ReadInput(options, working, host);
  if (const std::optional<int> quality = FilterQuality(options)) working.SetJpegQuality(*quality);
  const std::string name(FilterName(options.filter));
  host.Phase("Filter " + name);
  const FilterOutcome outcome = RunFilter(working.Picture().Base(), options.filter,
                                          {[&](int p) { host.SetGaugePosition(p); }, {}});
  if (outcome == FilterOutcome::kNoInterlacing) {
    host.Finish();
    std::fprintf(stderr, "tesserine-cli: %s: no interlacing found, the picture is left unchanged\n",
                 name.c_str());
  }
  host.Phase("Writing " + options.output);
  working.Save(options.output, [&](int p) { host.SetGaugePosition(p); });
  host.Finish();
  return 0;
}

int Main(const std::vector<std::string>& args) {
  const ParseResult parsed = ParseCommandLine(args);
  if (parsed.error) {
    std::fprintf(stderr, "tesserine-cli: %s\n", parsed.error->message.c_str());
    return 2;
  }
  const Options& options = *parsed.options;
  try {
    switch (options.command) {
      case Command::kHelp:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
      case Command::kVersion:
        std::printf("tesserine-cli %s\n", kVersion);
        return 0;
      case Command::kFormats:
        PrintFormats();
        return 0;
      case Command::kMosaic:
        return RunMosaic(options);
      case Command::kFilter:
        return RunFilterCommand(options);
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tesserine-cli: not enough memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tesserine-cli: %s\n", e.what());
    return 1;
  }
  return 1;
}

}  // namespace
}  // namespace tesserine::cli

int main(int argc, char** argv) {
  tesserine::ReturnLargeBlocksWhenFreed();
  tesserine::InstallSignalCleanup();
  // A picture read without its damaged colour profile or metadata is worth a word.
  tesserine::SetReadWarningHandler([](const std::string& message) {
    std::fprintf(stderr, "tesserine-cli: warning: %s\n", message.c_str());
  });
  return tesserine::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
