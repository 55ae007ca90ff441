// The command line: parsing, ranges and exit statuses of the real program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/cli_options.h"
#include "image_library.h"
#include "imaging/codecs/image_file.h"
#include "imaging/codecs/poster_reader.h"
#include "photo_site.h"
#include "test_images.h"

namespace tesserine::cli {
namespace {

namespace fs = std::filesystem;

// Takes the words after the program's name, the command first. The result holds either options or
// an error, so a test asserts options before reading it. The error text streamed after that
// assertion is evaluated only when it fails, which is when there is an error to read.
ParseResult Parse(std::vector<std::string> args) {
  return ParseCommandLine(args);
}

// Reads back both what was given and what was left out. Values are written in both accepted forms,
// "--name value" and "--name=value", and the options stand before, between and after INPUT and
// OUTPUT, so a change to how words are consumed shows here first.
TEST(CliOptionsTest, DefaultsAndValues) {
  const ParseResult d = Parse({"mosaic", "in.jpg", "out.png"});
  ASSERT_TRUE(d.options) << d.error->message;
  EXPECT_EQ(d.options->settings.TileCount, 80);
  EXPECT_EQ(d.options->settings.TileSize, 40);
  EXPECT_EQ(d.options->settings.OverlayOpacity, 76);
  EXPECT_EQ(d.options->settings.BackgroundColour, 0u);
  EXPECT_EQ(d.options->settings.Kind, MosaicKind::kSameImage);
  EXPECT_TRUE(d.options->tiles.empty());
  // The best-match settings have defaults even when no tiles are named, as here. Giving one of
  // these options without --match best is a usage error, which the table of refusals below covers,
  // so these defaults say nothing about whether the option was typed.
  EXPECT_EQ(d.options->settings.MaxUses, 20);
  EXPECT_EQ(d.options->settings.HarmonyPercent, 75);
  EXPECT_TRUE(d.options->settings.FineShift);
  EXPECT_FALSE(d.options->settings.UseAll);
  // Zero is the lower bound of both --max-uses and --harmony and must be stored as 0, not mistaken
  // for "not given", which would leave 20 and 75. --no-fine-shift turns off a setting that is on
  // by default, while --use-all turns on one that is off.
  const ParseResult b = Parse({"mosaic", "in.jpg", "out.png", "--tiles", "d", "--match", "best",
                               "--max-uses=0", "--use-all", "--harmony", "0", "--no-fine-shift"});
  ASSERT_TRUE(b.options) << b.error->message;
  EXPECT_EQ(b.options->settings.MaxUses, 0);
  EXPECT_EQ(b.options->settings.HarmonyPercent, 0);
  EXPECT_FALSE(b.options->settings.FineShift);
  EXPECT_TRUE(b.options->settings.UseAll);

  // The value of --tiles stands between INPUT and OUTPUT. If it were not consumed with its option,
  // "my photos" would be taken as the output. Naming a folder is also what switches the kind from
  // the same image to different images.
  const ParseResult t = Parse({"mosaic", "in.jpg", "--tiles", "my photos", "out.png"});
  ASSERT_TRUE(t.options) << t.error->message;
  EXPECT_EQ(t.options->tiles, "my photos");
  EXPECT_EQ(t.options->settings.Kind, MosaicKind::kDifferentImages);
  EXPECT_EQ(t.options->output, "out.png");

  const ParseResult w = Parse({"mosaic", "in.jpg", "out.png", "--search", "chat noir"});
  ASSERT_TRUE(w.options) << w.error->message;
  EXPECT_EQ(w.options->search, "chat noir");
  EXPECT_EQ(w.options->limit, 50);
  EXPECT_EQ(w.options->site, "");
  // "--search=" gives an empty value and is accepted, whereas a bare "--search" at the end of the
  // line lacks its value and is refused. The limit is at its upper bound of 1000, and the scheme
  // in capitals is accepted with the address kept as typed.
  const ParseResult e = Parse({"mosaic", "in.jpg", "out.png", "--search=", "--limit", "1000",
                               "--site", "HTTPS://photos.test"});
  ASSERT_TRUE(e.options) << e.error->message;
  EXPECT_EQ(e.options->search, "") << "an empty query is a query";
  EXPECT_EQ(e.options->limit, 1000);
  EXPECT_EQ(e.options->site, "HTTPS://photos.test");
  EXPECT_EQ(e.options->provider, WebProvider::kPhotoSite) << "a site alone picks the photo site";

  // Commons by default; the others by name.
  EXPECT_EQ(w.options->provider, WebProvider::kCommons);
  EXPECT_EQ(w.options->api, "");
  for (const auto& [word, provider] :
       std::vector<std::pair<std::string, WebProvider>>{{"commons", WebProvider::kCommons},
                                                        {"openverse", WebProvider::kOpenverse},
                                                        {"site", WebProvider::kPhotoSite}}) {
    // The word "site" leads to the same provider as --site alone did above, but here without an
    // address, so naming the photo site does not by itself demand one at parsing.
    const ParseResult p =
        Parse({"mosaic", "in.jpg", "out.png", "--search", "chat", "--provider", word});
    ASSERT_TRUE(p.options) << p.error->message;
    EXPECT_EQ(p.options->provider, provider) << word;
  }
  // An --api address goes with commons or openverse; with the photo site it is refused, as --site
  // is with commons. The address is stored unchanged, port included.
  const ParseResult a = Parse({"mosaic", "in.jpg", "out.png", "--search", "chat", "--provider",
                               "openverse", "--api", "http://127.0.0.1:8080"});
  ASSERT_TRUE(a.options) << a.error->message;
  EXPECT_EQ(a.options->api, "http://127.0.0.1:8080");

  const ParseResult r =
      Parse({"mosaic", "--count=120", "in.jpg", "--size", "30", "--margin", "3", "--overlay", "31",
             "--background", "FF8000", "--gray", "--random-tilt", "out.tif", "--quiet"});
  ASSERT_TRUE(r.options) << r.error->message;
  const MosaicSettings& s = r.options->settings;
  EXPECT_EQ(s.TileCount, 120);
  EXPECT_EQ(s.TileSize, 30);
  EXPECT_EQ(s.Margin, 3);
  // The overlay is typed on a scale of 5 to 95 and stored converted, so 31 reads back as 77. The
  // other numbers in this command are stored as typed.
  EXPECT_EQ(s.OverlayOpacity, 77);
  // The six digits are read as red, green, blue: FF8000 gives 0xFF, 0x80 and 0x00. A swapped order
  // would show, because the three parts differ.
  EXPECT_EQ(s.BackgroundColour, MakeColour(0xFF, 0x80, 0x00));
  EXPECT_TRUE(s.GrayLevels && s.RandomTilt && r.options->quiet);
  EXPECT_EQ(r.options->input, "in.jpg");
  EXPECT_EQ(r.options->output, "out.tif");
}

// A filter takes three words, NAME, INPUT and OUTPUT, where a mosaic takes two. --quiet is shared
// by both commands, but the mosaic's own options, such as --count, are unknown to a filter.
TEST(CliOptionsTest, FilterCommand) {
  const ParseResult r = Parse({"filter", "white-balance", "in.jpg", "out.png", "--quiet"});
  ASSERT_TRUE(r.options) << r.error->message;
  EXPECT_EQ(r.options->command, Command::kFilter);
  EXPECT_EQ(r.options->filter, FilterKind::kWhiteBalance);
  EXPECT_EQ(r.options->input, "in.jpg");
  EXPECT_EQ(r.options->output, "out.png");
  EXPECT_TRUE(r.options->quiet);
}

// Refusals made from the command line alone, before a picture is opened. Numeric cases mostly sit
// one step outside a bound, so a range that is widened or narrowed by one changes the outcome or
// the message.
TEST(CliOptionsTest, RefusalsNameTheOptionAndItsRange) {
  struct Case {
    std::vector<std::string> args;
    // A part of the expected message, not necessarily the whole: an entry may stop before the
    // allowed range or give just the option's name. Changing the wording of a message means
    // changing its entry here.
    std::string mentions;
  };
  // The length cases follow from count x size with no margin. 2501 x 40 = 100040 is past 100000,
  // while 2501 x 39 = 97539 fits, hence "20 to 39". 30 x 500 = 15000 is a poster, whose tiles stop
  // at 400; staying within 9500 with tiles of 500 would take at most 19 of them, under the minimum
  // of 20, hence "nothing". 238 x 40 = 9520 is just past 9500, and 1638 x 40 = 65520 just past the
  // 65500 of a JPEG.
  const std::vector<Case> cases = {
      {{"mosaic", "a.jpg", "b.jpg", "--margin", "21"},
       "--margin: 21 is out of range (allowed: 0 to 20)"},
      {{"mosaic", "a.jpg", "b.jpg", "--tilt", "-31"},
       "--tilt: -31 is out of range (allowed: -30 to 30)"},
      {{"mosaic", "a.jpg", "b.jpg", "--overlay", "96"},
       "--overlay: 96 is out of range (allowed: 5 to 95)"},
      {{"mosaic", "a.jpg", "b.jpg", "--size", "19"}, "--size: 19 is out of range"},
      {{"mosaic", "a.jpg", "b.jpg", "--count", "ten"}, "--count: 'ten' is not a whole number"},
      {{"mosaic", "a.jpg", "b.jpg", "--background", "red"}, "--background"},
      {{"mosaic", "a.jpg", "b.jpg", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"mosaic", "a.jpg", "b.jpg", "--tilt", "5", "--random-tilt"}, "cannot be used together"},
      {{"mosaic", "a.jpg"}, "needs INPUT and OUTPUT"},
      {{"mosaic", "a.jpg", "b.jpg", "--count", "2501", "--size", "40"},
       "--count 2501 x --size 40 with --margin 0 makes a mosaic 100040 pixels long, past the "
       "poster limit of 100000 (with --size 40 and --margin 0, --count may be 20 to 2500; with "
       "--count 2501, --size may be 20 to 39)"},
      {{"mosaic", "a.jpg", "b.tif", "--count", "30", "--size", "500"},
       "--count 30 x --size 500 with --margin 0 makes a poster 15000 pixels long (past 9500), "
       "whose tiles may be at most 400 pixels (with --count 30, --size may be 20 to 400; with "
       "--size 500 and --margin 0, --count may be nothing for a mosaic of at most 9500 pixels)"},
      {{"mosaic", "a.jpg", "b.webp", "--count", "238", "--size", "40"},
       "b.webp: a poster (a mosaic longer than 9500 pixels) is written as .tif, .tiff, .dzi, "
       ".jpg, .jpeg or .png, not '.webp'"},
      {{"mosaic", "a.jpg", "b.jpg", "--count", "1638", "--size", "40"},
       "b.jpg: a JPEG holds at most 65500 pixels a side, and this poster is 65520 pixels long; "
       "write it as .tif or .dzi"},
      {{"mosaic", "a.jpg", "b.png", "--compression", "deflate"},
       "--compression: only goes with a .tif or .tiff OUTPUT"},
      {{"mosaic", "a.jpg", "b.tif", "--compression", "lzw"},
       "--compression: 'lzw' is not a compression (allowed: jpeg, deflate)"},
      {{"mosaic", "a.jpg", "b.jpg", "--print-size", "60x90"},
       "--print-size: '60x90' is not a print size (allowed: WIDTHxHEIGHT followed by cm or in, "
       "such as 60x90cm, 59.4x84.1cm or 24x36in; sides 1 to 1000 cm or 0.4 to 393.7 in)"},
      {{"mosaic", "a.jpg", "b.jpg", "--print-size=0x90cm"},
       "--print-size: the print width 0 cm is out of range (allowed: 1 to 1000 cm)"},
      {{"mosaic", "a.jpg", "b.jpg", "--print-size", "10x400in"},
       "--print-size: the print height 400 in is out of range (allowed: 0.4 to 393.7 in)"},
      {{"mosaic", "a.jpg", "b.jpg", "--print-size", "60x90cm", "--count", "100", "--size", "40"},
       "--print-size: sets the tile count from --size or the tile size from --count, so it takes "
       "one of them, not both"},
      {{"mosaic", "a.jpg", "b.jpg", "--print-size", "60x90cm", "--size", "401"},
       "--size: 401 is out of range with --print-size (allowed: 20 to 400)"},
      {{"mosaic", "a.jpg", "b.jpg", "--dpi", "49"},
       "--dpi: 49 is out of range (allowed: 50 to 1200)"},
      {{"mosaic", "a.jpg", "b.jpg", "--dpi", "1201"},
       "--dpi: 1201 is out of range (allowed: 50 to 1200)"},
      {{"mosaic", "a.jpg", "b.jpg", "--dpi", "72.5"},
       "--dpi: '72.5' is not a whole number (allowed: 50 to 1200)"},
      {{"mosaic", "a.jpg", "b.xyz"}, "no format is written for the extension 'xyz'"},
      {{"splice"}, "unknown command"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles="}, "--tiles: needs a folder"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles"}, "--tiles: needs a value"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "nearest"},
       "--match: 'nearest' is not a placement (allowed: random, best)"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "best", "--repeat-distance", "21"},
       "--repeat-distance: 21 is out of range (allowed: 0 to 20)"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--repeat-distance", "3"},
       "--repeat-distance: only goes with --match best"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "best", "--max-uses", "100001"},
       "--max-uses: 100001 is out of range (allowed: 0 to 100000)"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "best", "--max-uses", "-1"},
       "--max-uses: -1 is out of range (allowed: 0 to 100000)"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--max-uses", "20"},
       "--max-uses: only goes with --match best"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "random", "--use-all"},
       "--use-all: only goes with --match best"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "best", "--use-all=1"},
       "--use-all: takes no value"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "best", "--harmony", "101"},
       "--harmony: 101 is out of range (allowed: 0 to 100)"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--harmony", "50"},
       "--harmony: only goes with --match best"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "random", "--fine-shift"},
       "--fine-shift: only goes with --match best"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--match", "best", "--fine-shift=1"},
       "--fine-shift: takes no value"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--no-fine-shift"},
       "--no-fine-shift: only goes with --match best"},
      {{"mosaic", "a.jpg", "b.jpg", "--match", "best"},
       "--match: only goes with --tiles or --search"},
      {{"mosaic", "a.jpg", "b.jpg", "--recursive"}, "--recursive: only goes with --tiles"},
      {{"mosaic", "a.jpg", "b.jpg", "--tiles", "d", "--no-cache=1"}, "--no-cache: takes no value"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--limit", "0"},
       "--limit: 0 is out of range (allowed: 1 to 1000)"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--limit=1001"},
       "--limit: 1001 is out of range (allowed: 1 to 1000)"},
      {{"mosaic", "a.jpg", "b.jpg", "--limit", "10"}, "--limit: only goes with --search"},
      {{"mosaic", "a.jpg", "b.jpg", "--site=http://x"}, "--site: only goes with --search"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--site", "ftp://x"},
       "--site: 'ftp://x' is not an http:// or https:// address"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--site", "http://"},
       "--site: 'http://' is not an http:// or https:// address"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--tiles", "dir"},
       "--tiles and --search cannot be used together"},
      {{"mosaic", "a.jpg", "b.jpg", "--search"}, "--search: needs a value"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--provider", "flickr"},
       "--provider: unknown provider 'flickr' (allowed: commons, openverse, site)"},
      {{"mosaic", "a.jpg", "b.jpg", "--provider", "commons"},
       "--provider: only goes with --search"},
      {{"mosaic", "a.jpg", "b.jpg", "--api", "https://x"}, "--api: only goes with --search"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--api", "x"},
       "--api: 'x' is not an http:// or https:// address"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--provider", "site", "--api", "https://x"},
       "--api: only goes with --provider commons or openverse"},
      {{"mosaic", "a.jpg", "b.jpg", "--search", "cat", "--provider", "commons", "--site",
        "https://x"},
       "--site: only goes with --provider site"},
      {{"filter", "blur", "a.jpg", "b.jpg"},
       "unknown filter 'blur' (allowed: gain, sharpen, enhance, deinterlace, gamma, "
       "white-balance)"},
      {{"filter", "gamma", "a.jpg"}, "filter: needs NAME, INPUT and OUTPUT"},
      {{"filter", "gamma", "a.jpg", "b.jpg", "--count", "20"}, "filter: unknown option '--count'"},
      {{"filter", "gamma", "a.jpg", "b.xyz"}, "no format is written for the extension 'xyz'"},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    // A fatal check, because the next line reads the message through the error. The expected text
    // is streamed to tell which entry of the table was accepted by mistake.
    ASSERT_TRUE(r.error) << c.mentions;
    EXPECT_NE(r.error->message.find(c.mentions), std::string::npos) << r.error->message;
  }
  // The bound itself is allowed: 20 + 237 x 40 = 9500.
  EXPECT_TRUE(
      Parse({"mosaic", "a.jpg", "b.jpg", "--count", "237", "--size", "20", "--margin", "20"})
          .options);
}

// The length that decides is count x (size + margin) + margin, and 9500 itself is still no poster.
// The tile limit of 400 pixels applies to posters alone: 20 x 470 = 9400 is accepted with larger
// tiles, and 250 x 400 = 100000 reaches the limits of both tile and poster.
TEST(CliOptionsTest, PastTheMainWindowsBoundAMosaicIsAPoster) {
  struct Case {
    std::vector<std::string> sizes;
    std::string output;
    bool poster;
  };
  // The elements must spell out Case, since the loop deduces the type of its list from them. The
  // case with no sizes at all is 80 x 40 = 3200 pixels by default and is a poster through its .dzi
  // extension alone; "b.TIFF" shows that the extension is matched whatever its capitals.
  for (const Case& c : {
           Case{{"--count", "237", "--size", "20", "--margin", "20"}, "b.webp", false},  // 9500
           Case{{"--count", "20", "--size", "470"}, "b.webp", false},  // large tiles in memory
           Case{{"--count", "238", "--size", "40"}, "b.png", true},    // 9520
           Case{{"--count", "2500", "--size", "40"}, "b.TIFF", true},  // 100000
           Case{{"--count", "250", "--size", "400"}, "b.png", true},   //
           Case{{"--count", "300", "--size", "40"}, "b.dzi", true},    //
           Case{{}, "b.dzi", true},  // Deep Zoom goes the poster's way whatever the size
       }) {
    std::vector<std::string> args = {"mosaic", "a.jpg", c.output};
    args.insert(args.end(), c.sizes.begin(), c.sizes.end());
    const ParseResult r = Parse(args);
    ASSERT_TRUE(r.options) << r.error->message;
    EXPECT_EQ(MakesPoster(*r.options), c.poster) << c.output;
    // None of these commands gives --dpi or --print-size, so whether the facts are told depends
    // here on being a poster and nothing else.
    EXPECT_EQ(TellsPrintFacts(*r.options), c.poster) << "a poster tells its size on paper";
  }
}

// The print is turned to match the picture's orientation, the picture is fitted inside it, and the
// longer side is divided into whole tiles. The division rounds down, so the mosaic comes out
// slightly smaller than the print: 9449 pixels hold 236 tiles of 40, which make 9440.
TEST(CliOptionsTest, PrintSizeSetsTheCountOrTheSizeOnceThePictureIsKnown) {
  struct Case {
    std::vector<std::string> args;
    int picture_width, picture_height;
    int count, size;
    bool poster;
    // The whole line, compared exactly. The note about small tiles goes by the unrounded size in
    // centimetres: 60 pixels at 150 dpi are 0.40 in or 1.016 cm and get no note, nor do 20 pixels
    // at 50 dpi, shown as 1.0 cm.
    std::string facts;
  };
  for (const Case& c : {
           // 7087 x 10630 pixels; the 4:3 picture's longer side gets 9449: 236 tiles of 40.
           Case{{"--print-size", "60x90cm"},
                4000,
                3000,
                236,
                40,
                false,
                "mosaic: 9440 x 7080 px, 79.9 x 59.9 cm at 300 dpi, tiles of 0.3 cm (under 1 cm: "
                "hard to make out in print)"},
           // Upright: 3600 x 5400 pixels, of which 3600 x 4800 in the picture's shape.
           Case{{"--print-size=36x24in", "--dpi", "150", "--size", "60"},
                3000,
                4000,
                80,
                60,
                false,
                "mosaic: 3600 x 4800 px, 24.0 x 32.0 in at 150 dpi, tiles of 0.40 in"},
           // --count alone: the size follows, (15748 div 200) = 78; a poster.
           Case{{"--print-size", "100x150cm", "--count", "200"},
                4000,
                3000,
                200,
                78,
                true,
                "mosaic: 15600 x 11700 px, 132.1 x 99.1 cm at 300 dpi, tiles of 0.7 cm (under 1 "
                "cm: hard to make out in print)"},
           Case{{"--print-size", "59.4x84.1cm", "--dpi", "50", "--size", "20", "--margin", "2"},
                640,
                640,
                53,  // 1169 pixels: (1169 - 2) div 22
                20,
                false,
                "mosaic: 1168 x 1168 px, 59.3 x 59.3 cm at 50 dpi, tiles of 1.0 cm"},
       }) {
    std::vector<std::string> args = {"mosaic", "a.jpg", "b.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ParseResult r = Parse(args);
    ASSERT_TRUE(r.options) << r.error->message;
    Options& options = *r.options;
    EXPECT_TRUE(TellsPrintFacts(options));
    // This call writes the count or the size into the options and returns an error only when the
    // print cannot be met. It must come before the checks below: until then the options hold the
    // default for the value that --print-size is to set, and both the poster decision and the
    // facts line would be worked out from that.
    EXPECT_EQ(ApplyPrintSize(options, c.picture_width, c.picture_height), std::nullopt) << c.facts;
    EXPECT_EQ(options.settings.TileCount, c.count) << c.facts;
    EXPECT_EQ(options.settings.TileSize, c.size) << c.facts;
    EXPECT_EQ(MakesPoster(options), c.poster) << c.facts;
    // The picture's size is needed again for the shorter side. With 236 tiles of 40 the longer
    // side is 9440 pixels, and the 4:3 shape gives 7080 for the other.
    EXPECT_EQ(PrintFactsLine(options, c.picture_width, c.picture_height), c.facts);
  }

  // Without a print size the picture changes nothing, and --dpi alone tells the facts.
  ParseResult plain = Parse({"mosaic", "a.jpg", "b.png", "--count", "30"});
  ASSERT_TRUE(plain.options);
  EXPECT_FALSE(TellsPrintFacts(*plain.options));
  EXPECT_FALSE(ApplyPrintSize(*plain.options, 4000, 3000));
  EXPECT_EQ(plain.options->settings.TileCount, 30);
  ParseResult dpi = Parse({"mosaic", "a.jpg", "b.png", "--dpi", "600"});
  ASSERT_TRUE(dpi.options);
  EXPECT_TRUE(TellsPrintFacts(*dpi.options));
  EXPECT_EQ(dpi.options->settings.Dpi, 600);
  // The resolution changes the size on paper and not the pixels. The defaults still give 80 x 40 =
  // 3200 pixels, and 3200 / 600 x 2.54 is 13.5 cm; a tile of 40 pixels is then 0.17 cm, shown as
  // 0.2.
  EXPECT_EQ(PrintFactsLine(*dpi.options, 4000, 3000),
            "mosaic: 3200 x 2400 px, 13.5 x 10.2 cm at 600 dpi, tiles of 0.2 cm (under 1 cm: hard "
            "to make out in print)");
}

// These commands parse without error, because whether the print works depends on the picture's
// shape. The refusal comes from ApplyPrintSize, still as a usage error, and must leave the
// settings untouched.
TEST(CliOptionsTest, PrintSizesThatCannotMakeTheMosaicAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A square picture gets the print's shorter side. 10 cm at 300 dpi are 1181 pixels: 14 tiles of
  // 80, and at most 59 pixels each for 20 tiles. 100 cm are 11811 pixels: 590 for each of 20
  // tiles, while 30 tiles bring that down to 393. 900 cm hold 2657 tiles of 40, or 106280 pixels.
  // In the last case 295 tiles of 40 make 11800 pixels, a poster, which .webp does not take.
  for (const Case& c : {
           Case{{"b.png", "--print-size", "10x10cm", "--size", "80"},
                "--print-size 10x10cm at 300 dpi: only 14 tiles of 80 pixels fit along the 1181 "
                "pixels the print gives the mosaic's longer side, and a mosaic needs at least 20 "
                "(allowed: tiles of 20 to 59 pixels, or a larger print or a higher resolution)"},
           Case{{"b.png", "--print-size", "100x100cm", "--count", "20"},
                "--print-size 100x100cm at 300 dpi: 20 tiles along the 11811 pixels the print "
                "gives the mosaic's longer side would be 590 pixels each, past 400 (allowed: at "
                "least 30 tiles, or a smaller print or a lower resolution)"},
           Case{{"b.png", "--print-size", "900x900cm"},
                "--print-size 900x900cm at 300 dpi: 2657 tiles of 40 pixels make a mosaic 106280 "
                "pixels long, past the poster limit of 100000 (allowed: a smaller print or a "
                "lower resolution)"},
           // A print that makes a poster must name a format that takes one.
           Case{{"b.webp", "--print-size", "100x150cm"},
                "b.webp: a poster (a mosaic longer than 9500 pixels) is written as .tif, .tiff, "
                ".dzi, .jpg, .jpeg or .png, not '.webp'"},
       }) {
    std::vector<std::string> args = {"mosaic", "a.jpg"};
    // The arguments of a case begin with its output, so they can be appended as they are after the
    // input.
    args.insert(args.end(), c.args.begin(), c.args.end());
    ParseResult r = Parse(args);
    ASSERT_TRUE(r.options) << r.error->message;
    // A copy taken before the call, since ApplyPrintSize works on the options in place. A
    // reference would compare the settings with themselves.
    const MosaicSettings before = r.options->settings;
    const std::optional<UsageError> error = ApplyPrintSize(*r.options, 640, 640);
    ASSERT_TRUE(error) << c.message;
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(r.options->settings.TileCount, before.TileCount) << "a refusal changes nothing";
    EXPECT_EQ(r.options->settings.TileSize, before.TileSize);
  }
  // The same print on a smaller format is no poster.
  ParseResult small = Parse({"mosaic", "a.jpg", "b.webp", "--print-size", "60x90cm"});
  // 60 cm at 300 dpi are 7087 pixels, which hold 177 tiles of 40. The mosaic is then 7080 pixels
  // long, under 9500, so the .webp output that was refused for the larger print is accepted.
  ASSERT_TRUE(small.options);
  EXPECT_FALSE(ApplyPrintSize(*small.options, 640, 640));
}

// Runs the real program; returns its exit status. Its error output goes to `errors` and its
// output to `output` when given.
int RunCli(const std::string& arguments, const std::string& environment = "",
           const std::string& errors = "/dev/null", const std::string& output = "/dev/null") {
  // The environment is pasted in front of the program as shell assignments, such as NAME=value.
  // The arguments are pasted unquoted, so a caller must quote a value that holds spaces, as in
  // 'chat noir'. TESSERINE_CLI_PATH has to be a string literal, because it is joined to its
  // neighbours at compile time. The redirections empty both files first, so a file reused by
  // several runs holds the last one's text.
  const std::string command = environment + " '" TESSERINE_CLI_PATH "' " + arguments + " >'" +
                              output + "' 2>'" + errors + "'";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, from which the exit status has to be extracted. The -1
  // matches none of the statuses the tests expect, so a run that did not end by exiting fails its
  // test.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test a folder of its own with a 160 x 120 picture in it. The picture's 4:3 shape is
// what the expected heights rest on: a mosaic 400 pixels wide is 300 high.
class CliProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("tesserine-cli-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was interrupted leaves its folder behind, as TearDown did not get to remove it.
    // The folder's name can come up again, and leftovers would upset tests that check which files
    // exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    input_ = (dir_ / "in.png").string();
    ASSERT_TRUE(WriteImageFile(testing_images::Gradient(160, 120).View(), input_));
    // The program keeps its tile analyses here, not in the user's cache.
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Builds a path and creates nothing. It returns a string so that it can be joined straight into
  // a command line.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string input_;
};

// A program whose modules are missing still reads and writes the formats of its own codecs, and
// says which part is missing for the others, failing without a crash and without leaving a file.
TEST_F(CliProgramTest, WithoutItsModulesTheCommonFormatsStillWork) {
  // The copy sits in a bin folder because the program looks for its modules relative to itself, in
  // lib/tesserine beside that folder. Only the executable is copied, so the folder of modules does
  // not exist and every module is missing.
  const fs::path program = dir_ / "prefix" / "bin" / "tesserine-cli";
  fs::create_directories(program.parent_path());
  fs::copy_file(TESSERINE_CLI_PATH, program);
  // RunCli starts the program where it was built, which can find its modules, so this test needs a
  // runner for the copy.
  const auto run = [&](const std::string& arguments) {
    const std::string command =
        "'" + program.string() + "' " + arguments + " >/dev/null 2>'" + Path("errors.txt") + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The four runs form a chain in which each reads what the one before wrote: PNG to JPEG, JPEG to
  // WebP, WebP to TIFF, TIFF to a PNG mosaic. Each format is thus both written and read without a
  // module, and the order cannot be changed.
  EXPECT_EQ(run("filter gamma " + input_ + " " + Path("a.jpg") + " --quiet"), 0);
  EXPECT_EQ(run("filter gamma " + Path("a.jpg") + " " + Path("b.webp") + " --quiet"), 0);
  EXPECT_EQ(run("filter gamma " + Path("b.webp") + " " + Path("c.tif") + " --quiet"), 0);
  EXPECT_EQ(run("mosaic " + Path("c.tif") + " " + Path("d.png") + " --count 20 --size 20 --quiet"),
            0);
  struct Case {
    std::string input, output, module;
  };
  // For GIF and for the HEIF family one case reads and one writes, since either direction may be
  // the first to need the module; JPEG XL is only read. A case that reads has a common format as
  // its output, and a case that writes has a common one as its input, so the module named is the
  // one on the tested side.
  const Case cases[] = {
      {std::string(TESSERINE_TEST_DATA) + "/alpha.gif", "e.png", "magick.so"},
      {input_, "e.gif", "magick.so"},
      {std::string(TESSERINE_TEST_DATA) + "/photo.heic", "e.png", "heif.so"},
      {input_, "e.avif", "heif.so"},
      {std::string(TESSERINE_TEST_DATA) + "/photo.jxl", "e.png", "jxl.so"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("filter gamma '" + c.input + "' " + Path(c.output) + " --quiet"), 1) << c.output;
    std::ifstream errors(Path("errors.txt"));
    const std::string said(std::istreambuf_iterator<char>(errors), {});
    // The message gives the full path where the module was looked for, under the copy's own
    // prefix. An installed module elsewhere on the machine would not satisfy the test.
    EXPECT_NE(said.find("module " + (dir_ / "prefix" / "lib" / "tesserine" / c.module).string() +
                        " is missing"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(Path(c.output))) << c.output;
  }
}

// Three statuses are told apart: 0 for success, 2 for a command line that is refused, and 1 for a
// valid command that fails while running.
TEST_F(CliProgramTest, ExitStatuses) {
  const std::string out = Path("out.jpg");
  EXPECT_EQ(RunCli("mosaic " + input_ + " " + out + " --count 20 --size 20 --random-tilt"), 0);
  const std::optional<Image> made = ReadImageFile(out);
  ASSERT_TRUE(made);
  // Twenty tiles of 20 make 400 pixels untilted. The tilt needs more room, and the random angle
  // leaves no exact width to expect.
  EXPECT_GT(made->Width(), 400);

  // Three kinds of refusal with the same status: a value outside its range, an unknown option, and
  // sizes that are each allowed but multiply to 3000 x 40 = 120000 pixels, past the limit of
  // 100000.
  EXPECT_EQ(RunCli("mosaic " + input_ + " " + Path("x.png") + " --margin 25"), 2);
  EXPECT_EQ(RunCli("mosaic " + input_ + " " + Path("x.png") + " --bogus"), 2);
  EXPECT_EQ(RunCli("mosaic " + input_ + " " + Path("x.png") + " --count 3000 --size 40"), 2);
  EXPECT_FALSE(fs::exists(Path("x.png")));

  EXPECT_EQ(RunCli("mosaic " + Path("missing.jpg") + " " + Path("y.png")), 1);
  EXPECT_FALSE(fs::exists(Path("y.png")));
  { std::ofstream(Path("broken.jpg")) << "not a picture"; }
  EXPECT_EQ(RunCli("mosaic " + Path("broken.jpg") + " " + Path("y.png")), 1);
  EXPECT_EQ(RunCli("mosaic " + input_ + " " + Path("no-such-folder/y.png")), 1);
  // Counts every entry of the folder, so it also catches a temporary file left by a failed save,
  // or a cache folder made by runs that use no tile library. A file added earlier in this test has
  // to be added to the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3)
      << "only in.png, out.jpg and broken.jpg may remain";

  EXPECT_EQ(RunCli("formats"), 0);
  EXPECT_EQ(RunCli("--help"), 0);
}

TEST_F(CliProgramTest, TilesFromAFolder) {
  const std::string tiles = Path("tiles");
  fs::create_directory(tiles);
  ASSERT_TRUE(WriteImageFile(testing_images::Gradient(90, 60).View(), tiles + "/a.png"));
  ASSERT_TRUE(WriteImageFile(Image(50, 50, MakeColour(200, 30, 30)).View(), tiles + "/b.jpg"));
  { std::ofstream(tiles + "/x.jpg") << "not a picture"; }  // laid as the placeholder
  const std::string out = Path("out.png");
  // A picture that cannot be read does not fail the run: the status is 0 although one of the three
  // files is plain text.
  ASSERT_EQ(RunCli("mosaic " + input_ + " " + out + " --tiles " + tiles + " --count 20 --size 20"),
            0);
  const std::optional<Image> made = ReadImageFile(out);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Width(), 400);
  EXPECT_EQ(made->Height(), 300);

  auto message = [&](const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string empty = Path("empty");
  fs::create_directory(empty);
  // An empty or missing folder gives status 1, not 2: the command line itself is valid, and the
  // trouble shows only when the folder is listed. The two cases have messages of their own.
  EXPECT_EQ(
      RunCli("mosaic " + input_ + " " + Path("e.png") + " --tiles " + empty, "", Path("empty.txt")),
      1);
  EXPECT_NE(message(Path("empty.txt")).find("holds no picture file"), std::string::npos)
      << message(Path("empty.txt"));
  EXPECT_EQ(RunCli("mosaic " + input_ + " " + Path("m.png") + " --tiles " + Path("missing"), "",
                   Path("missing.txt")),
            1);
  EXPECT_NE(message(Path("missing.txt")).find("cannot list the folder"), std::string::npos)
      << message(Path("missing.txt"));
  EXPECT_FALSE(fs::exists(Path("e.png")));
  EXPECT_FALSE(fs::exists(Path("m.png")));
}

TEST_F(CliProgramTest, BestMatchFromSubfoldersWithTheCache) {
  const std::string tiles = Path("tiles");
  fs::create_directories(tiles + "/dark");
  // Two flat pictures far apart in brightness, one of them in a subfolder. The report of "1 of the
  // 3 pictures" further down holds only if --recursive reached it; without the subfolder there
  // would be two.
  ASSERT_TRUE(WriteImageFile(Image(50, 50, MakeColour(20, 20, 20)).View(), tiles + "/dark/a.png"));
  ASSERT_TRUE(WriteImageFile(Image(50, 50, MakeColour(230, 230, 230)).View(), tiles + "/b.jpg"));
  { std::ofstream(tiles + "/broken.jpg") << "not a picture"; }
  auto text = [&](const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The command is kept in one string so that the three runs below differ in nothing but the
  // cache. They also share one output file, which each run overwrites.
  const std::string common = "mosaic " + input_ + " " + Path("out.png") + " --tiles " + tiles +
                             " --recursive --match best --repeat-distance 0 --count 20 --size 20";
  ASSERT_EQ(RunCli(common, "", Path("first.txt")), 0) << text(Path("first.txt"));
  EXPECT_NE(text(Path("first.txt")).find("1 of the 3 pictures could not be read"),
            std::string::npos)
      << text(Path("first.txt"));
  EXPECT_NE(text(Path("first.txt")).find(tiles + "/broken.jpg"), std::string::npos);
  // The broken picture is never laid, so at most the two others are.
  const std::string first_text = text(Path("first.txt"));
  EXPECT_TRUE(first_text.find("tiles: 2 of 3 photos used, the most used") != std::string::npos ||
              first_text.find("tiles: 1 of 3 photos used, the most used 400 times") !=
                  std::string::npos)
      << first_text;
  EXPECT_TRUE(fs::exists(dir_ / "cache" / "tesserine" / "tile-analysis.sqlite"));
  // Decoded into memory now, because the next run writes to the same path. Comparing the files
  // later would compare the last mosaic with itself.
  const std::optional<Image> first = ReadImageFile(Path("out.png"));
  ASSERT_TRUE(first);

  // Again from the cache, and without it: the same mosaic.
  ASSERT_EQ(RunCli(common), 0);
  const std::optional<Image> second = ReadImageFile(Path("out.png"));
  ASSERT_EQ(RunCli(common + " --no-cache"), 0);
  const std::optional<Image> third = ReadImageFile(Path("out.png"));
  ASSERT_TRUE(second && third);
  // Exactly zero is expected, not a small difference: analyses read back from the cache must lead
  // to the same choice of tiles as fresh ones, and PNG loses nothing on the way.
  EXPECT_EQ(testing_images::MeanAbsDifference(*first, *second), 0.0);
  EXPECT_EQ(testing_images::MeanAbsDifference(*first, *third), 0.0);

  // A folder of unreadable pictures only: refused, nothing written.
  const std::string bad = Path("bad");
  fs::create_directory(bad);
  { std::ofstream(bad + "/empty.jpg"); }
  EXPECT_EQ(
      RunCli("mosaic " + input_ + " " + Path("none.png") + " --tiles " + bad, "", Path("none.txt")),
      1);
  // This folder does hold a file with a picture's extension, so the message differs from the
  // "holds no picture file" of an empty folder.
  EXPECT_NE(text(Path("none.txt")).find("none of the 1 pictures"), std::string::npos)
      << text(Path("none.txt"));
  EXPECT_FALSE(fs::exists(Path("none.png")));
}

TEST_F(CliProgramTest, TilesFromAWebSearch) {
  testing_site::PhotoSite site;
  std::vector<std::string> images;
  for (int i = 0; i < 4; ++i) images.push_back(site.Image(std::to_string(i), 200 + 10 * i, 150));
  // The handler owns a copy of the list and ignores the page number, so any page asked for gets
  // the same four images.
  site.SetPages([images](int) {
    return testing_site::Reply{200, testing_site::ResultPage("4", images), "text/html", {}, {}};
  });
  auto text = [&](const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  const std::string out = Path("out.png");
  // The inner quotes keep the two words of the query together in the shell. The limit is 3 of the
  // 4 images offered, and --site alone is enough to choose the photo site.
  ASSERT_EQ(RunCli("mosaic " + input_ + " " + out + " --search 'chat noir' --limit 3 --site " +
                       site.Base() + " --count 20 --size 20",
                   "", Path("errors.txt"), Path("output.txt")),
            0)
      << text(Path("errors.txt"));
  EXPECT_EQ(text(Path("output.txt")), "3 images admitted\n");
  // The exact sequence of requests. The first result page is fetched twice with the same address
  // before any image, the space in the query is sent as %20, and the fourth image is not requested
  // because the limit was reached.
  EXPECT_EQ(site.Targets(), (std::vector<std::string>{"/search/?l=deriv&ct=0&page=1&q=chat%20noir",
                                                      "/search/?l=deriv&ct=0&page=1&q=chat%20noir",
                                                      "/img/0.jpg", "/img/1.jpg", "/img/2.jpg"}));
  const std::optional<Image> made = ReadImageFile(out);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Width(), 400);

  // The site's address may come from the environment as well; a failed page is exit status 1
  // with its status line.
  site.SetPage(1, {500, "", "text/plain", {}, {}});
  // --provider site is required here: without --site on the command line the search would go to
  // Commons, and the address in the environment would not be used.
  EXPECT_EQ(RunCli("mosaic " + input_ + " " + Path("failed.png") + " --search cat --provider site",
                   "TESSERINE_PHOTO_SITE=" + site.Base(), Path("errors.txt")),
            1);
  EXPECT_EQ(text(Path("errors.txt")), "tesserine-cli: HTTP/1.1 500 Internal Server Error\n");
  EXPECT_FALSE(fs::exists(Path("failed.png")));

  // No image admitted: nothing to make tiles of.
  site.SetPage(1, {200, testing_site::ResultPage("0", {}), "text/html", {}, {}});
  EXPECT_EQ(
      RunCli("mosaic " + input_ + " " + Path("none.png") + " --search cat --site " + site.Base(),
             "", Path("errors.txt"), Path("output.txt")),
      1);
  // The count is printed even when it is zero and the run then fails, so standard output and the
  // error message are checked separately.
  EXPECT_EQ(text(Path("output.txt")), "0 images admitted\n");
  EXPECT_NE(text(Path("errors.txt")).find("the tile library is empty"), std::string::npos)
      << text(Path("errors.txt"));
  EXPECT_FALSE(fs::exists(Path("none.png")));
}

TEST_F(CliProgramTest, TilesFromAnImageLibraryWithTheirCredits) {
  testing_library::ImageLibrary library;
  std::vector<testing_library::Json> pages;
  // Five files are offered although the runs admit two at most, so that there are images which
  // must stay out of the credits.
  for (int i = 0; i < 5; ++i) {
    testing_library::CommonsFile file{
        i + 1, "Chat " + std::to_string(i) + ".jpg",
        library.Jpeg("/thumb/" + std::to_string(i) + ".jpg", 330, 248)};
    // The artist comes as HTML, with a tag and an entity, and is expected as plain text in the
    // credits. The second file gets a different licence, to show that each line carries the
    // licence of its own image.
    file.artist = "<b>Auteur&nbsp;" + std::to_string(i) + "</b>";
    if (i == 1) file.licence = "CC BY 4.0";
    pages.push_back(testing_library::CommonsPage(file));
  }
  // The handler reads the pages by reference, so the vector must stay alive for as long as the
  // program is being run against the library.
  library.Route(testing_library::kCommonsPath, [&](const httplib::Request&) {
    return testing_library::JsonReply(testing_library::CommonsAnswer(pages));
  });
  auto text = [&](const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // Commons is the default; its address comes from the environment or from --api.
  const std::string out = Path("chats.png");
  ASSERT_EQ(RunCli("mosaic " + input_ + " " + out + " --search 'chat noir' --limit 2 --count 20 " +
                       "--size 20",
                   "TESSERINE_COMMONS_API=" + library.CommonsApi(), Path("errors.txt"),
                   Path("output.txt")),
            0)
      << text(Path("errors.txt"));
  // The credits file takes the output's name with its extension replaced: chats.png gives
  // chats.credits.txt.
  const std::string credits = Path("chats.credits.txt");
  EXPECT_EQ(text(Path("output.txt")), "2 images admitted\ncredits written to " + credits + "\n");
  EXPECT_TRUE(ReadImageFile(out));
  const std::string written = text(credits);
  EXPECT_NE(written.find("Chat 0 — Auteur 0 — CC BY-SA 4.0 "
                         "(https://creativecommons.org/licenses/by-sa/4.0) — "
                         "https://commons.wikimedia.org/wiki/File:Chat 0.jpg\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("Chat 1 — Auteur 1 — CC BY 4.0"), std::string::npos) << written;
  EXPECT_EQ(written.find("Chat 2"), std::string::npos) << "only the tiles laid are credited";
  // The note is due because the first image is under a ShareAlike licence; the second one's
  // licence alone would not call for it.
  EXPECT_NE(written.find("CC BY-SA)"), std::string::npos) << "the ShareAlike note";

  // The same through --api; a library that cannot be reached fails with nothing written.
  library.Clear();
  ASSERT_EQ(RunCli("mosaic " + input_ + " " + Path("api.png") + " --search chat --limit 1 " +
                       "--count 20 --size 20 --provider commons --api " + library.CommonsApi(),
                   "", Path("errors.txt"), Path("output.txt")),
            0)
      << text(Path("errors.txt"));
  // The library was cleared just before this run, so the earlier run's requests are not counted.
  // One image takes a single query.
  EXPECT_EQ(library.ApiHits().size(), 1u);
  EXPECT_TRUE(fs::exists(Path("api.credits.txt")));
  // Nothing is expected to listen on that local port, so the connection fails without leaving the
  // machine. Neither the mosaic nor its credits file may appear.
  EXPECT_EQ(RunCli("mosaic " + input_ + " " + Path("down.png") + " --search chat",
                   "TESSERINE_COMMONS_API=http://127.0.0.1:9/w/api.php", Path("errors.txt")),
            1);
  EXPECT_NE(text(Path("errors.txt")).find("tesserine-cli: cannot reach http://127.0.0.1:9/"),
            std::string::npos)
      << text(Path("errors.txt"));
  EXPECT_FALSE(fs::exists(Path("down.png")));
  EXPECT_FALSE(fs::exists(Path("down.credits.txt")));

  // Tiles from a folder get no credits file.
  const std::string folder = Path("tiles");
  fs::create_directory(folder);
  ASSERT_TRUE(WriteImageFile(testing_images::Gradient(50, 50).View(), folder + "/a.png"));
  ASSERT_EQ(RunCli("mosaic " + input_ + " " + Path("folder.png") + " --tiles " + folder +
                   " --count 20 --size 20"),
            0);
  EXPECT_FALSE(fs::exists(Path("folder.credits.txt")));
}

// Posters of every kind: written in their formats as a stream, their facts on paper told, their
// credits listed beside them and on a Deep Zoom page.
TEST_F(CliProgramTest, PostersOfEveryKind) {
  auto text = [&](const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A print of 100 x 75 cm at 300 dpi with tiles of 60 pixels: 196 x 147 tiles, past 9500.
  const std::string jpeg = Path("print.jpg");
  // 100 cm at 300 dpi are 11811 pixels, which hold 196 tiles of 60, or 11760 pixels. The 4:3 shape
  // gives 8820 for the height, or 147 tiles. --quiet does not silence the line of facts, which
  // must be the only text on standard error.
  ASSERT_EQ(RunCli("mosaic " + input_ + " " + jpeg + " --print-size 100x75cm --size 60 --quiet", "",
                   Path("errors.txt")),
            0)
      << text(Path("errors.txt"));
  EXPECT_EQ(text(Path("errors.txt")),
            "tesserine-cli: mosaic: 11760 x 8820 px, 99.6 x 74.7 cm at 300 dpi, tiles of 0.5 cm "
            "(under 1 cm: hard to make out in print)\n");
  const std::unique_ptr<PosterReader> written = OpenPosterReader(jpeg);
  EXPECT_EQ(written->LevelWidth(0), 11760);
  EXPECT_EQ(written->LevelHeight(0), 8820);
  // The start of a JFIF header. The name stands at byte 6 with its closing zero, which is why the
  // strings are built with an explicit length. Byte 13 is the unit, 1 for dots per inch, followed
  // by the two densities with the high byte first: 0x012C is 300.
  const std::string head = text(jpeg).substr(0, 18);
  ASSERT_EQ(head.substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_EQ(head.substr(13, 5), std::string("\x01\x01\x2C\x01\x2C", 5)) << "300 dots per inch";

  // A Deep Zoom export of images from a library, any size: the page lists what it owes.
  testing_library::ImageLibrary library;
  std::vector<testing_library::Json> pages;
  for (int i = 0; i < 2; ++i) {
    // The angle brackets in the title are there for the page: written as they are, they would be
    // read as HTML.
    testing_library::CommonsFile file{
        i + 1, "Chat <" + std::to_string(i) + ">.jpg",
        library.Jpeg("/thumb/" + std::to_string(i) + ".jpg", 330, 248)};
    pages.push_back(testing_library::CommonsPage(file));
  }
  library.Route(testing_library::kCommonsPath, [&](const httplib::Request&) {
    return testing_library::JsonReply(testing_library::CommonsAnswer(pages));
  });
  // 20 x 20 is only 400 pixels, far from the 9500 of a poster, but a .dzi output takes the
  // poster's way at any size.
  ASSERT_EQ(RunCli("mosaic " + input_ + " " + Path("chats.dzi") +
                       " --search chat --limit 2 --count 20 --size 20 --quiet",
                   "TESSERINE_COMMONS_API=" + library.CommonsApi(), Path("errors.txt"),
                   Path("output.txt")),
            0)
      << text(Path("errors.txt"));
  EXPECT_EQ(text(Path("output.txt")),
            "2 images admitted\ncredits written to " + Path("chats.credits.txt") + "\n");
  for (const char* made : {"chats.dzi", "chats_files", "chats.html", "chats.credits.txt"}) {
    EXPECT_TRUE(fs::exists(Path(made))) << made;
  }
  const std::string page = text(Path("chats.html"));
  EXPECT_NE(page.find("Chat &lt;0&gt;"), std::string::npos) << "the credits, escaped";
  EXPECT_EQ(page.find("Chat <0>"), std::string::npos);
  // The reader's level 0 is the full size, the reverse of Deep Zoom's own numbering, where level 0
  // is the smallest.
  EXPECT_EQ(OpenPosterReader(Path("chats.dzi"))->LevelWidth(0), 400);

  // A best-match poster from a library too small for its repeat distance is made all the same.
  const std::string folder = Path("two");
  fs::create_directory(folder);
  ASSERT_TRUE(WriteImageFile(testing_images::Gradient(50, 50).View(), folder + "/a.png"));
  ASSERT_TRUE(WriteImageFile(Image(50, 50, MakeColour(30, 60, 90)).View(), folder + "/b.png"));
  // 240 x 40 = 9600 pixels, just past 9500, so that the mosaic is a poster. Two pictures cannot
  // keep a distance of 3 between repeats, and the run must still succeed.
  ASSERT_EQ(RunCli("mosaic " + input_ + " " + Path("two.tif") + " --tiles " + folder +
                       " --match best --repeat-distance 3 --count 240 --size 40 --quiet",
                   "", Path("errors.txt")),
            0)
      << text(Path("errors.txt"));
  const std::unique_ptr<PosterReader> tiff = OpenPosterReader(Path("two.tif"));
  EXPECT_EQ(tiff->LevelWidth(0), 9600);
  EXPECT_GT(tiff->Levels(), 1);
}

TEST_F(CliProgramTest, Filters) {
  auto message = [&](const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string grey = Path("grey.png");
  // A flat grey lets one expected value stand for every pixel, and PNG keeps it exact, so the
  // result can be compared with equality.
  ASSERT_TRUE(WriteImageFile(Image(30, 20, MakeColour(128, 128, 128)).View(), grey));
  ASSERT_EQ(RunCli("filter gamma " + grey + " " + Path("gamma.png")), 0);
  const std::optional<Image> brightened = ReadImageFile(Path("gamma.png"));
  ASSERT_TRUE(brightened);
  EXPECT_EQ(*brightened, Image(30, 20, MakeColour(161, 161, 161)));

  // The gradient has no line structure: said on stderr, written unchanged, and still a success.
  ASSERT_EQ(RunCli("filter deinterlace " + input_ + " " + Path("same.png"), "", Path("said.txt")),
            0);
  EXPECT_NE(message(Path("said.txt")).find("deinterlace: no interlacing found"), std::string::npos)
      << message(Path("said.txt"));
  // Compares decoded pixels rather than the bytes of the files, which may differ even for the same
  // picture.
  EXPECT_EQ(*ReadImageFile(Path("same.png")), *ReadImageFile(input_));

  EXPECT_EQ(RunCli("filter gamma " + Path("missing.png") + " " + Path("x.png")), 1);
  EXPECT_EQ(RunCli("filter gamma " + input_ + " " + Path("no-such-folder/x.png")), 1);
  // An unknown filter is a fault of the command line, hence 2, where the missing input and the
  // missing folder above give 1.
  EXPECT_EQ(RunCli("filter sepia " + input_ + " " + Path("x.png")), 2);
  EXPECT_FALSE(fs::exists(Path("x.png")));
}

TEST_F(CliProgramTest, OutputDoesNotDependOnTheThreadCount) {
  // The "%s" is an ordinary marker replaced by the lambda below, not a format string. The random
  // tilt is included on purpose: the angle must come out the same in both runs, whatever the
  // number of threads that share the work.
  const std::string args = "mosaic " + input_ + " %s --count 24 --size 21 --margin 2 --random-tilt";
  auto with = [&](const std::string& out) {
    std::string a = args;
    a.replace(a.find("%s"), 2, out);
    return a;
  };
  ASSERT_EQ(RunCli(with(Path("one.png")), "TESSERINE_THREADS=1"), 0);
  ASSERT_EQ(RunCli(with(Path("three.png")), "TESSERINE_THREADS=3"), 0);
  EXPECT_EQ(*ReadImageFile(Path("one.png")), *ReadImageFile(Path("three.png")));
}

}  // namespace
}  // namespace tesserine::cli
