// The photo search's text rules: the query's encoding, the page address, the result count, the
// references cut out of a page, the admission of an image and the addresses images come from.
#include "tiles/search_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/error.h"

namespace tesserine {
namespace {

// Checks the search's text functions on fixed strings, with no network. They follow the way of a
// search: the query is put into Windows-1252 and percent-encoded, the page address is built, and
// the result count read from the page sets the number of pages and the limit. Image references are
// then cut from the page, their addresses split into host, port and path, and the content type and
// size of what arrives are judged. Most tests are tables with one row for each rule or edge case.
TEST(UrlEncodeTest, KeepsSeventyOneCharactersAndWritesEveryOtherByteInHex) {
  const std::string kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&-./:;=?_";
  // Guards the table itself: 52 letters, 10 digits and 9 signs.
  ASSERT_EQ(kept.size(), 71u);
  for (int byte = 0; byte < 256; ++byte) {
    // Byte 0 is tried too; the one-character string is built by length, so it is not cut short
    // there. Bytes from 128 up must not come out as negative numbers: 0xE9 is written %E9.
    const char c = static_cast<char>(byte);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", byte);
    const std::string expected = kept.find(c) != std::string::npos ? std::string(1, c) : hex;
    EXPECT_EQ(URLEncode(std::string(1, c)), expected) << byte;
  }
}

TEST(UrlEncodeTest, QueriesAsTheSiteReceivesThem) {
  struct Case {
    const char* query;  // as typed, in UTF-8
    const char* sent;
  };
  // The signs & = ? ; pass through unescaped even inside a query, while + and % are escaped.
  for (const Case& c : {
           Case{"chat noir", "chat%20noir"},
           Case{"café", "caf%E9"},
           Case{"a+b", "a%2Bb"},
           Case{"a&b=c?d", "a&b=c?d"},
           Case{"100% sûr", "100%25%20s%FBr"},
           Case{"", ""},
           // Windows-1252's own characters between 0x80 and 0x9F.
           Case{"€ œ “x”", "%80%20%9C%20%93x%94"},
           // Characters the code page cannot hold go as their UTF-8 bytes.
           Case{"Kraków ă 日本", "Krak%F3w%20%C4%83%20%E6%97%A5%E6%9C%AC"},
           Case{"\xF0\x9F\x90\x88", "%F0%9F%90%88"},
           // Bytes that are not UTF-8 are taken as they are.
           Case{"caf\xE9", "caf%E9"},
           Case{"\xC0\xAF", "%C0%AF"},
       }) {
    // The order of the two steps decides the result: é is C3 A9 in UTF-8 and becomes the single
    // byte E9 first, so it is sent as %E9 and not as %C3%A9.
    EXPECT_EQ(URLEncode(ToWindows1252(c.query)), c.sent) << c.query;
  }
}

TEST(SearchPageTest, Address) {
  // The query must come in already encoded: its %20 is copied as it stands, not turned into %2520.
  EXPECT_EQ(SearchPageAddress("http://127.0.0.1:8080", 12, "chat%20noir"),
            "http://127.0.0.1:8080/search/?l=deriv&ct=0&page=12&q=chat%20noir");
  EXPECT_EQ(SearchPageAddress("http://photos.test", 1, ""),
            "http://photos.test/search/?l=deriv&ct=0&page=1&q=");
}

TEST(SearchPageTest, ResultCount) {
  struct Case {
    const char* page;
    int count;
  };
  // The number is the text from the first <strong> to the next letter p, with the spaces taken
  // out, so "1 234 photos" gives 1234. A sign is accepted.
  for (const Case& c : {
           Case{"<p>We found <strong>1 234 photos</strong></p>", 1234},
           Case{"<strong>  0 p", 0},
           Case{"<strong>-12p", -12},
           Case{"<strong>+7 photos", 7},
           Case{"<strong>2147483647 photos", 2147483647},
           Case{"<b>9</b> <strong>23 photos</strong> <strong>99 photos</strong>", 23},
       }) {
    EXPECT_EQ(ReadResultCount(c.page), c.count) << c.page;
  }

  struct Failure {
    const char* page;
    const char* message;
  };
  // Commas and tabs are not dropped, and 2147483648 is one more than a 32-bit int holds. In "12
  // images</strong><p>" the first p is the one in the tag, so all before it is taken as the
  // number. Where the mark or the p is missing, the text is empty.
  for (const Failure& f : {
           Failure{"<strong>1,234 photos", "'1,234' is not a valid integer value"},
           Failure{"<strong>1\t234 photos", "'1\t234' is not a valid integer value"},
           Failure{"<strong>2147483648 photos", "'2147483648' is not a valid integer value"},
           Failure{"<strong> photos", "'' is not a valid integer value"},
           Failure{"<strong>12 images</strong><p>",
                   "'12images</strong><' is not a valid integer value"},
           Failure{"<strong>12 items", "'' is not a valid integer value"},
           Failure{"<STRONG>12 photos", "'' is not a valid integer value"},
           Failure{"12 photos", "'' is not a valid integer value"},
           Failure{"<strong>0x1A photos", "'0x1A' is not a valid integer value"},
       }) {
    try {
      ReadResultCount(f.page);
      ADD_FAILURE() << f.page << " was read";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), f.message) << f.page;
    }
  }

  // A page may put a whole book between the marks; the message quotes only its start.
  const std::string long_page = "<strong>" + std::string(100000, 'x') + "p";
  try {
    ReadResultCount(long_page);
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "'" + std::string(200, 'x') + "...' is not a valid integer value");
  }
}

TEST(SearchPageTest, PagesAndLimitFollowTheResultCount) {
  struct Case {
    int count;
    int pages;
  };
  // Every row fits count / 24 + 1 in whole-number division, which drops the fraction towards zero:
  // 47 gives 1 + 1, 10000 gives 416 + 1, -5 gives 0 + 1 and -48 gives -2 + 1.
  for (const Case& c : {Case{0, 1}, Case{23, 1}, Case{24, 2}, Case{47, 2}, Case{48, 3},
                        Case{10000, 417}, Case{-5, 1}, Case{-48, -1}}) {
    EXPECT_EQ(PageCount(c.count), c.pages) << c.count;
  }
  // The arguments are the present limit and the result count. A count below the limit replaces it,
  // held between 1 and 1000; with no value returned the limit stays as it is.
  EXPECT_EQ(LimitForResultCount(50, 30), 30);
  EXPECT_EQ(LimitForResultCount(50, 0), 1);
  EXPECT_EQ(LimitForResultCount(50, -3), 1);
  EXPECT_EQ(LimitForResultCount(5000, 2000), 1000) << "a limit typed past the box's range";
  EXPECT_EQ(LimitForResultCount(50, 50), std::nullopt);
  EXPECT_EQ(LimitForResultCount(50, 10000), std::nullopt);
}

TEST(SearchPageTest, ReferencesAreCutMarkerByMarker) {
  // Only the exact marker <img src=" counts: capitals, a second space and single quotes are passed
  // over. Empty references stay in the list.
  const std::string page =
      R"(<img src="http://a/1.jpg"><IMG SRC="http://no/x.jpg"><img src=""> <img  src="sp">)"
      R"(<img src="/relative.png" alt="x"><a href="img src=.jpg"><img src='single'>)"
      R"(<img src="https://b/2.jpg" /><img src="http://c/3.jpg)";
  EXPECT_EQ(
      ImageReferences(page),
      (std::vector<std::string_view>{"http://a/1.jpg", "", "/relative.png", "https://b/2.jpg", ""}))
      << "a marker without a closing quote gives an empty reference";

  // The text is dropped up to the end of each marker, not of its address.
  std::string_view rest = R"(x<img src="a">y)";
  // The view is passed by reference and moves forward with each call. Once no marker is left the
  // result has no value and the view is emptied, which ends a loop over it.
  EXPECT_EQ(CutImageReference(rest), "a");
  EXPECT_EQ(rest, R"(a">y)");
  EXPECT_EQ(CutImageReference(rest), std::nullopt);
  EXPECT_TRUE(rest.empty());
  EXPECT_TRUE(ImageReferences("<html>no images</html>").empty());
}

TEST(SearchPageTest, AdmissionNeedsOneSideOf180) {
  EXPECT_TRUE(IsAdmitted(180, 10));
  EXPECT_TRUE(IsAdmitted(10, 180));
  EXPECT_TRUE(IsAdmitted(500, 375));
  // Neither side reaches 180, however large the picture is as a whole.
  EXPECT_FALSE(IsAdmitted(179, 179));
  EXPECT_FALSE(IsAdmitted(0, 0));
}

TEST(ImageAddressTest, HostPortAndPath) {
  struct Case {
    const char* address;
    const char* host;
    int port;
    const char* path;
  };
  // The scheme may be in any case. A port that is not one whole number, such as "web" or "1:2",
  // falls back to 80. Spaces and UTF-8 bytes in the path are percent-encoded, while a query and a
  // # part are kept.
  for (const Case& c : {
           Case{"http://farm1.static.test/123/45_m.jpg", "farm1.static.test", 80, "/123/45_m.jpg"},
           Case{"HTTP://Example.test:8080/a?b=c#d", "Example.test", 8080, "/a?b=c#d"},
           Case{"hTtP://h:/x", "h", 80, "/x"},
           Case{"http://h:web/x", "h", 80, "/x"},
           Case{"http://h:1:2/x", "h", 80, "/x"},
           Case{"http://127.0.0.1:65535/", "127.0.0.1", 65535, "/"},
           Case{"http://h/a b/é.jpg", "h", 80, "/a%20b/%C3%A9.jpg"},
       }) {
    const std::optional<ImageAddress> parsed = ParseImageAddress(c.address);
    ASSERT_TRUE(parsed) << c.address;
    EXPECT_EQ(parsed->host, c.host) << c.address;
    EXPECT_EQ(parsed->port, c.port) << c.address;
    EXPECT_EQ(parsed->path, c.path) << c.address;
  }
  // A port that is a number but out of range is refused instead of falling back to 80. So are
  // addresses without a path, with a user name or with control characters; a line break in the
  // path would end the request line early.
  for (const char* refused : {
           "/relative.jpg",
           "https://h/x.jpg",
           "ftp://h/x.jpg",
           "http:/h/x",
           "http://h",
           "http:///x.jpg",
           "http://h:0/x",
           "http://h:70000/x",
           "http://user@h/x",
           "http://h/a\r\nHost: other",
           "http://h/a\tb",
           "//h/x.jpg",
           "",
       }) {
    EXPECT_EQ(ParseImageAddress(refused), std::nullopt) << refused;
  }
}

TEST(ImageAddressTest, ContentTypeSubtype) {
  EXPECT_EQ(ContentTypeSubtype("image/jpeg"), "jpeg");
  // The subtype runs from the slash to the semicolon, without the spaces around it and in lower
  // case.
  EXPECT_EQ(ContentTypeSubtype("Image/PNG ; charset=binary"), "png");
  EXPECT_EQ(ContentTypeSubtype("text/html;charset=utf-8"), "html");
  EXPECT_EQ(ContentTypeSubtype("application"), "");
  EXPECT_EQ(ContentTypeSubtype(""), "");
}

}  // namespace
}  // namespace tesserine
