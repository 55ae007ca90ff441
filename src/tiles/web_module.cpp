#include "tiles/web_modules.h"

#include "tiles/search_protocol.h"

namespace tesserine {
namespace {

const CurlModule& Curl() {
  return LoadModuleTable<CurlModule>("curl");
}

// What the module calls back in the program (see kCalledByModules in module_loader.cpp).
[[gnu::used]] void (*const kCalledByCurlModule[])() = {
    reinterpret_cast<void (*)()>(&IsAllowedWebAddress),
    reinterpret_cast<void (*)()>(&ParseImageAddress),
    reinterpret_cast<void (*)()>(&WebAddressHost),
};

}  // namespace

std::string HttpLibraryVersion() {
  return Curl().version();
}

struct HttpClient::Impl {
  std::unique_ptr<HttpTransport> transport;
};

HttpClient::HttpClient(HttpLimits limits)
    : impl_(std::make_unique<Impl>(Impl{Curl().http(limits)})) {}

HttpClient::~HttpClient() = default;

std::string HttpClient::GetPage(const std::string& address, const WaitFn& wait) {
  return impl_->transport->GetPage(address, wait);
}

std::optional<ImageDownload> HttpClient::GetImage(std::string_view address, const WaitFn& wait) {
  return impl_->transport->GetImage(address, wait);
}

struct WebClient::Impl {
  std::unique_ptr<WebTransport> transport;
};

WebClient::WebClient(std::string user_agent, HttpLimits limits)
    : impl_(std::make_unique<Impl>(Impl{Curl().web(std::move(user_agent), limits)})) {}

WebClient::~WebClient() = default;

int WebClient::Start(const std::string& address, TransferKind kind) {
  return impl_->transport->Start(address, kind);
}

std::vector<TransferResult> WebClient::Run(std::chrono::milliseconds at_most) {
  return impl_->transport->Run(at_most);
}

void WebClient::AbandonAll() {
  impl_->transport->AbandonAll();
}

int WebClient::Running(TransferKind kind) const {
  return impl_->transport->Running(kind);
}

}  // namespace tesserine
