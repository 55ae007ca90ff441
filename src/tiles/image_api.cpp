/*
 * Builds search addresses for Wikimedia Commons and Openverse and turns their JSON answers into
 * image candidates with credits. The caller fetches an address and passes the body to the same
 * service's reader. For Commons, the continuation read from one answer goes into the next address;
 * Openverse is asked by page number. An item that lacks a usable address or an accepted licence is
 * dropped quietly, while an answer of the wrong overall shape throws Error naming the address.
 * Nothing is kept between calls.
 */
#include "tiles/image_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "imaging/codecs/image_file.h"
#include "imaging/error.h"
#include "tiles/search_protocol.h"

namespace tesserine {
namespace {

using Json = nlohmann::json;

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kCommonsTitle[] = "Wikimedia Commons";

// Being noreturn, it lets callers use a value right after the check that guards it, as
// ReadOpenverseAnswer does with its results.
[[noreturn]] void Unexpected(const std::string& address, const std::string& why) {
  throw Error(ErrorKind::kUnexpectedReply, "unexpected answer from " + address + ": " + why,
              {address});
}

Json Parse(std::string_view body, const std::string& address) {
  // With exceptions off, bad text gives a discarded value, so broken JSON raises the same kind of
  // Error as a wrong shape.
  Json json = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) Unexpected(address, "not JSON");
  if (!json.is_object()) Unexpected(address, "not a JSON object");
  return json;
}

// A member's value when it is of the kind asked for; nothing otherwise.
const Json* Member(const Json& object, const char* name) {
  // Lets a lookup be tried on any JSON value. The pointer returned leads into `object` and is
  // valid no longer than it.
  if (!object.is_object()) return nullptr;
  const auto at = object.find(name);
  return at == object.end() ? nullptr : &*at;
}
// Missing, null and non-text members all read as an empty string, so callers need to test for that
// alone.
std::string Text(const Json& object, const char* name) {
  const Json* value = Member(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}
std::optional<double> Number(const Json& object, const char* name) {
  const Json* value = Member(object, name);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}
int WholeNumber(const Json& object, const char* name) {
  const std::optional<double> number = Number(object, name);
  if (!number) return 0;
  // Clamped before the cast, because converting a double outside int's range is undefined: -3
  // gives 0 and 5e9 gives 2147483647.
  return static_cast<int>(std::clamp(*number, 0.0, double{std::numeric_limits<int>::max()}));
}

// Commons' metadata fields are objects whose "value" is HTML, or sometimes a plain string.
std::string MetadataText(const Json& metadata, const char* name) {
  const Json* field = Member(metadata, name);
  if (field == nullptr) return {};
  if (field->is_string()) return PlainText(field->get<std::string>());
  return PlainText(Text(*field, "value"));
}

bool IsWebAddress(std::string_view address) {
  std::string head(address.substr(0, 8));
  for (char& c : head) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return head.starts_with("https://") || head.starts_with("http://");
}

// An image type the program decodes: "image/jpeg", "image/png"...; SVG, video and documents
// are not tiles.
bool IsDecodedType(std::string_view mime) {
  const std::string subtype = ContentTypeSubtype(mime);
  std::string lower(mime.substr(0, 6));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower != "image/" || subtype.empty()) return false;
  // The subtype is tried as if it were a file extension, without the "x-" of unregistered types:
  // "image/x-abc" is judged as "abc".
  return CanReadExtension(subtype.starts_with("x-") ? subtype.substr(2) : subtype);
}

// Both sides known and under the admission size: the download would be refused anyway.
bool KnownTooSmall(const Json& object, const char* width_name, const char* height_name) {
  const std::optional<double> width = Number(object, width_name);
  const std::optional<double> height = Number(object, height_name);
  // A missing width or height gives false, so an item of unknown size stays in.
  return width && height && !IsAdmitted(static_cast<int>(*width), static_cast<int>(*height));
}

// "File:Chat noir.jpg" gives "Chat noir".
std::string TitleFromPageTitle(std::string title) {
  // Cuts at the first colon and the last dot: "File:St. Ives: harbour.jpg" gives "St. Ives:
  // harbour". A dot in first place is kept, so that a title such as ".jpg" does not end up empty.
  if (const std::size_t colon = title.find(':'); colon != std::string::npos) {
    title.erase(0, colon + 1);
  }
  if (const std::size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) {
    title.erase(dot);
  }
  return title;
}

// Returns nothing at the first requirement that fails. The address and the size checked are those
// of the thumbnail, not of the full image.
std::optional<ImageCandidate> CommonsCandidate(const Json& page) {
  const Json* infos = Member(page, "imageinfo");
  if (infos == nullptr || !infos->is_array() || infos->empty()) return std::nullopt;
  const Json& info = infos->front();
  if (!info.is_object() || Member(info, "thumberror") != nullptr) return std::nullopt;
  ImageCandidate candidate;
  candidate.address = Text(info, "thumburl");
  if (!IsWebAddress(candidate.address)) return std::nullopt;
  if (!IsDecodedType(Text(info, "mime"))) return std::nullopt;
  if (KnownTooSmall(info, "thumbwidth", "thumbheight")) return std::nullopt;
  const Json* metadata = Member(info, "extmetadata");
  // Without metadata there is no licence to read, so the image cannot be used.
  if (metadata == nullptr || !metadata->is_object()) return std::nullopt;
  TileCredit& credit = candidate.credit;
  credit.licence = MetadataText(*metadata, "LicenseShortName");
  // An empty name is refused as well, so an image whose licence field is missing ends here.
  if (!AllowsAdaptation(credit.licence)) return std::nullopt;
  credit.licence_url = MetadataText(*metadata, "LicenseUrl");
  // A bad licence address costs the credit its address, not the image its place.
  if (!IsWebAddress(credit.licence_url)) credit.licence_url.clear();
  credit.title = MetadataText(*metadata, "ObjectName");
  if (credit.title.empty()) credit.title = TitleFromPageTitle(PlainText(Text(page, "title")));
  // The first field with text left after the tags are dropped wins, so an "Artist" made of empty
  // tags falls through to "Attribution". If all three are empty, so is the author.
  for (const char* field : {"Artist", "Attribution", "Credit"}) {
    credit.author = MetadataText(*metadata, field);
    if (!credit.author.empty()) break;
  }
  credit.source_page = Text(info, "descriptionurl");
  credit.provider = kCommonsTitle;
  return candidate;
}

// Makes the short name that AllowsAdaptation reads: "by-sa" with "4.0" gives "CC BY-SA 4.0". A
// code outside these four, such as "by-nc", gives an empty name whatever its version, and the
// caller then drops the image.
std::string OpenverseLicence(const std::string& code, const std::string& version) {
  std::string name;
  if (code == "by") name = "CC BY";
  if (code == "by-sa") name = "CC BY-SA";
  if (code == "cc0") name = "CC0";
  if (code == "pdm") name = "Public Domain Mark";
  if (name.empty()) return {};
  return version.empty() ? name : name + " " + version;
}

std::optional<ImageCandidate> OpenverseCandidate(const Json& result) {
  if (!result.is_object()) return std::nullopt;
  ImageCandidate candidate;
  candidate.address = Text(result, "thumbnail");
  if (!IsWebAddress(candidate.address)) return std::nullopt;
  if (KnownTooSmall(result, "width", "height")) return std::nullopt;
  TileCredit& credit = candidate.credit;
  credit.licence = OpenverseLicence(Text(result, "license"), Text(result, "license_version"));
  if (!AllowsAdaptation(credit.licence)) return std::nullopt;
  credit.licence_url = Text(result, "license_url");
  if (!IsWebAddress(credit.licence_url)) credit.licence_url.clear();
  credit.title = PlainText(Text(result, "title"));
  credit.author = PlainText(Text(result, "creator"));
  credit.source_page = Text(result, "foreign_landing_url");
  if (!IsWebAddress(credit.source_page)) credit.source_page.clear();
  // A source of "flickr" gives "Openverse (flickr)". The provider stands in for an empty source,
  // and with neither the name is "Openverse" alone.
  std::string source = PlainText(Text(result, "source"));
  if (source.empty()) source = PlainText(Text(result, "provider"));
  credit.provider = source.empty() ? "Openverse" : "Openverse (" + source + ")";
  return candidate;
}

// Leaves the address ready for a first parameter: "api.php" gives "api.php?", and "api.php?a=1"
// gives "api.php?a=1&".
std::string WithQuery(std::string_view base) {
  std::string address(base);
  address += address.find('?') == std::string::npos ? '?' : '&';
  return address;
}

}  // namespace

// Works on bytes, not characters: a space gives "%20", and "é", two bytes in UTF-8, gives
// "%C3%A9". "%" is encoded too, so text that is already encoded must not be passed in.
std::string PercentEncode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char c : utf8) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (kept) {
      out += c;
    } else {
      // char may be signed; without the cast a byte above 127 could be negative and index outside
      // kHex.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string CommonsSearchAddress(std::string_view api, std::string_view query,
                                 const Continuation& continuation) {
  std::string address = WithQuery(api);
  address += "action=query&format=json&formatversion=2&generator=search&gsrnamespace=6&gsrlimit=" +
             std::to_string(kCommonsBatch) +
             "&gsrsearch=" + PercentEncode("filetype:bitmap " + std::string(query)) +
             "&prop=imageinfo&iiprop=" + PercentEncode("url|size|mime|extmetadata") +
             "&iiurlwidth=" + std::to_string(kCommonsThumbnailWidth) + "&iiextmetadatafilter=" +
             PercentEncode("ObjectName|Artist|Attribution|Credit|LicenseShortName|LicenseUrl");
  // Sends back the names and values of the previous answer's "continue". An empty continuation
  // asks for the first batch.
  for (const auto& [name, value] : continuation) {
    address += "&" + PercentEncode(name) + "=" + PercentEncode(value);
  }
  return address;
}

ApiAnswer ReadCommonsAnswer(std::string_view body, const std::string& address) {
  const Json json = Parse(body, address);
  ApiAnswer answer;
  if (const Json* error = Member(json, "error")) {
    const std::string code = error->is_object() ? Text(*error, "code") : std::string();
    // Both codes mean that the service wants fewer requests for now, so they set a flag for the
    // caller instead of throwing.
    if (code == "maxlag" || code == "ratelimited") {
      answer.slow_down = true;
      return answer;
    }
    const std::string info = error->is_object() ? PlainText(Text(*error, "info")) : std::string();
    Unexpected(address, "the service answered " + (code.empty() ? "an error" : code) +
                            (info.empty() ? "" : " (" + info.substr(0, 200) + ")"));
  }
  if (const Json* next = Member(json, "continue")) {
    if (!next->is_object()) Unexpected(address, "\"continue\" is not an object");
    Continuation continuation;
    for (const auto& [name, value] : next->items()) {
      if (value.is_string()) {
        continuation.emplace_back(name, value.get<std::string>());
      } else if (value.is_number_integer()) {
        // Numbers become text because they go back as address parameters: 50 is kept as "50".
        continuation.emplace_back(name, std::to_string(value.get<long long>()));
      } else {
        Unexpected(address, "\"continue\" holds a value that is neither text nor a number");
      }
    }
    // Set before the pages are looked at, so that an answer without any can still lead on to the
    // next batch.
    answer.next = std::move(continuation);
  }
  // An empty search answers without "query" at all.
  const Json* query = Member(json, "query");
  if (query == nullptr) return answer;
  if (!query->is_object()) Unexpected(address, "\"query\" is not an object");
  const Json* pages = Member(*query, "pages");
  if (pages == nullptr) return answer;
  // Looping over a JSON object visits its values, so pages in a list and pages keyed by name are
  // read alike.
  if (!pages->is_array() && !pages->is_object()) Unexpected(address, "\"pages\" is not a list");
  struct Ranked {
    double index;
    std::size_t order;
    ImageCandidate candidate;
  };
  std::vector<Ranked> ranked;
  std::size_t order = 0;
  for (const Json& page : *pages) {
    // Counted before the checks, so the caller can tell an empty batch from one whose items were
    // all dropped.
    ++answer.offered;
    if (!page.is_object()) continue;
    std::optional<ImageCandidate> candidate = CommonsCandidate(page);
    if (!candidate) continue;
    // The place in the search is taken from "index", not from the order of the pages. One without
    // it goes last: indexes 3, none and 1 come out as 1, 3, none.
    const double index = Number(page, "index").value_or(std::numeric_limits<double>::max());
    ranked.push_back({index, order++, std::move(*candidate)});
  }
  // Stable, so pages with equal or missing indexes keep the answer's order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.index < b.index; });
  for (Ranked& r : ranked) answer.images.push_back(std::move(r.candidate));
  return answer;
}

std::string OpenverseSearchAddress(std::string_view api, std::string_view query, int page) {
  // Final slashes are removed, so a base ending in "/" does not give "//v1".
  std::string base(api);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Asks for the same four licence codes that OpenverseLicence knows; each result's licence is
  // still checked when the answer is read.
  return base + "/v1/images/?q=" + PercentEncode(query) + "&page=" + std::to_string(page) +
         "&page_size=" + std::to_string(kOpenversePageSize) +
         "&license=by,by-sa,cc0,pdm&mature=false";
}

ApiAnswer ReadOpenverseAnswer(std::string_view body, const std::string& address) {
  const Json json = Parse(body, address);
  const Json* results = Member(json, "results");
  // The list must be there, but it may be empty, which gives an answer without images.
  if (results == nullptr || !results->is_array()) Unexpected(address, "no list of results");
  ApiAnswer answer;
  // A count that is missing or negative reads as 0.
  answer.page_count = WholeNumber(json, "page_count");
  answer.result_count = WholeNumber(json, "result_count");
  for (const Json& result : *results) {
    ++answer.offered;
    if (std::optional<ImageCandidate> candidate = OpenverseCandidate(result)) {
      answer.images.push_back(std::move(*candidate));
    }
  }
  return answer;
}

}  // namespace tesserine
