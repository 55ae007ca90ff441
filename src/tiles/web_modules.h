#pragma once

// The table of the HTTP client's module (see imaging/codecs/module_loader.h): HttpClient and
// WebClient hand their work to the transports it makes, so that a run that never goes to the
// network does not load the HTTP library and its own (TLS, Kerberos, LDAP...).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/module_loader.h"
#include "tiles/http_client.h"
#include "tiles/web_client.h"

namespace tesserine {

// What HttpClient does, as its class says.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual std::string GetPage(const std::string& address, const WaitFn& wait) = 0;
  virtual std::optional<ImageDownload> GetImage(std::string_view address, const WaitFn& wait) = 0;
};

// What WebClient does, as its class says.
class WebTransport {
 public:
  virtual ~WebTransport() = default;
  virtual int Start(const std::string& address, TransferKind kind) = 0;
  virtual std::vector<TransferResult> Run(std::chrono::milliseconds at_most) = 0;
  virtual void AbandonAll() = 0;
  virtual int Running(TransferKind kind) const = 0;
};

struct CurlModule : ModuleHeader {
  const char* (*version)();  // the HTTP library's, as "8.5.0"
  std::unique_ptr<HttpTransport> (*http)(HttpLimits limits);
  std::unique_ptr<WebTransport> (*web)(std::string user_agent, HttpLimits limits);
};

// The transports of the module, declared here for its two files.
class CurlHttpClient final : public HttpTransport {
 public:
  explicit CurlHttpClient(HttpLimits limits);
  ~CurlHttpClient() override;
  std::string GetPage(const std::string& address, const WaitFn& wait) override;
  std::optional<ImageDownload> GetImage(std::string_view address, const WaitFn& wait) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class CurlWebClient final : public WebTransport {
 public:
  CurlWebClient(std::string user_agent, HttpLimits limits);
  ~CurlWebClient() override;
  int Start(const std::string& address, TransferKind kind) override;
  std::vector<TransferResult> Run(std::chrono::milliseconds at_most) override;
  void AbandonAll() override;
  int Running(TransferKind kind) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The HTTP library's version, loading its module.
std::string HttpLibraryVersion();

}  // namespace tesserine
