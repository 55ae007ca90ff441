#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Which image library a web search asks, where it is, and how gently it must be asked.
namespace tesserine {

enum class WebProvider {
  kCommons,    // Wikimedia Commons, through the MediaWiki Action API
  kOpenverse,  // Openverse's image search API
  kPhotoSite,  // a photo site's result pages, read by their markers
};

inline constexpr WebProvider kDefaultWebProvider = WebProvider::kCommons;

// The name a user sees: "Wikimedia Commons", "Openverse", "Site de photos (adresse)".
std::string_view ProviderTitle(WebProvider provider);
// The command line's word for it: "commons", "openverse", "site".
std::string_view ProviderWord(WebProvider provider);
std::optional<WebProvider> ProviderFromWord(std::string_view word);

// The base address of a provider's API: the environment variable TESSERINE_COMMONS_API or
// TESSERINE_OPENVERSE_API when set and not empty, otherwise the service's own address.
inline constexpr char kDefaultCommonsApi[] = "https://commons.wikimedia.org/w/api.php";
inline constexpr char kDefaultOpenverseApi[] = "https://api.openverse.org";
std::string ProviderApiAddress(WebProvider provider);

// Who is asking, as the services want to be told:
// "Tesserine/<version> (<contact>) libcurl/<version>". The contact is the environment variable
// TESSERINE_CONTACT when set (an e-mail address or a web page of the user), otherwise the
// default the program was built with.
std::string WebUserAgent();
std::string WebContact();

// How often a provider may be asked. API requests are always one at a time.
struct ProviderPacing {
  // From an API answer to the next request.
  std::chrono::milliseconds api_interval{1000};
  // Between the starts of two image downloads.
  std::chrono::milliseconds download_interval{0};
  int max_downloads = 2;  // image downloads at once
  // A refused request (429, 503, or the service's own "slow down" answer) is tried again after
  // the wait the reply asks for, or else after first_backoff doubled at each try, never longer
  // than max_wait; after max_retries tries again the search gives up.
  int max_retries = 4;
  std::chrono::milliseconds first_backoff{2000};
  std::chrono::milliseconds max_wait{60000};
};

// Commons asks for serial requests, and a second between them costs an interactive search
// little; Openverse lets an anonymous client make 20 searches a minute and fetch thumbnails at a
// steady rate.
ProviderPacing DefaultPacing(WebProvider provider);

}  // namespace tesserine
