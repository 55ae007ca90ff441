/*
 * Runs several HTTP transfers side by side on one libcurl multi handle. Start checks an address
 * and queues a Transfer; Run drives the queue, and Collect passes each finished transfer to
 * Finish, which either builds its result or sends it on to a redirect target. Refused addresses
 * are answered through Run too, so callers get all outcomes in one way. The state in Impl has no
 * lock, so calls on one client must not overlap.
 */
#include "tiles/web_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "imaging/error.h"
#include "tiles/web_modules.h"

namespace tesserine {
namespace {

constexpr int kMaxRedirects = 3;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// The static runs the global start-up once, even with several threads, and keeps its result, so
// after a failure each later client throws as well.
void InitialiseCurl() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) {
    throw Error(std::string("cannot start the HTTP client: ") + curl_easy_strerror(initialised));
  }
}

// libcurl holds raw pointers to this object and its error buffer, so it must stay at one address
// while its handle is in use; that is why it lives behind a unique_ptr.
struct Transfer {
  int id = 0;
  TransferKind kind = TransferKind::kApi;
  std::string address;  // as asked
  std::string current;  // after redirects
  int redirects = 0;
  std::unique_ptr<CURL, EasyDeleter> easy;
  char error[CURL_ERROR_SIZE] = {};
  std::size_t max_bytes = 0;
  bool too_large = false;
  std::string body;
  std::string status_line;
  std::optional<long> retry_after;

  // Clears what one reply left behind. The redirect count and the addresses stay, since they
  // belong to the whole chain.
  void ResetReply() {
    body.clear();
    too_large = false;
    status_line.clear();
    retry_after.reset();
    error[0] = '\0';
  }
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Subtracting avoids an overflow in the sum, and cannot wrap because the body never grows past
  // max_bytes. With a limit of 100 and 90 bytes held, 10 more fit and 11 end the transfer.
  if (bytes > transfer.max_bytes - transfer.body.size()) {
    transfer.too_large = true;
    return 0;  // any count but `bytes` ends the transfer
  }
  transfer.body.append(data, bytes);
  return bytes;
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // A status line opens a new block of headers, for instance after an interim 100 reply, so a wait
  // read from an earlier block no longer counts.
  if (line.starts_with("HTTP/")) {
    transfer.status_line = line;
    transfer.retry_after.reset();
  } else if (line.size() >= 12 && strncasecmp(line.data(), "retry-after:", 12) == 0) {
    std::string_view value = line.substr(12);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    long seconds = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // A date instead of a number of seconds is rare; the caller's own back-off serves then.
    if (ec == std::errc() && seconds >= 0) transfer.retry_after = seconds;
  }
  // libcurl takes any other count as an error and ends the transfer.
  return size * count;
}

}  // namespace

struct CurlWebClient::Impl {
  std::string user_agent;
  HttpLimits limits;
  // Declared before `transfers` and so destroyed after it, which frees the easy handles ahead of
  // the multi handle.
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::map<int, std::unique_ptr<Transfer>> transfers;
  std::vector<TransferResult> refused;  // answered without a transfer
  int next_id = 1;

  // Used for the first request and again for each redirect, so every hop gets the same limits and
  // a fresh time allowance. libcurl copies the string options, but the pointers to `t` are kept as
  // they are.
  void Configure(Transfer& t) {
    CURL* easy = t.easy.get();
    const bool image = t.kind == TransferKind::kImage;
    t.max_bytes = image ? limits.image_bytes : limits.page_bytes;
    curl_easy_setopt(easy, CURLOPT_URL, t.current.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty string also turns off proxies named in environment variables.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Finish follows redirects itself, so that each target is checked before it is contacted.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
    // libcurl unpacks the reply before WriteBody sees it, so max_bytes there bounds the unpacked
    // size.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>((image ? limits.image : limits.page).count()));
    // Stops a reply whose announced length is too large before its body is read; WriteBody catches
    // those that announce none.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_bytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    t.ResetReply();
  }

  // The result of a transfer whose reply is in, or nullopt when it goes on to a redirect.
  std::optional<TransferResult> Finish(Transfer& t, CURLcode code) {
    TransferResult result;
    result.id = t.id;
    result.kind = t.kind;
    result.address = t.address;
    result.retry_after_seconds = t.retry_after;
    // Tested first because the short count from WriteBody reaches here as a write error, which
    // would otherwise be reported as kFailed.
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      result.outcome = TransferResult::Outcome::kTooLarge;
      return result;
    }
    if (code != CURLE_OK) {
      result.reason = t.error[0] != '\0' ? t.error : curl_easy_strerror(code);
      const bool unreachable = code == CURLE_COULDNT_RESOLVE_HOST ||
                               code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY;
      result.outcome =
          unreachable ? TransferResult::Outcome::kNoConnection : TransferResult::Outcome::kFailed;
      return result;
    }
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) {
      const char* location = nullptr;
      curl_easy_getinfo(t.easy.get(), CURLINFO_REDIRECT_URL, &location);
      // Copied because the pointer belongs to the easy handle, which is about to be reused.
      const std::string target = location != nullptr ? location : "";
      // The host is compared with that of the address first asked for, so a chain cannot drift to
      // another host step by step. Three redirects are followed; a fourth is refused.
      if (!target.empty() && t.redirects < kMaxRedirects && IsAllowedWebAddress(target) &&
          WebAddressHost(target) == WebAddressHost(t.address)) {
        ++t.redirects;
        t.current = target;
        // A finished handle has to leave the multi handle before it can be added and run again.
        curl_multi_remove_handle(multi.get(), t.easy.get());
        Configure(t);
        if (curl_multi_add_handle(multi.get(), t.easy.get()) == CURLM_OK) return std::nullopt;
      }
      result.outcome = TransferResult::Outcome::kRefusedRedirect;
      result.reason = target.empty() ? "a redirect without an address" : "redirected to " + target;
      result.status = status;
      result.status_line = t.status_line;
      return result;
    }
    result.outcome = TransferResult::Outcome::kReply;
    result.status = status;
    result.status_line = t.status_line;
    // Moved, not copied: Collect erases the transfer right after this.
    result.body = std::move(t.body);
    const char* content_type = nullptr;
    curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_TYPE, &content_type);
    if (content_type != nullptr) result.content_type = content_type;
    return result;
  }

  void Collect(std::vector<TransferResult>& results) {
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      if (t == nullptr) continue;
      // Read before Finish, since removing the handle there makes `message` invalid.
      const CURLcode code = message->data.result;
      std::optional<TransferResult> result = Finish(*t, code);
      // Redirected: the transfer stays in the map under its id and is collected in a later round.
      if (!result) continue;
      // The handle must leave the multi handle before erase frees it; `t` dangles after the erase.
      curl_multi_remove_handle(multi.get(), t->easy.get());
      results.push_back(std::move(*result));
      transfers.erase(t->id);
    }
  }
};

CurlWebClient::CurlWebClient(std::string user_agent, HttpLimits limits)
    : impl_(std::make_unique<Impl>()) {
  InitialiseCurl();
  impl_->user_agent = std::move(user_agent);
  impl_->limits = limits;
  impl_->multi.reset(curl_multi_init());
  if (!impl_->multi) throw Error("cannot start the HTTP client: out of memory");
}

CurlWebClient::~CurlWebClient() {
  AbandonAll();
}

// Nothing is sent until Run is called. A refused address also uses up an id, and its result comes
// with the next Run.
int CurlWebClient::Start(const std::string& address, TransferKind kind) {
  const int id = impl_->next_id++;
  if (!IsAllowedWebAddress(address)) {
    TransferResult result;
    result.id = id;
    result.kind = kind;
    result.address = address;
    result.outcome = TransferResult::Outcome::kRefusedAddress;
    result.reason = "only https:// addresses are fetched (plain http:// on this machine only)";
    impl_->refused.push_back(std::move(result));
    return id;
  }
  auto transfer = std::make_unique<Transfer>();
  transfer->id = id;
  transfer->kind = kind;
  transfer->address = address;
  transfer->current = address;
  transfer->easy.reset(curl_easy_init());
  if (!transfer->easy) throw Error("cannot start the HTTP client: out of memory");
  impl_->Configure(*transfer);
  if (curl_multi_add_handle(impl_->multi.get(), transfer->easy.get()) != CURLM_OK) {
    throw Error("cannot start the HTTP client: the request cannot be queued");
  }
  // Moving the unique_ptr leaves the Transfer where it is, so the pointers Configure gave libcurl
  // stay good.
  impl_->transfers.emplace(id, std::move(transfer));
  return id;
}

// Returns at once when something is already finished or refused; otherwise waits for network
// activity, up to `at_most`, and tries once more. An empty result means that nothing has finished
// yet.
std::vector<TransferResult> CurlWebClient::Run(std::chrono::milliseconds at_most) {
  std::vector<TransferResult> results = std::move(impl_->refused);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  impl_->refused.clear();
  int running = 0;
  curl_multi_perform(impl_->multi.get(), &running);
  impl_->Collect(results);
  if (!results.empty()) return results;
  curl_multi_poll(impl_->multi.get(), nullptr, 0, static_cast<int>(at_most.count()), nullptr);
  curl_multi_perform(impl_->multi.get(), &running);
  impl_->Collect(results);
  return results;
}

// Abandoned transfers give no result. Ids are not reused afterwards, because next_id keeps
// counting.
void CurlWebClient::AbandonAll() {
  for (auto& [id, transfer] : impl_->transfers) {
    curl_multi_remove_handle(impl_->multi.get(), transfer->easy.get());
  }
  impl_->transfers.clear();
  impl_->refused.clear();
}

// Counts transfers whose result Run has not yet handed out, including those following a redirect;
// refused addresses are not among them.
int CurlWebClient::Running(TransferKind kind) const {
  return static_cast<int>(std::count_if(impl_->transfers.begin(), impl_->transfers.end(),
                                        [kind](const auto& t) { return t.second->kind == kind; }));
}

}  // namespace tesserine
