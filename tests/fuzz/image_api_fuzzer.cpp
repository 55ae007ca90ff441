// Feeds arbitrary bytes to what the web search reads from Wikimedia Commons and Openverse: their
// answers and the HTML of their credits. An answer may be refused with tesserine::Error; anything
// else is a finding, and so is an image kept without an address or a licence that allows it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/error.h"
#include "tiles/credits.h"
#include "tiles/image_api.h"

namespace {

void Check(const tesserine::ApiAnswer& answer) {
  if (static_cast<int>(answer.images.size()) > answer.offered) __builtin_trap();
  for (const tesserine::ImageCandidate& image : answer.images) {
    // The scheme may come in any letter case; it is one of the two all the same.
    std::string scheme = image.address.substr(0, image.address.find("://"));
    for (char& c : scheme) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (scheme != "http" && scheme != "https") __builtin_trap();
    if (!tesserine::AllowsAdaptation(image.credit.licence)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool commons : {true, false}) {
    try {
      Check(commons ? tesserine::ReadCommonsAnswer(text, "http://127.0.0.1/")
                    : tesserine::ReadOpenverseAnswer(text, "http://127.0.0.1/"));
    } catch (const tesserine::Error&) {
    }
  }
  const std::string plain = tesserine::PlainText(text);
  if (plain.find('\0') != std::string::npos && text.find('\0') == std::string_view::npos) {
    __builtin_trap();  // a reference never decodes to a NUL
  }
  (void)tesserine::CreditsText({{plain, plain, plain, plain, plain, plain}});
  (void)tesserine::PercentEncode(text);
  return 0;
}
