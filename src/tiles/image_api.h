#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tiles/credits.h"

// How Wikimedia Commons and Openverse are asked for images and how their answers are read.
// Plain functions over text, with no network in them, so that hostile answers can be thrown at
// them directly.
namespace tesserine {

// Text for the query part of an address, as RFC 3986 wants it: the UTF-8 bytes of every
// character but the letters, digits and "-._~" as %XX (so a space is %20, "é" is %C3%A9, and
// "&", "=", "+" cannot cut the query).
std::string PercentEncode(std::string_view utf8);

// One image an answer offers: where its thumbnail is and whom it credits.
struct ImageCandidate {
  std::string address;
  TileCredit credit;
};

// The parameters that ask for the next batch of results, sent back as they came.
using Continuation = std::vector<std::pair<std::string, std::string>>;

// What one answer holds.
struct ApiAnswer {
  std::vector<ImageCandidate> images;  // in the order of the search's ranking, usable ones only
  int offered = 0;                     // results in the answer, usable or not
  // Commons: the parameters of the next batch; nullopt at the end of the results.
  std::optional<Continuation> next;
  // Openverse: how many pages and results the query has (already capped by the service).
  int page_count = 0;
  int result_count = 0;
  // The service asks the client to wait and try again (Commons' "maxlag" and "ratelimited").
  bool slow_down = false;
};

// Wikimedia Commons: files of the bitmap kind in the File namespace, 50 a request, each with a
// thumbnail 330 pixels wide and the metadata that credits it.
inline constexpr int kCommonsBatch = 50;
inline constexpr int kCommonsThumbnailWidth = 330;
std::string CommonsSearchAddress(std::string_view api, std::string_view query,
                                 const Continuation& continuation);
// Reads a formatversion=2 answer. Results are put in the order of their "index"; a result is
// left out when it has no image information or thumbnail address, a thumbnail error, a type the
// program does not decode, a thumbnail under 180 pixels on both sides, or no licence that
// allows adaptation. Throws Error (kUnexpectedReply, naming `address`) when the text is not the
// JSON of such an answer, or when the service answers with an error other than "slow down".
ApiAnswer ReadCommonsAnswer(std::string_view body, const std::string& address);

// Openverse: 20 results a page, at most 240 a query, licences that allow adaptation only
// (by, by-sa, cc0, pdm), nothing marked mature.
inline constexpr int kOpenversePageSize = 20;
inline constexpr int kOpenverseMaxResults = 240;
std::string OpenverseSearchAddress(std::string_view api, std::string_view query, int page);
// Reads one page of results; the same rules as Commons' for what is left out.
ApiAnswer ReadOpenverseAnswer(std::string_view body, const std::string& address);

}  // namespace tesserine
