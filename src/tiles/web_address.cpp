/*
 * Decides which web addresses may be fetched and names the host of an address. Both public
 * functions rest on SplitAddress, which refuses what it cannot split clearly, so a malformed
 * address is not allowed and has an empty host.
 */
#include "tiles/web_client.h"

#include <algorithm>

namespace tesserine {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

struct AddressParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets kept for IPv6
};

std::optional<AddressParts> SplitAddress(std::string_view address) {
  const std::size_t colon = address.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  AddressParts parts;
  parts.scheme = Lower(address.substr(0, colon));
  std::string_view authority = address.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Text before an "@" is a user name, not the host, so such an address could seem to name another
  // host than the one contacted.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  for (const char c : authority) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\') return std::nullopt;
  }
  std::string_view host = authority;
  if (host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else {
    // Drops the port: "localhost:8080" gives "localhost".
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return std::nullopt;
  parts.host = Lower(host);
  return parts;
}

// Expects the lower-case host from SplitAddress.
bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal numbers.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

bool IsAllowedWebAddress(std::string_view address) {
  const std::optional<AddressParts> parts = SplitAddress(address);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && IsLoopbackHost(parts->host);
}

// Two malformed addresses both give "" and compare equal, so check IsAllowedWebAddress before
// comparing hosts.
std::string WebAddressHost(std::string_view address) {
  const std::optional<AddressParts> parts = SplitAddress(address);
  return parts ? parts->host : std::string();
}

}  // namespace tesserine
