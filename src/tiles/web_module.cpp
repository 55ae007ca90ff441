/*
 * Forwards the calls of HttpClient and WebClient to transports made by the curl module. Each
 * constructor takes the module's table through Curl() and keeps the transport the table makes for
 * it; the other methods pass their arguments on unchanged and return what the transport gives.
 */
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

HttpClient::HttpClient(HttpLimits limits) : transport_(Curl().http(limits)) {}

HttpClient::~HttpClient() = default;

std::string HttpClient::GetPage(const std::string& address, const WaitFn& wait) {
  return transport_->GetPage(address, wait);
}

std::optional<ImageDownload> HttpClient::GetImage(std::string_view address, const WaitFn& wait) {
  return transport_->GetImage(address, wait);
}

WebClient::WebClient(std::string user_agent, HttpLimits limits)
    : transport_(Curl().web(std::move(user_agent), limits)) {}

// Defaulted here rather than in the header, where WebTransport is only declared: unique_ptr needs
// the complete type to delete it, and web_modules.h supplies that.
WebClient::~WebClient() = default;

int WebClient::Start(const std::string& address, TransferKind kind) {
  return transport_->Start(address, kind);
}

std::vector<TransferResult> WebClient::Run(std::chrono::milliseconds at_most) {
  return transport_->Run(at_most);
}

void WebClient::AbandonAll() {
  transport_->AbandonAll();
}

int WebClient::Running(TransferKind kind) const {
  return transport_->Running(kind);
}

}  // namespace tesserine
