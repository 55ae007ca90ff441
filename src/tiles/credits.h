#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What a tile taken from an open image library owes its author, and the credits file written
// beside a mosaic made of such tiles.
namespace tesserine {

struct TileCredit {
  std::string title;
  std::string author;       // plain text; empty when the library names nobody
  std::string licence;      // its short name, as "CC BY-SA 4.0" or "Public domain"
  std::string licence_url;  // empty when the library gives none (public domain, mostly)
  std::string source_page;  // the image's page at the library
  std::string provider;     // "Wikimedia Commons", "Openverse (flickr)"...
  bool operator==(const TileCredit&) const = default;
};

// The text of an HTML fragment: tags dropped, character references decoded (named ones of
// HTML's common set, decimal and hexadecimal), runs of white space made one space, trimmed.
std::string PlainText(std::string_view html);

// Whether a licence's short name allows sharing an adaptation for any purpose: public domain
// marks, CC0, CC BY and CC BY-SA (any version or port) and their like. Anything naming a
// non-commercial or no-derivatives clause, anything unknown, and an empty name do not.
bool AllowsAdaptation(std::string_view licence);
bool IsShareAlike(std::string_view licence);

// "mosaic.jpg" gives "mosaic.credits.txt" in the same folder.
std::filesystem::path CreditsFilePath(const std::filesystem::path& picture);

// The credits file's text (UTF-8): a header saying the picture is a mosaic adapted from the
// works listed, one line for each credit in order ("Title — Author — Licence (address) — source
// page"), and, when one of them is under CC BY-SA, a note that the mosaic then is too.
std::string CreditsText(const std::vector<TileCredit>& credits);

// Writes CreditsText beside the picture, through a temporary file renamed into place. Throws
// Error naming the file when it cannot be written. Returns the file's path.
std::filesystem::path WriteCreditsFile(const std::filesystem::path& picture,
                                       const std::vector<TileCredit>& credits);

// The credits of the library items a mosaic laid, each once, in library order: credits[i] is
// item i's; an item without a credit (a folder file) gives nothing.
std::vector<TileCredit> LaidCredits(const std::vector<TileCredit>& credits,
                                    const std::vector<int>& laid_items);

}  // namespace tesserine
