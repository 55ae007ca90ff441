#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiles/http_client.h"

namespace tesserine {

class WebTransport;  // the HTTP module's, which does the work

// Addresses the image libraries' client goes to: https:// anywhere, plain http:// only to this
// machine (127.0.0.0/8, localhost, [::1]). An address with user information is refused.
bool IsAllowedWebAddress(std::string_view address);
// The lower-case host of an http(s) address; empty when it has none.
std::string WebAddressHost(std::string_view address);

enum class TransferKind { kApi, kImage };

struct TransferResult {
  enum class Outcome {
    kReply,            // a reply came, whatever its status
    kNoConnection,     // the host could not be found or reached
    kFailed,           // the transfer broke off or took too long
    kTooLarge,         // the body passed its limit
    kRefusedAddress,   // not an address this client goes to (see IsAllowedWebAddress)
    kRefusedRedirect,  // redirected to another host, to a refused address, or too often
  };
  int id = 0;
  TransferKind kind = TransferKind::kApi;
  std::string address;  // as asked
  Outcome outcome = Outcome::kFailed;
  std::string reason;  // the transfer's own words when it failed
  long status = 0;
  std::string status_line;
  std::string body;
  std::string content_type;
  std::optional<long> retry_after_seconds;  // the reply's Retry-After, in seconds
};

// The client of the image libraries: HTTPS with the system's certificates, the given User-Agent,
// gzip accepted, HTTP/1.1 or newer, no proxy from the environment, redirects followed (three at
// most) only to the same host, and the limits of HttpLimits (API answers as pages, images as
// images). Transfers run side by side on the calling thread while Run is called.
class WebClient {
 public:
  WebClient(std::string user_agent, HttpLimits limits);
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Starts a GET; its result comes out of a later Run under the returned id.
  int Start(const std::string& address, TransferKind kind);
  // Moves the transfers on, waiting at most `at_most` for something to happen (the whole of it
  // when nothing runs), and returns those that ended.
  std::vector<TransferResult> Run(std::chrono::milliseconds at_most);
  // Drops every transfer under way.
  void AbandonAll();
  int Running(TransferKind kind) const;

 private:
  std::unique_ptr<WebTransport> transport_;
};

}  // namespace tesserine
