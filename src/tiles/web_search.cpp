/*
 * Runs a search as one sequence: count the results, then for each page cut out the image
 * references, download, decode and admit. Waiting requests run the host's events through `wait`,
 * so a stop or a new limit can arrive during any request; this is why both are read from the host
 * again at each test.
 */
#include "tiles/web_search.h"

#include <exception>
#include <optional>
#include <utility>

#include "imaging/codecs/image_file.h"
#include "tiles/search_protocol.h"

namespace tesserine {
namespace {

// The picture in a download: its format recognised from the content, or else named by the
// subtype of its content type. nullopt when it does not decode.
std::optional<Image> Decode(const ImageDownload& download, const std::string& hint,
                            const std::string& address) {
  try {
    return ReadImageMemory(download.body, hint, address);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

WebSearchEnd RunWebSearch(std::string_view site, std::string_view query, HttpClient& http,
                          TileLibrary& library, WebSearchHost& host) {
  library.Clear();
  const std::string encoded = URLEncode(ToWindows1252(query));
  const WaitFn wait = [&host] { host.ProcessPendingEvents(); };

  const std::string first = http.GetPage(SearchPageAddress(site, 1, encoded), wait);
  // Tested before the page is parsed, so a stopped search does not end in an error about the
  // result count.
  if (host.StopRequested()) return WebSearchEnd::kStopped;
  const int count = ReadResultCount(first);
  const int pages = PageCount(count);
  if (const std::optional<int> limit = LimitForResultCount(host.Limit(), count)) {
    host.SetLimit(*limit);
  }

  int admitted = 0;
  for (int page = 1; page <= pages; ++page) {
    const std::string text = http.GetPage(SearchPageAddress(site, page, encoded), wait);
    if (host.StopRequested()) return WebSearchEnd::kStopped;
    // CutImageReference shortens this view at each call, and the loop ends when it finds no
    // further reference. It points into `text`, which must outlive it.
    std::string_view rest = text;
    while (const std::optional<std::string_view> reference = CutImageReference(rest)) {
      const std::string address(*reference);
      std::optional<ImageDownload> download;
      if (!address.empty()) download = http.GetImage(address, wait);
      if (host.StopRequested()) return WebSearchEnd::kStopped;
      if (download) {
        const std::string hint = ContentTypeSubtype(download->content_type);
        if (const std::optional<Image> picture = Decode(*download, hint, address)) {
          if (IsAdmitted(picture->Width(), picture->Height())) {
            host.Admit(*picture, address);
            // The body is moved only now, once Decode has read it; moved earlier, there would be
            // nothing left to decode.
            library.AddBytes(std::move(download->body), address, hint);
            ++admitted;
          }
          // Refused images are tested too: the limit may have been lowered meanwhile.
          if (admitted >= host.Limit()) return WebSearchEnd::kDone;
        }
      }
      host.ProcessPendingEvents();
      if (host.StopRequested()) return WebSearchEnd::kStopped;
    }
    // Catches a limit lowered while the page's last references brought no decodable picture.
    if (admitted >= host.Limit()) return WebSearchEnd::kDone;
  }
  return WebSearchEnd::kDone;
}

}  // namespace tesserine
