// Feeds arbitrary bytes to what the web search reads from the photo site: a result page (its
// result count and its image references), an image address and a content type. A page may be
// refused with tesserine::Error; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/error.h"
#include "tiles/search_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  try {
    const int count = tesserine::ReadResultCount(page);
    const int pages = tesserine::PageCount(count);
    if (count >= 0 && pages < 1) __builtin_trap();
    (void)tesserine::LimitForResultCount(50, count);
  } catch (const tesserine::Error&) {
  }
  std::string_view rest = page;
  std::size_t cut = 0;
  while (const auto reference = tesserine::CutImageReference(rest)) {
    // Every reference lies inside the page (an empty one may point anywhere), and the scan
    // always moves forward.
    if (!reference->empty() && (reference->data() < page.data() ||
                                reference->data() + reference->size() > page.data() + size)) {
      __builtin_trap();
    }
    if (++cut > size) __builtin_trap();
    if (const auto address = tesserine::ParseImageAddress(*reference)) {
      if (address->port < 1 || address->port > 65535) __builtin_trap();
      for (const char c : address->path) {
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 127) {
          __builtin_trap();  // a request line must not carry these
        }
      }
    }
  }
  (void)tesserine::ContentTypeSubtype(page);
  return 0;
}
