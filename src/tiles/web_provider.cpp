/*
 * Turns a provider into the texts, address and pacing a web search needs, and builds the
 * User-Agent. The API addresses and the contact are read from the environment at each call, so a
 * change of variable shows at the next call.
 */
#include "tiles/web_provider.h"

#include <cstdlib>

#include "tiles/build_identity.h"
#include "tiles/web_modules.h"

namespace tesserine {
namespace {

std::string Environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string_view ProviderTitle(WebProvider provider) {
  switch (provider) {
    case WebProvider::kCommons:
      return "Wikimedia Commons";
    case WebProvider::kOpenverse:
      return "Openverse";
    case WebProvider::kPhotoSite:
      return "Site de photos (adresse)";
  }
  return {};
}

std::string_view ProviderWord(WebProvider provider) {
  switch (provider) {
    case WebProvider::kCommons:
      return "commons";
    case WebProvider::kOpenverse:
      return "openverse";
    case WebProvider::kPhotoSite:
      return "site";
  }
  return {};
}

// Compares with ProviderWord itself, so both directions agree. The match is exact: "Commons" gives
// nullopt. A new provider must join this list as well as the switches.
std::optional<WebProvider> ProviderFromWord(std::string_view word) {
  for (const WebProvider provider :
       {WebProvider::kCommons, WebProvider::kOpenverse, WebProvider::kPhotoSite}) {
    if (word == ProviderWord(provider)) return provider;
  }
  return std::nullopt;
}

std::string ProviderApiAddress(WebProvider provider) {
  switch (provider) {
    case WebProvider::kCommons:
      return Environment("TESSERINE_COMMONS_API", kDefaultCommonsApi);
    case WebProvider::kOpenverse:
      return Environment("TESSERINE_OPENVERSE_API", kDefaultOpenverseApi);
    case WebProvider::kPhotoSite:
      break;
  }
  return {};
}

std::string WebContact() {
  return Environment("TESSERINE_CONTACT", TESSERINE_DEFAULT_CONTACT);
}

std::string WebUserAgent() {
  std::string contact;
  // A header line cannot carry line breaks or other controls.
  for (const char c : WebContact()) {
    // Without the cast, a signed char would make the bytes of "é" (0xC3 0xA9) negative, and they
    // would be dropped as controls.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) contact += c;
  }
  return std::string("Tesserine/") + TESSERINE_VERSION + " (" + contact + ") libcurl/" +
         HttpLibraryVersion();
}

ProviderPacing DefaultPacing(WebProvider provider) {
  ProviderPacing pacing;
  if (provider == WebProvider::kOpenverse) {
    // 60000 / 3000 gives the 20 searches a minute; the retry settings keep their defaults.
    pacing.api_interval = std::chrono::milliseconds(3000);
    pacing.download_interval = std::chrono::milliseconds(500);
  }
  return pacing;
}

}  // namespace tesserine
