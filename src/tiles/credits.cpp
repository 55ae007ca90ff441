/*
 * Turns the credits of images used in a mosaic into a text file and decides from a licence's name
 * whether the image may be adapted. HTML fragments are reduced to plain text by a single pass that
 * drops tags, decodes character references and merges white space. Licence names are cut into
 * lower-case words, so the tests for permission and share-alike compare whole words whatever the
 * separators. Writing the file builds the full text first, with a share-alike notice if one credit
 * calls for it, then commits it in one go.
 */
#include "tiles/credits.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "imaging/codecs/file_io.h"
#include "imaging/error.h"

namespace tesserine {
namespace {

void AppendUtf8(std::string& out, char32_t code) {
  // Zero, surrogates and values past the Unicode range have no valid place in the text, so they
  // become U+FFFD, the replacement character.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // U+00E9 (é) becomes C3 A9: the top bits, 3, go in the first byte and the low six, 0x29, in
    // the second.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+2014 (—) becomes E2 80 94.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The named references that authors' credits use; others are left as written.
struct NamedReference {
  std::string_view name;
  char32_t code;
};
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},    {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},      {"laquo", 0xAB},  {"raquo", 0xBB},
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026}, {"agrave", 0xE0}, {"acirc", 0xE2},
    {"auml", 0xE4},    {"ccedil", 0xE7},  {"egrave", 0xE8},   {"eacute", 0xE9}, {"ecirc", 0xEA},
    {"euml", 0xEB},    {"icirc", 0xEE},   {"iuml", 0xEF},     {"ocirc", 0xF4},  {"ouml", 0xF6},
    {"ugrave", 0xF9},  {"ucirc", 0xFB},   {"uuml", 0xFC},     {"Eacute", 0xC9}, {"szlig", 0xDF},
    {"aacute", 0xE1},  {"iacute", 0xED},  {"oacute", 0xF3},   {"uacute", 0xFA}, {"ntilde", 0xF1},
};

// The code of the reference at the start of `text` (just after its "&") and its length up to
// and including the ";"; nullopt when it is not one.
std::optional<std::pair<char32_t, std::size_t>> ReadReference(std::string_view text) {
  const std::size_t semicolon = text.find(';');
  // The bound keeps an ordinary "&" from pairing with a semicolon much further on; such an
  // ampersand stays as written.
  if (semicolon == std::string_view::npos || semicolon > 10) return std::nullopt;
  const std::string_view name = text.substr(0, semicolon);
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    char32_t code = 0;
    for (const char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      // Clamping at each digit also prevents wrap-around: 0x110000 * 16 + 15 still fits in 32
      // bits, so a long run of digits cannot come back into range.
      if (code > 0x10FFFF) code = 0x110000;  // kept out of range, replaced when written
    }
    return std::pair{code, semicolon + 1};
  }
  for (const NamedReference& reference : kNamedReferences) {
    // Case matters, since "eacute" and "Eacute" are different letters.
    if (reference.name == name) return std::pair{reference.code, semicolon + 1};
  }
  return std::nullopt;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The licence name cut into lower-case words at spaces, hyphens, underscores and slashes.
std::vector<std::string> LicenceWords(std::string_view licence) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : Lower(licence)) {
    // Commas separate words as well. "CC BY-NC-SA 4.0" gives cc, by, nc, sa and 4.0; the dot does
    // not cut.
    if (c == ' ' || c == '-' || c == '_' || c == '/' || c == ',') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it must be cleared before the next word
      // is built.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Compares whole words, so "nd" is not found inside "standard".
bool Has(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string CreditLine(const TileCredit& credit) {
  // A missing title or author gets a French placeholder, which keeps the fields in the order that
  // the heading in CreditsText announces.
  std::string line = credit.title.empty() ? "Sans titre" : credit.title;
  line += " — ";
  line += credit.author.empty() ? "auteur inconnu" : credit.author;
  line += " — ";
  line += credit.licence;
  if (!credit.licence_url.empty()) line += " (" + credit.licence_url + ")";
  line += " — ";
  line += credit.source_page;
  return line;
}

}  // namespace

std::string PlainText(std::string_view html) {
  std::string text;
  bool space = false;
  // Takes characters decoded from references. White space and the no-break space merely set the
  // flag, and the space is written when a visible character follows; this drops leading and
  // trailing spaces and merges runs.
  const auto put = [&](char32_t code) {
    if (code == ' ' || code == 0xA0 || (code < 0x80 && IsSpace(static_cast<char>(code)))) {
      space = !text.empty();
      return;
    }
    if (space) text += ' ';
    space = false;
    AppendUtf8(text, code);
  };
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      // A tag, or a comment, ends the word before it only where it separates blocks; a space
      // stands for either, and runs of spaces become one.
      const bool comment = html.substr(i, 4) == "<!--";
      const std::size_t end = comment ? html.find("-->", i + 4) : html.find('>', i + 1);
      // A tag or comment left open swallows the rest of the input, so no half tag reaches the
      // text.
      if (end == std::string_view::npos) break;
      // Four characters are enough for the longest prefix tested, "/div". A short tag may bring
      // its ">" along, which does no harm to a prefix test.
      const std::string tag = Lower(html.substr(i + 1, std::min<std::size_t>(end - i, 4)));
      if (tag.starts_with("br") || tag.starts_with("p") || tag.starts_with("/p") ||
          tag.starts_with("li") || tag.starts_with("div") || tag.starts_with("/div")) {
        space = !text.empty();
      }
      i = end + (comment ? 3 : 1);
      continue;
    }
    if (c == '&') {
      if (const auto reference = ReadReference(html.substr(i + 1))) {
        put(reference->first);
        // Skips the whole reference, so its result is not decoded again: "&amp;lt;" gives the text
        // "&lt;", not "<".
        i += 1 + reference->second;
        continue;
      }
    }
    if (IsSpace(c)) {
      space = !text.empty();
    } else {
      if (space) text += ' ';
      space = false;
      text += c;
    }
    ++i;
  }
  return text;
}

bool AllowsAdaptation(std::string_view licence) {
  const std::vector<std::string> words = LicenceWords(licence);
  if (words.empty()) return false;
  // Refusals are tested before any acceptance, because "CC BY-NC 2.0" would otherwise pass on its
  // "by".
  for (const char* refused : {"nc", "nd", "noncommercial", "noderivatives", "noderivs"}) {
    if (Has(words, refused)) return false;
  }
  const std::string name = Lower(licence);
  // These names are phrases, so they are matched against the whole lower-case text and not against
  // the separate words.
  if (name.starts_with("public domain") || name.starts_with("no restrictions")) return true;
  const std::string& first = words.front();
  if (first == "pd" || first == "cc0" || first == "pdm" || first == "attribution") return true;
  if (first == "cc" && words.size() >= 2) {
    if (words[1] == "zero" || words[1] == "0" || words[1] == "pdm") return true;
    // "CC BY 4.0", "CC BY-SA 2.0 fr", "cc-by-sa-3.0"
    return words[1] == "by";
  }
  // A licence that is not recognised counts as not allowing adaptation, as does an empty name
  // above.
  return false;
}

bool IsShareAlike(std::string_view licence) {
  const std::vector<std::string> words = LicenceWords(licence);
  return Has(words, "by") && Has(words, "sa");
}

std::filesystem::path CreditsFilePath(const std::filesystem::path& picture) {
  std::filesystem::path credits = picture;
  // Removes the last extension, so "sortie.png" becomes "sortie.credits.txt". The += then appends
  // to the file name, whereas /= would start a new path component.
  credits.replace_extension();
  credits += ".credits.txt";
  return credits;
}

std::string CreditsText(const std::vector<TileCredit>& credits) {
  std::string text =
      "Cette image est une mosaïque adaptée des " + std::to_string(credits.size()) +
      (credits.size() == 1 ? " œuvre citée" : " œuvres citées") +
      " ci-dessous : chacune a été recadrée, redimensionnée, décalée en couleur et tournée.\n"
      "Titre — Auteur — Licence (adresse) — page source\n\n";
  bool share_alike = false;
  for (const TileCredit& credit : credits) {
    text += CreditLine(credit) + "\n";
    // A single share-alike work is enough to bring in the notice for the whole mosaic.
    share_alike = share_alike || IsShareAlike(credit.licence);
  }
  if (share_alike) {
    text +=
        "\nCertaines de ces œuvres sont sous licence Creative Commons Attribution - Partage dans "
        "les mêmes conditions (CC BY-SA) : la mosaïque entière est donc sous licence CC BY-SA, et "
        "doit être partagée sous cette licence ou une licence compatible "
        "(https://creativecommons.org/licenses/by-sa/4.0/).\n";
  }
  return text;
}

std::filesystem::path WriteCreditsFile(const std::filesystem::path& picture,
                                       const std::vector<TileCredit>& credits) {
  const std::filesystem::path path = CreditsFilePath(picture);
  const std::string text = CreditsText(credits);
  // Written beside its final place and renamed over it, so a failure leaves no half file.
  AtomicFile file(path);
  file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // Comes last, once the whole text has been handed over, since this step puts the file in its
  // final place.
  file.Commit();
  return path;
}

std::vector<TileCredit> LaidCredits(const std::vector<TileCredit>& credits,
                                    const std::vector<int>& laid_items) {
  // The set removes repeats and sorts by index, so a tile laid many times is credited once, in
  // library order. With six credits, {5, 2, 5, -1} gives credits 2 and 5.
  const std::set<int> laid(laid_items.begin(), laid_items.end());
  std::vector<TileCredit> result;
  for (const int item : laid) {
    // The sign is tested before the cast, which would turn -1 into a huge index. Items with no
    // matching credit are skipped.
    if (item >= 0 && static_cast<std::size_t>(item) < credits.size()) {
      result.push_back(credits[static_cast<std::size_t>(item)]);
    }
  }
  return result;
}

}  // namespace tesserine
