#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesserine {

class HttpTransport;  // the HTTP module's, which does the work

// Bounds on what one request may cost, so that a silent or endless server cannot hold a search.
struct HttpLimits {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds page{60000};   // a whole search page, from the start of the request
  std::chrono::milliseconds image{60000};  // a whole image
  std::size_t page_bytes = std::size_t{16} << 20;
  std::size_t image_bytes = std::size_t{32} << 20;
};

// Called again and again, every few milliseconds, while a request waits for the network.
using WaitFn = std::function<void()>;

struct ImageDownload {
  std::vector<std::uint8_t> body;
  std::string content_type;  // as the reply gave it, empty when it gave none
};

// The photo site's client. Search pages are read with GET over HTTP/1.1 with the headers
// "Accept: text/html, */*" and "User-Agent: Mozilla/3.0 (compatible; Indy Library)"; the cookies
// that replies set are held for the life of the client and sent back with later pages; no proxy
// is used and redirects are not followed. Images are fetched on connections of their own, without
// cookies. Requests block the calling thread, calling `wait` while they do.
class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The body of the page at `address`, byte for byte. Throws Error when the server cannot be
  // reached, the connection breaks, a limit is passed, or the reply's status is not in the 200
  // class (a redirect included): then the message is the reply's status line, as
  // "HTTP/1.1 404 Not Found".
  std::string GetPage(const std::string& address, const WaitFn& wait = {});

  // The body at an image address (see ParseImageAddress), whatever the reply's status, with the
  // user agent "Mozilla/4.*". nullopt, without an error, for an address that is not fetched, a
  // server that cannot be reached, a broken connection or a limit passed.
  std::optional<ImageDownload> GetImage(std::string_view address, const WaitFn& wait = {});

 private:
  std::unique_ptr<HttpTransport> transport_;
};

}  // namespace tesserine
