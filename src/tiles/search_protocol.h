#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the photo site's search is spoken: the query's encoding, the address of a result page, and
// what is cut out of a page. Plain functions over text, with no network in them, so that hostile
// pages can be thrown at them directly.
namespace tesserine {

// The box that caps how many images a search gathers.
inline constexpr int kMinSearchLimit = 1;
inline constexpr int kMaxSearchLimit = 1000;
inline constexpr int kDefaultSearchLimit = 50;
// Results that one page of the site lists.
inline constexpr int kResultsPerPage = 24;
// An image is admitted as a tile when its width or its height reaches this.
inline constexpr int kAdmittedSide = 180;

// The photo site's base address (scheme and host): the environment variable TESSERINE_PHOTO_SITE
// when it is set and not empty, otherwise kDefaultPhotoSite.
inline constexpr char kDefaultPhotoSite[] = "http://www.flickr.com";
std::string PhotoSiteAddress();

// The query as the site expects its bytes: every character that Windows-1252 holds becomes its
// byte there; a character it cannot hold keeps its UTF-8 bytes rather than being lost, and a byte
// that is not part of valid UTF-8 is kept as it is.
std::string ToWindows1252(std::string_view utf8);

// Encodes 8-bit text for the query part of an address: letters A-Z and a-z, digits and the nine
// signs & - . / : ; = ? _ are kept, every other byte becomes %XX in upper-case hexadecimal.
std::string URLEncode(std::string_view text);

// "<site>/search/?l=deriv&ct=0&page=<page>&q=<encoded query>".
std::string SearchPageAddress(std::string_view site, int page, std::string_view encoded_query);

// The number of results a page announces: the text after the first "<strong>" up to the first
// "p" after it, spaces removed, read as a decimal whole number with an optional sign. Throws
// Error "'<text>' is not a valid integer value" otherwise (the text is empty when the page holds
// no "<strong>" or no "p" after it).
int ReadResultCount(std::string_view page);

// Result pages to read for a result count: count div 24 + 1.
int PageCount(int result_count);

// The limit once the result count is known: the count when it is below the limit, brought into
// the limit box's range (so a count of 0 gives 1); nullopt when the limit stays as it is.
std::optional<int> LimitForResultCount(int limit, int result_count);

// Cuts the next image reference out of `rest`: the text after the next `img src="` up to the
// next double quote (empty when no quote follows). `rest` then starts right after that marker.
// Returns nullopt, leaving `rest` empty, when no marker is left.
std::optional<std::string_view> CutImageReference(std::string_view& rest);

// Every image reference of a page, in order, empty ones included.
std::vector<std::string_view> ImageReferences(std::string_view page);

bool IsAdmitted(int width, int height);

// Where an image address is fetched from: "http://" in any letter case, the host up to the next
// "/", an optional ":port" in it (80 when missing or not a number), and the path from that "/"
// on. Anything else is not fetched.
struct ImageAddress {
  std::string host;
  int port = 80;
  std::string path;  // as sent on the request line
};
// nullopt for an address that is not fetched: another scheme, no "/" after the host, a host that
// is not a host name, a port outside 1 to 65535, or control characters in the path. Spaces and
// bytes past 127 in the path are percent-encoded, since a request line cannot carry them.
std::optional<ImageAddress> ParseImageAddress(std::string_view address);

// The subtype of a content type, lower case: "jpeg" for "image/JPEG; charset=x"; empty when it
// has none.
std::string ContentTypeSubtype(std::string_view content_type);

}  // namespace tesserine
