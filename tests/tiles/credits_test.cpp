// Credits of the tiles taken from open image libraries: the text made of their HTML, the licence
// filter, the credits file beside a mosaic, and which items a mosaic laid.
#include "tiles/credits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/error.h"
#include "imaging/working_image.h"
#include "mosaic/different_images_mosaic.h"
#include "test_images.h"
#include "tiles/image_api.h"

namespace tesserine {
namespace {

// Each case pairs a fragment of HTML with the exact text expected. Tags and comments vanish,
// `<br/>` and `<p>` still part words, and runs of blanks, non-breaking ones included, shrink to
// one space with none left at the ends.
TEST(CreditsTest, PlainTextOfAuthorsHtml) {
  struct Case {
    const char* html;
    const char* text;
  };
  // An unknown entity or a lone ampersand stays as written. The three numeric references name no
  // valid character (zero, a surrogate, a value above U+10FFFF), so each becomes U+FFFD, the bytes
  // EF BF BD. An unclosed tag swallows the rest of the text.
  for (const Case& c : std::vector<Case>{
           {"Jean Dupont", "Jean Dupont"},
           {"<a href=\"//commons.wikimedia.org/wiki/User:Rama\" title=\"User:Rama\">Rama</a> "
            "&amp; Mus&eacute;e Bolo",
            "Rama & Musée Bolo"},
           {"<span class=\"fn value\">\n  <bdi>Anne&#39;s &#x263A; &quot;cat&quot;</bdi>\n</span>",
            "Anne's ☺ \"cat\""},
           {"line<br/>break<p>para</p>", "line break para"},
           {"a&nbsp;&nbsp;b", "a b"},
           {"<!-- note -->shown", "shown"},
           {"5 &lt; 6 &unknown; &", "5 < 6 &unknown; &"},
           {"&#0;&#xD800;&#99999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"broken <a href=", "broken"},
           {"", ""},
       }) {
    EXPECT_EQ(PlainText(c.html), c.text) << c.html;
  }
}

TEST(CreditsTest, OnlyLicencesThatAllowSharingAnAdaptation) {
  for (const char* allowed :
       {"CC BY-SA 4.0", "CC BY-SA 2.0 fr", "CC BY 2.0", "cc-by-sa-3.0", "CC0", "CC0 1.0",
        "Public domain", "PD-old", "Public Domain Mark 1.0", "Attribution", "No restrictions"}) {
    EXPECT_TRUE(AllowsAdaptation(allowed)) << allowed;
  }
  // NC and ND refuse even when SA stands beside them, and an empty licence is refused too, so an
  // item with no stated licence does not pass.
  for (const char* refused : {"CC BY-NC 4.0", "CC BY-NC-SA 2.0", "CC BY-ND 4.0", "cc-by-nc-nd-3.0",
                              "GFDL", "All rights reserved", "Fair use", ""}) {
    EXPECT_FALSE(AllowsAdaptation(refused)) << refused;
  }
  // Share-alike is a narrower question than AllowsAdaptation: CC BY passes that filter but is not
  // share-alike.
  EXPECT_TRUE(IsShareAlike("CC BY-SA 2.0 fr"));
  EXPECT_TRUE(IsShareAlike("cc-by-sa-4.0"));
  EXPECT_FALSE(IsShareAlike("CC BY 4.0"));
}

const TileCredit kChat{"Chat noir",
                       "Jean Dupont",
                       "CC BY-SA 4.0",
                       "https://creativecommons.org/licenses/by-sa/4.0/",
                       "https://commons.wikimedia.org/wiki/File:Chat_noir.jpg",
                       "Wikimedia Commons"};
// The author and the licence address are empty here, to exercise the fallbacks in the credits
// line.
const TileCredit kTree{
    "Tree Bark Photo",      "", "CC0 1.0", "", "https://stocksnap.io/photo/XNVBVXO3B7",
    "Openverse (stocksnap)"};

TEST(CreditsTest, TheCreditsFileBesideTheMosaic) {
  EXPECT_EQ(CreditsFilePath("/tmp/x/mosaic.jpg"), "/tmp/x/mosaic.credits.txt");
  // Only the last extension is replaced, so "out.tar.png" keeps its ".tar".
  EXPECT_EQ(CreditsFilePath("out.tar.png"), "out.tar.credits.txt");
  EXPECT_EQ(CreditsFilePath("noext"), "noext.credits.txt");

  const std::string header =
      "Cette image est une mosaïque adaptée des 2 œuvres citées ci-dessous : chacune a été "
      "recadrée, redimensionnée, décalée en couleur et tournée.\n"
      "Titre — Auteur — Licence (adresse) — page source\n\n";
  // The empty author becomes "auteur inconnu", and an empty licence address drops its parentheses
  // too. The last field of a credit does not appear in its line.
  const std::string lines =
      "Chat noir — Jean Dupont — CC BY-SA 4.0 (https://creativecommons.org/licenses/by-sa/4.0/) — "
      "https://commons.wikimedia.org/wiki/File:Chat_noir.jpg\n"
      "Tree Bark Photo — auteur inconnu — CC0 1.0 — https://stocksnap.io/photo/XNVBVXO3B7\n";
  const std::string text = CreditsText({kChat, kTree});
  EXPECT_EQ(text.substr(0, header.size() + lines.size()), header + lines);
  // The search starts after the listed lines, since kChat's own line already holds "CC BY-SA" and
  // would satisfy it.
  EXPECT_NE(text.find("CC BY-SA", header.size() + lines.size()), std::string::npos)
      << "a CC BY-SA tile makes the mosaic CC BY-SA";
  EXPECT_EQ(CreditsText({kTree}).find("Partage dans les mêmes conditions"), std::string::npos);

  const std::filesystem::path folder = ::testing::TempDir() + "credits-test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path written = WriteCreditsFile(folder / "mosaïque.png", {kChat, kTree});
  EXPECT_EQ(written, folder / "mosaïque.credits.txt");
  std::ifstream file(written, std::ios::binary);
  std::stringstream read;
  read << file.rdbuf();
  EXPECT_EQ(read.str(), text);
  // The mosaic's path only supplies the name and no picture is written there, so the credits file
  // must be the folder's single entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left";
  try {
    WriteCreditsFile(folder / "missing" / "m.png", {kChat});
    ADD_FAILURE() << "written into a missing folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kCannotWrite);
  }
}

TEST(CreditsTest, TheMosaicMarksTheItemsItLays) {
  // Items 0 and 2 carry equal credits and both are expected: repeats are dropped by item number,
  // not by comparing credits.
  EXPECT_EQ(LaidCredits({kChat, kTree, kChat}, {2, 0, 2}), (std::vector<TileCredit>{kChat, kChat}))
      << "each laid item once, in library order";
  EXPECT_TRUE(LaidCredits({kChat}, {3}).empty()) << "an item without a credit gives none";

  // A flat red picture; the shade alone tells one tile from another.
  const auto jpeg = [](int shade) {
    Image picture(60, 60);
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        picture.WritePixel(x, y, MakeColour(static_cast<std::uint8_t>(shade), 0, 0));
      }
    }
    return EncodeJpeg(picture.View(), 90);
  };
  MosaicSettings settings;
  settings.Kind = MosaicKind::kDifferentImages;
  settings.TileCount = 20;
  settings.TileSize = 20;
  const Image picture = testing_images::Gradient(40, 40);

  // Two items and 400 cells: both are laid.
  TileLibrary library;
  library.AddBytes(jpeg(10), "a.jpg");
  library.AddBytes(jpeg(200), "b.jpg");
  SilentHost host;
  MakeDifferentImagesMosaic(picture, settings, library, host);
  EXPECT_EQ(library.LaidItems(), (std::vector<int>{0, 1}));

  // 1000 items and 400 cells: at most 400 laid, and the marks of the mosaic before are gone.
  library.Clear();
  // Shades repeat every 256 items, so items 0, 256, 512 and 768 have the same picture under
  // different names.
  for (int i = 0; i < 1000; ++i) library.AddBytes(jpeg(i % 256), std::to_string(i) + ".jpg");
  MakeDifferentImagesMosaic(picture, settings, library, host);
  const std::vector<int> laid = library.LaidItems();
  EXPECT_LE(laid.size(), 400u);
  // The lower bound is loose because one item may fill several cells.
  EXPECT_GT(laid.size(), 200u);
  library.ForgetLaid();
  EXPECT_TRUE(library.LaidItems().empty());
}

TEST(CreditsTest, QueriesAreSentAsUtf8Percents) {
  // The é is two bytes in UTF-8, C3 A9, and each is escaped by itself. A space becomes %20, not a
  // plus sign, and the tilde stays as it is.
  EXPECT_EQ(PercentEncode("chat noir é&=+~"), "chat%20noir%20%C3%A9%26%3D%2B~");
  EXPECT_EQ(PercentEncode("a/b?c#d%"), "a%2Fb%3Fc%23d%25");
}

}  // namespace
}  // namespace tesserine
