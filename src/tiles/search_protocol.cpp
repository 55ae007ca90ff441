/*
 * Turns a search query into the address of a result page, and pulls the result count, image
 * references and fetchable image addresses out of what comes back. Query text goes through
 * ToWindows1252, then URLEncode, then SearchPageAddress, which pastes in what it is given. On the
 * reading side, ReadResultCount yields the number that PageCount and LimitForResultCount work
 * from, while ImageReferences yields raw text that ParseImageAddress accepts or refuses. The
 * functions share constant tables but no changing state.
 */
#include "tiles/search_protocol.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "imaging/error.h"

namespace tesserine {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The byte is unsigned so that the shift gives an index from 0 to 15; a negative char would index
// outside kHex. 0xE9 picks digits 14 and 9, giving "%E9".
void AppendPercent(std::string& out, unsigned char byte) {
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// Code points of Windows-1252's bytes 0x80 to 0x9F. The five bytes the code page leaves unused
// stand for the C1 controls of the same number, as the system's conversion tables have them.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ASCII and 0xA0 to 0xFF have the same number in both sets. For the rest, the position in
// kHighControls gives the byte: U+2122 is entry 25, so it becomes 0x99.
std::optional<unsigned char> Windows1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  const auto at = std::find(kHighControls.begin(), kHighControls.end(), c);
  if (at == kHighControls.end()) return std::nullopt;
  return static_cast<unsigned char>(0x80 + (at - kHighControls.begin()));
}

// Decodes the UTF-8 character at the start of `text`: its code point and length, or nullopt when
// the bytes there are not a well-formed character.
struct Decoded {
  char32_t code;
  std::size_t length;
};
std::optional<Decoded> DecodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Read before any length check, so callers must pass at least one byte.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 starts as 3, and 3 * 64 + 0x29 gives 0xE9, "é".
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // `minimum` catches characters written with more bytes than they need, such as C0 AF for "/"
  // (0x2F, below 0x80). Surrogates and numbers past the end of Unicode are not characters either.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

// A decimal whole number with an optional sign that fits in 32 bits.
std::optional<int> ParseWholeNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Empty text and a lone sign hold no digits.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Lets 2147483648 through, since a minus sign makes it the smallest int; the check after the
    // loop refuses it without one. Testing at each digit also keeps `value` far from overflowing
    // 64 bits, however long the text is.
    if (value > std::int64_t{std::numeric_limits<int>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// A page may put anything between the marks; the message shows a bounded part of it.
constexpr std::size_t kMaxQuotedText = 200;

}  // namespace

std::string PhotoSiteAddress() {
  const char* site = std::getenv("TESSERINE_PHOTO_SITE");
  return site != nullptr && *site != '\0' ? std::string(site) : std::string(kDefaultPhotoSite);
}

std::string ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::optional<Decoded> decoded = DecodeUtf8(utf8);
    if (!decoded) {
      // Dropping just one byte lets decoding pick up again at the next one, so a stray byte does
      // not take the characters after it along.
      out += utf8[0];
      utf8.remove_prefix(1);
      continue;
    }
    if (const std::optional<unsigned char> byte = Windows1252Byte(decoded->code)) {
      out += static_cast<char>(*byte);
    } else {
      out.append(utf8.substr(0, decoded->length));
    }
    utf8.remove_prefix(decoded->length);
  }
  return out;
}

// "%" is not among the kept signs, so text must be encoded once only: a second pass would turn
// "%20" into "%2520".
std::string URLEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("&-./:;=?_").find(c) != std::string_view::npos;
    if (kept) {
      out += c;
    } else {
      AppendPercent(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

// `site` must come without a trailing slash, because the path brings its own.
std::string SearchPageAddress(std::string_view site, int page, std::string_view encoded_query) {
  std::string address(site);
  address += "/search/?l=deriv&ct=0&page=";
  address += std::to_string(page);
  address += "&q=";
  address += encoded_query;
  return address;
}

// "<strong>1 234 photos" leaves "1234" and returns 1234. Plain spaces are the one thing removed,
// so a comma or a tab between the digits makes ParseWholeNumber refuse the text.
int ReadResultCount(std::string_view page) {
  constexpr std::string_view kStrong = "<strong>";
  std::string text;
  if (const std::size_t strong = page.find(kStrong); strong != std::string_view::npos) {
    const std::string_view after = page.substr(strong + kStrong.size());
    if (const std::size_t p = after.find('p'); p != std::string_view::npos) {
      for (const char c : after.substr(0, p)) {
        if (c != ' ') text += c;
      }
    }
  }
  if (const std::optional<int> count = ParseWholeNumber(text)) return *count;
  // Shortened after parsing, so the cut affects the message and not the number.
  if (text.size() > kMaxQuotedText) text = text.substr(0, kMaxQuotedText) + "...";
  throw Error(ErrorKind::kUnexpectedReply, "'" + text + "' is not a valid integer value");
}

// Counts 0 to 23 give 1 page, 24 to 47 give 2; the result is at least 1 for any count that is not
// negative.
int PageCount(int result_count) {
  return result_count / kResultsPerPage + 1;
}

// With a limit of 50, a count of 30 gives 30 and a count of 50 gives nullopt. A negative count,
// which ParseWholeNumber can return, is raised to 1.
std::optional<int> LimitForResultCount(int limit, int result_count) {
  if (result_count >= limit) return std::nullopt;
  return std::clamp(result_count, kMinSearchLimit, kMaxSearchLimit);
}

std::optional<std::string_view> CutImageReference(std::string_view& rest) {
  constexpr std::string_view kMarker = "img src=\"";
  const std::size_t marker = rest.find(kMarker);
  if (marker == std::string_view::npos) {
    rest = {};
    return std::nullopt;
  }
  rest.remove_prefix(marker + kMarker.size());
  const std::size_t quote = rest.find('"');
  // Empty rather than nullopt, because nullopt tells ImageReferences to stop. `rest` has already
  // moved past the marker, so the loop still advances.
  if (quote == std::string_view::npos) return std::string_view();
  return rest.substr(0, quote);
}

// The views point into the caller's text, which must outlive them. `page` is the function's own
// view, so cutting it down leaves the caller's untouched.
std::vector<std::string_view> ImageReferences(std::string_view page) {
  std::vector<std::string_view> references;
  while (const std::optional<std::string_view> reference = CutImageReference(page)) {
    references.push_back(*reference);
  }
  return references;
}

// One side is enough: 180 x 40 passes, 179 x 179 does not.
bool IsAdmitted(int width, int height) {
  return width >= kAdmittedSide || height >= kAdmittedSide;
}

std::optional<ImageAddress> ParseImageAddress(std::string_view address) {
  constexpr std::string_view kScheme = "http://";
  if (address.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = address[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) {
      return std::nullopt;
    }
  }
  const std::string_view rest = address.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  ImageAddress result;
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    const std::optional<int> port = ParseWholeNumber(host.substr(colon + 1));
    // A number out of range refuses the whole address, while text that does not parse, such as an
    // empty port, falls back to 80 below.
    if (port && (*port < 1 || *port > 65535)) return std::nullopt;
    result.port = port.value_or(80);
    host = host.substr(0, colon);
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostCharacter)) return std::nullopt;
  result.host = host;
  for (const char c : rest.substr(slash)) {
    const auto byte = static_cast<unsigned char>(c);
    // A carriage return or line feed here would end the request line early and let the rest of the
    // path pass for further headers.
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    if (byte == ' ' || byte >= 0x80) {
      AppendPercent(result.path, byte);
    } else {
      // "%" is copied as it stands, so a path that arrives percent-encoded is not encoded twice.
      result.path += c;
    }
  }
  return result;
}

std::string ContentTypeSubtype(std::string_view content_type) {
  const std::size_t slash = content_type.find('/');
  if (slash == std::string_view::npos) return {};
  std::string_view subtype = content_type.substr(slash + 1);
  // Without a ";", find gives npos and the whole text is kept.
  subtype = subtype.substr(0, subtype.find(';'));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!subtype.empty() && blank(subtype.front())) subtype.remove_prefix(1);
  while (!subtype.empty() && blank(subtype.back())) subtype.remove_suffix(1);
  std::string lower(subtype);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace tesserine
