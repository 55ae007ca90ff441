#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filters/filters.h"
#include "mosaic/mosaic_settings.h"
#include "tiles/search_protocol.h"
#include "tiles/web_provider.h"

namespace tesserine::cli {

enum class Command { kHelp, kVersion, kFormats, kMosaic, kFilter };

struct Options {
  Command command = Command::kHelp;
  std::string input;
  std::string output;
  MosaicSettings settings;
  // The folder whose pictures are the tiles; empty for a mosaic of the picture out of itself.
  std::string tiles;
  // The query whose images are the tiles, when given; then at most `limit` images are taken
  // from `provider`: an image library's API at `api` (ProviderApiAddress() when empty), or the
  // photo site at `site` (PhotoSiteAddress() when empty).
  std::optional<std::string> search;
  int limit = kDefaultSearchLimit;
  WebProvider provider = kDefaultWebProvider;
  std::string api;
  std::string site;
  // The filter of the filter command.
  FilterKind filter = FilterKind::kGainOffset;
  bool quiet = false;
};

// A problem with the command line: the message names the option and what it allows.
struct UsageError {
  std::string message;
};

// Parses argv[1..]. Returns the options, or the usage error to print (exit status 2).
// Ranges are checked here, including the bound on the mosaic's longer side.
struct ParseResult {
  std::optional<Options> options;
  std::optional<UsageError> error;
};
ParseResult ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace tesserine::cli
