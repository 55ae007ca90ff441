// Arbitrary queries through the query encoding: the result may hold only the 71 characters kept
// and %XX sequences, and decoding it must give the query back.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tiles/search_protocol.h"

namespace {

bool Kept(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("&-./:;=?_", c) != nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  __builtin_trap();  // upper-case hexadecimal only
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const std::string encoded = tesserine::URLEncode(query);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      if (i + 2 >= encoded.size()) __builtin_trap();  // a cut-off escape
      decoded += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      i += 2;
    } else if (Kept(encoded[i])) {
      decoded += encoded[i];
    } else {
      __builtin_trap();
    }
  }
  if (decoded != query) __builtin_trap();
  // The conversion from UTF-8 must never fail or grow the text.
  if (tesserine::ToWindows1252(query).size() > query.size()) __builtin_trap();
  return 0;
}
