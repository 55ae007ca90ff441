#pragma once

#include <string>
#include <string_view>

#include "imaging/image.h"
#include "mosaic/tile_library.h"
#include "tiles/http_client.h"

namespace tesserine {

// What a web search asks of the program that runs it.
class WebSearchHost {
 public:
  virtual ~WebSearchHost() = default;
  // The limit on the number of images, read afresh at every test.
  virtual int Limit() = 0;
  // Lowers the limit to the number of results once it is known (already within 1 to 1000).
  virtual void SetLimit(int limit) = 0;
  // An admitted image, before it joins the tile library at the same position. `address` is where
  // it came from.
  virtual void Admit(const Image& picture, const std::string& address) = 0;
  // Lets pending events run: between image references and while a request waits.
  virtual void ProcessPendingEvents() = 0;
  // True once the host wants the search to end. It is looked at after every request and between
  // references; a request under way is finished first, and what it brought is dropped.
  virtual bool StopRequested() = 0;
};

enum class WebSearchEnd {
  kDone,     // the limit was reached or every result page was read
  kStopped,  // the host asked the search to stop
};

// Fills the tile library from the photo site at `site` (scheme and host): the library is emptied;
// the first result page of the query is read for the number of results, which gives the number
// of pages (count div 24 + 1) and may lower the host's limit; then every page from the first
// (read again) to the last is read in order, and every image it references is downloaded in
// turn. An image that decodes and is at least 180 pixels wide or high is admitted: it goes to the
// host, then to the library. The search ends as soon as the admitted images reach the limit.
//
// Throws Error when a result page cannot be read (for a reply, the message is its status line)
// or when the first page's result count is not a whole number; the images admitted until then
// stay in the library. An image that cannot be fetched or decoded is passed over silently.
WebSearchEnd RunWebSearch(std::string_view site, std::string_view query, HttpClient& http,
                          TileLibrary& library, WebSearchHost& host);

}  // namespace tesserine
