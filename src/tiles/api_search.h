#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imaging/cancel.h"
#include "mosaic/tile_library.h"
#include "tiles/credits.h"
#include "tiles/http_client.h"
#include "tiles/web_provider.h"
#include "tiles/web_search.h"

namespace tesserine {

// Where and how an image library's API is asked.
struct ApiSearchSettings {
  WebProvider provider = WebProvider::kCommons;  // Commons or Openverse
  std::string api;                               // its base address
  std::string user_agent;
  HttpLimits limits;
  ProviderPacing pacing;
};
// The provider's settings as the environment gives them (see web_provider.h).
ApiSearchSettings DefaultApiSearchSettings(WebProvider provider);

// Fills the tile library from an image library's search for `query`. Result pages are asked one
// at a time, each one the pacing's interval after the answer before it; the thumbnails they
// offer are downloaded at most two at once, and each one that decodes and is at least 180 pixels
// wide or high is admitted in the order of the search's ranking: it goes to the host, then to the
// library, and its credit to `credits` at the same index. The search ends when the admitted
// images reach the host's limit, when the results run out, or when `cancel` is set (kStopped),
// which it notices within a few milliseconds, whatever it is waiting for.
//
// A refused request (429, 503, or the service's "slow down") is tried again after the wait the
// reply asks for, with a growing back-off; an image that cannot be fetched or decoded is passed
// over. Throws Error when the search cannot go on: no network (kNoNetwork), the service keeps
// refusing (kRateLimited, with the seconds it asks to wait), refuses outright (kSiteRefused, with
// the status line) or answers something else than its API's answers (kUnexpectedReply). Then the
// library and `credits` are left exactly as they were; otherwise they are replaced.
WebSearchEnd RunApiSearch(const ApiSearchSettings& settings, std::string_view query,
                          TileLibrary& library, std::vector<TileCredit>& credits,
                          WebSearchHost& host, const CancelToken& cancel);

}  // namespace tesserine
