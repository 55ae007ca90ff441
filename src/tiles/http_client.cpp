/*
 * Fetches search pages and images with libcurl and offers its transports through a module table. A
 * request sets up an easy handle, runs it in short steps on the client's one multi handle so that
 * the caller's `wait` gets its turn, and gathers the body in a Sink up to a limit. Pages share one
 * handle, and with it the cookies, and a failed page throws. Each image gets a fresh handle, and a
 * failed transfer gives nullopt. Requests on one client cannot be nested.
 */
#include "tiles/http_client.h"

#include <curl/curl.h>

#include "imaging/error.h"
#include "tiles/search_protocol.h"
#include "tiles/web_modules.h"

namespace tesserine {
namespace {

constexpr char kPageAccept[] = "Accept: text/html, */*";
constexpr char kPageUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
constexpr char kImageUserAgent[] = "Mozilla/4.*";
// How often a waiting request hands over to the caller's `wait`.
constexpr long kWaitStepMs = 15;

// The static runs curl_global_init on the first call alone; its result is kept, so after a failure
// later clients throw as well.
void InitialiseCurl() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) {
    throw Error(std::string("cannot start the HTTP client: ") + curl_easy_strerror(initialised));
  }
}

// 16777216 gives "16 MiB"; 1000000 is not a whole number of MiB and gives "1000000 bytes".
std::string DescribeBytes(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// What a transfer gathers: the body up to its limit, and the status line of the last reply.
struct Sink {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
  std::string status_line;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  // Compares with the room left, which cannot wrap because the body never grows past max_bytes.
  // With a limit of 100 and 90 held, a piece of 10 fits and one of 11 ends the transfer.
  if (bytes > sink.max_bytes - sink.body.size()) {
    sink.too_large = true;
    return 0;  // any count but `bytes` ends the transfer
  }
  sink.body.append(data, bytes);
  return bytes;
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  std::string_view line(data, size * count);
  // libcurl passes header lines one at a time, the status line among them. An interim reply such
  // as "100 Continue" has its own, which the final one replaces. The line end is cut because the
  // line may become an error message.
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    sink.status_line = line;
  }
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

Easy NewEasy() {
  Easy easy(curl_easy_init());
  if (!easy) throw Error("cannot start the HTTP client: out of memory");
  return easy;
}

// What every request shares: HTTP/1.1 GET straight to the server, nothing followed, bounded in
// time and size, the body and the status line into `sink`.
void SetCommonOptions(CURL* easy, Sink& sink, char* error_buffer, std::chrono::milliseconds total,
                      std::chrono::milliseconds connect) {
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which do not mix with threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  // Refuses a body whose announced length is over the limit; WriteBody stops one that announces no
  // length.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
  // The handle keeps these pointers after this function returns, so the sink and the error buffer
  // must outlive the transfer. The page handle is reused, so they must be set again before each
  // page.
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  // Emptied so that a message left from an earlier page is not reported for this one.
  error_buffer[0] = '\0';
}

}  // namespace

struct CurlHttpClient::Impl {
  HttpLimits limits;
  // Serves pages and images alike; an easy handle is attached to it just while Perform runs.
  std::unique_ptr<CURLM, MultiDeleter> multi;
  // Search pages go through one handle for the client's life: it holds the cookies.
  Easy page;
  std::unique_ptr<curl_slist, ListDeleter> page_headers;
  char page_error[CURL_ERROR_SIZE] = {};
  bool busy = false;

  // Runs one transfer to its end, calling `wait` while it waits.
  CURLcode Perform(CURL* easy, const WaitFn& wait) {
    // The caller's `wait` may run events that ask for another request; one runs at a time.
    if (busy) throw Error("the HTTP client is already busy with a request");
    busy = true;
    // Detaches the handle and clears `busy` on each way out, including an exception thrown by
    // `wait`, so a cancelled request leaves the client ready for the next.
    struct Done {
      Impl& impl;
      CURL* easy;
      ~Done() {
        curl_multi_remove_handle(impl.multi.get(), easy);
        impl.busy = false;
      }
    } done{*this, easy};
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
      if (running == 0) break;
      // Returns early when the network has something. Otherwise it waits up to 15 ms when there is
      // a `wait` to call, and up to a second when there is none.
      if (curl_multi_poll(multi.get(), nullptr, 0, wait ? kWaitStepMs : 1000, nullptr) !=
          CURLM_OK) {
        return CURLE_FAILED_INIT;
      }
      if (wait) wait();
    }
    // No running transfer means that it ended, not that it succeeded; the outcome is in the
    // message queue. The failure code stands if no message for this handle turns up.
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
      }
    }
    return result;
  }
};

CurlHttpClient::CurlHttpClient(HttpLimits limits) : impl_(std::make_unique<Impl>()) {
  // Comes before the handles are made, since libcurl must be started first.
  InitialiseCurl();
  impl_->limits = limits;
  impl_->multi.reset(curl_multi_init());
  if (!impl_->multi) throw Error("cannot start the HTTP client: out of memory");
  impl_->page = NewEasy();
  // An empty file name starts the cookie engine with nothing read from disk.
  curl_easy_setopt(impl_->page.get(), CURLOPT_COOKIEFILE, "");
  impl_->page_headers.reset(curl_slist_append(nullptr, kPageAccept));
  if (!impl_->page_headers) throw Error("cannot start the HTTP client: out of memory");
}

CurlHttpClient::~CurlHttpClient() = default;

std::string CurlHttpClient::GetPage(const std::string& address, const WaitFn& wait) {
  CURL* easy = impl_->page.get();
  Sink sink;
  sink.max_bytes = impl_->limits.page_bytes;
  char* error_buffer = impl_->page_error;
  SetCommonOptions(easy, sink, error_buffer, impl_->limits.page, impl_->limits.connect);
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  // The address goes out as it is written.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, impl_->page_headers.get());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kPageUserAgent);

  const CURLcode result = impl_->Perform(easy, wait);
  // Looked at before the general failure below: when WriteBody stops a transfer, libcurl reports a
  // write error, which would otherwise pass for a network fault.
  if (sink.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    throw Error(ErrorKind::kUnexpectedReply,
                "cannot read " + address + ": the page is larger than " +
                    DescribeBytes(impl_->limits.page_bytes),
                {address});
  }
  // Timeouts and broken connections end here too. libcurl's detailed message is preferred, with
  // the general text for the code when it left none.
  if (result != CURLE_OK) {
    throw Error(ErrorKind::kNoNetwork,
                "cannot read " + address + ": " +
                    (error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result)),
                {address});
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed, so they arrive here as replies: 302 gives kUnexpectedReply, 404
  // gives kSiteRefused.
  if (status < 200 || status > 299) {
    const std::string line =
        sink.status_line.empty() ? "HTTP status " + std::to_string(status) : sink.status_line;
    // A site that sends its search elsewhere no longer speaks the protocol.
    const ErrorKind kind =
        status >= 300 && status < 400 ? ErrorKind::kUnexpectedReply : ErrorKind::kSiteRefused;
    throw Error(kind, line, {address, line});
  }
  // The move is needed: a member of a local object would otherwise be copied on return.
  return std::move(sink.body);
}

std::optional<ImageDownload> CurlHttpClient::GetImage(std::string_view address,
                                                      const WaitFn& wait) {
  const std::optional<ImageAddress> parsed = ParseImageAddress(address);
  if (!parsed) return std::nullopt;
  // A handle of its own keeps the page handle's cookies out of image requests.
  Easy easy = NewEasy();
  Sink sink;
  sink.max_bytes = impl_->limits.image_bytes;
  char error_buffer[CURL_ERROR_SIZE];
  SetCommonOptions(easy.get(), sink, error_buffer, impl_->limits.image, impl_->limits.connect);
  // The server is the address's host and port; its path goes on the request line untouched.
  const std::string server = "http://" + parsed->host + ":" + std::to_string(parsed->port) + "/";
  curl_easy_setopt(easy.get(), CURLOPT_URL, server.c_str());
  // Replaces the path taken from the URL, so "/a/../b.jpg" reaches the server without being
  // normalised.
  curl_easy_setopt(easy.get(), CURLOPT_REQUEST_TARGET, parsed->path.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, kImageUserAgent);

  // The status is not consulted, so the body of a 404 reply comes back as a download too.
  if (impl_->Perform(easy.get(), wait) != CURLE_OK || sink.too_large) return std::nullopt;
  ImageDownload download;
  download.body.assign(sink.body.begin(), sink.body.end());
  // libcurl owns this string and frees it with the handle, so it is copied into the download
  // before `easy` goes.
  const char* content_type = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type != nullptr) download.content_type = content_type;
  return download;
}

namespace {

// Reports the libcurl loaded at run time, which may differ from the one compiled against.
const char* CurlVersion() {
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  return curl != nullptr && curl->version != nullptr ? curl->version : "unknown";
}

std::unique_ptr<HttpTransport> NewHttpTransport(HttpLimits limits) {
  return std::make_unique<CurlHttpClient>(limits);
}

std::unique_ptr<WebTransport> NewWebTransport(std::string user_agent, HttpLimits limits) {
  return std::make_unique<CurlWebClient>(std::move(user_agent), limits);
}

}  // namespace
}  // namespace tesserine

// C linkage and default visibility give the module an exported symbol with a plain name. The table
// is static, so the pointer outlives the call and callers must not free it.
extern "C" [[gnu::visibility("default")]] const tesserine::ModuleHeader* tesserine_module() {
  static const tesserine::CurlModule table{{tesserine::kModuleInterface, "curl"},
                                           tesserine::CurlVersion,
                                           tesserine::NewHttpTransport,
                                           tesserine::NewWebTransport};
  return &table;
}
