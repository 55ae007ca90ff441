// The photo search against a site served by the test on 127.0.0.1: the requests the site
// receives, the pages read, the images admitted, and how the search ends.
#include "tiles/web_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imaging/error.h"
#include "photo_site.h"

namespace tesserine {
namespace {

using testing_site::JpegReply;
using testing_site::PhotoSite;
using testing_site::Reply;
using testing_site::ResultPage;

// Runs RunWebSearch against a local site that records each request, with a real HTTP client, a
// tile library and a recording host. The search empties the library, reads page 1 for the result
// count, then reads the pages from 1 again and fetches their images in order. Pictures that decode
// and are large enough go to the host and into the library, until the limit, the last page, a stop
// or an error ends it. Most tests compare the site's request list with the exact one expected, so
// an extra request fails them too.
constexpr char kPageAccept[] = "text/html, */*";
// Sent with page requests only; images are asked for with another agent and accept any type.
constexpr char kPageAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

struct Admitted {
  std::string address;
  int width;
  int height;
  // Lets whole lists of admitted images be compared in one check, order included.
  bool operator==(const Admitted&) const = default;
};

// Plays the user's side of the search. The limit and the stop flag are plain fields, and the two
// hooks run inside the search's own calls, so a test can change either at a known point while the
// search is under way.
class SearchRecorder : public WebSearchHost {
 public:
  int Limit() override { return limit; }
  void SetLimit(int value) override {
    set_limits.push_back(value);
    limit = value;
  }
  void Admit(const Image& picture, const std::string& address) override {
    admitted.push_back({address, picture.Width(), picture.Height()});
    // The image is recorded before the hook runs, so the hook already sees it in the list. An
    // empty hook must be skipped, since calling an empty std::function throws.
    if (on_admit) on_admit();
  }
  void ProcessPendingEvents() override {
    ++pending;
    if (on_pending) on_pending();
  }
  bool StopRequested() override { return stop; }

  int limit = 50;
  std::vector<int> set_limits;
  std::vector<Admitted> admitted;
  int pending = 0;
  bool stop = false;
  std::function<void()> on_admit;
  std::function<void()> on_pending;
};

// Limits small enough for a test to pass them in a moment.
HttpLimits TestLimits() {
  HttpLimits limits;
  limits.connect = std::chrono::milliseconds(2000);
  // Shorter than the 2000 ms delays used below to make a request run out of time.
  limits.page = std::chrono::milliseconds(1500);
  limits.image = std::chrono::milliseconds(1500);
  // 65536 bytes for a page and 262144 for an image; the size test sends more than each.
  limits.page_bytes = 64 << 10;
  limits.image_bytes = 256 << 10;
  return limits;
}

class WebSearchTest : public ::testing::Test {
 protected:
  // The client, library and host are the fixture's, so cookies, tiles and a lowered limit carry
  // over from one search to the next within a test.
  WebSearchEnd Search(const std::string& query = "chat noir") {
    return RunWebSearch(site_.Base(), query, http_, library_, host_);
  }
  // Takes the query as it is sent, already encoded; the default is the encoded form of the default
  // in Search.
  std::string Page(int page, const std::string& query = "chat%20noir") const {
    return "/search/?l=deriv&ct=0&page=" + std::to_string(page) + "&q=" + query;
  }
  std::vector<std::string> LibraryNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < library_.Count(); ++i) names.push_back(library_.Name(i));
    return names;
  }
  std::vector<std::string> AdmittedAddresses() const {
    std::vector<std::string> addresses;
    for (const Admitted& a : host_.admitted) addresses.push_back(a.address);
    return addresses;
  }
  // Runs the search and returns the message of the error it ends with.
  std::string SearchError(const std::string& query = "chat noir") {
    try {
      Search(query);
    } catch (const Error& e) {
      // Only Error is caught, so an exception of another kind still fails the test.
      return e.what();
    }
    ADD_FAILURE() << "the search ended without an error";
    return {};
  }

  PhotoSite site_;
  HttpClient http_{TestLimits()};
  TileLibrary library_;
  SearchRecorder host_;
};

TEST_F(WebSearchTest, RequestsAsTheSiteReceivesThem) {
  const std::string a = site_.Image("a", 200, 150);
  const std::string b = site_.Image("b", 150, 200);
  const std::string c = site_.Image("c", 640, 480);
  // A count of 30 means two pages, 30 / 24 + 1, and lowers the limit from 50 to 30.
  Reply first{200, ResultPage("30", {a, b}), "text/html", {{"Set-Cookie", "visit=42; Path=/"}}, {}};
  site_.SetPage(1, first);
  site_.SetPage(2, {200, ResultPage("30", {c}), "text/html", {}, {}});
  // Something for the search to clear: it must be gone from the names checked at the end.
  library_.AddBytes({1, 2, 3}, "left from before.jpg");

  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  const std::vector<testing_site::Received> requests = site_.Requests();
  std::vector<std::string> lines;
  for (const auto& r : requests) lines.push_back(r.Line());
  // Page 1 is asked for twice, once for its count and once for its images. The images of a page
  // are fetched before the next page is read.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "GET " + Page(1) + " HTTP/1.1", "GET " + Page(1) + " HTTP/1.1",
                       "GET /img/a.jpg HTTP/1.1", "GET /img/b.jpg HTTP/1.1",
                       "GET " + Page(2) + " HTTP/1.1", "GET /img/c.jpg HTTP/1.1"}));
  const std::string host = "127.0.0.1:" + std::to_string(site_.Port());
  using Headers = std::multimap<std::string, std::string>;
  ASSERT_EQ(requests.size(), 6u);
  // The complete set of headers is compared, so one that the client adds by itself would fail
  // here. No cookie is known yet at the first request.
  EXPECT_EQ(requests[0].headers,
            (Headers{{"Host", host}, {"Accept", kPageAccept}, {"User-Agent", kPageAgent}}));
  // The cookie the first page set comes back with every later page, and with no image.
  for (const std::size_t i : {1u, 4u}) {
    // Requests 1 and 4 are the later page reads. Only the cookie's name and value are sent back,
    // not its Path.
    EXPECT_EQ(requests[i].headers, (Headers{{"Host", host},
                                            {"Accept", kPageAccept},
                                            {"User-Agent", kPageAgent},
                                            {"Cookie", "visit=42"}}))
        << i;
  }
  // Requests 2, 3 and 5 are the images.
  for (const std::size_t i : {2u, 3u, 5u}) {
    EXPECT_EQ(requests[i].headers,
              (Headers{{"Host", host}, {"Accept", "*/*"}, {"User-Agent", "Mozilla/4.*"}}))
        << i;
  }

  EXPECT_EQ(host_.set_limits, std::vector<int>{30});
  EXPECT_EQ(host_.admitted, (std::vector<Admitted>{{a, 200, 150}, {b, 150, 200}, {c, 640, 480}}));
  EXPECT_EQ(LibraryNames(), (std::vector<std::string>{a, b, c}))
      << "the library was emptied, then holds the admitted images in their order";
  // What the library holds are the downloaded pictures themselves.
  library_.Analyse(20, false);
  for (int i = 0; i < library_.Count(); ++i) EXPECT_FALSE(library_.IsPlaceholder(i)) << i;

  // Cookies last as long as the client: a second search sends the cookie from its first request.
  site_.ClearRequests();
  // Keeps the second search short: it ends with the first image admitted.
  host_.limit = 1;
  EXPECT_EQ(Search("a+b"), WebSearchEnd::kDone);
  ASSERT_FALSE(site_.Requests().empty());
  EXPECT_EQ(site_.Requests()[0].target, Page(1, "a%2Bb"));
  EXPECT_EQ(site_.Requests()[0].Header("Cookie"), "visit=42");
}

TEST_F(WebSearchTest, QueryAndResultCountDecideThePagesRead) {
  struct Case {
    const char* query;
    const char* sent;
    const char* count;  // as the page writes it
    int pages;
    std::vector<int> set_limits;
  };
  // A count of 0 still reads one page and sets the limit to 1. A count of 50 equals the limit, so
  // the limit is not set again, while 1234 gives 1234 / 24 + 1 = 52 pages.
  const std::vector<Case> cases = {
      {"café", "caf%E9", "0", 1, {1}},
      {"a+b", "a%2Bb", "23", 1, {23}},
      {"chat noir", "chat%20noir", "24", 2, {24}},
      {"", "", "48", 3, {48}},
      {"x", "x", "50", 3, {}},
      {"y", "y", "1 234", 52, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    site_.ClearRequests();
    // The same page without images answers every number, so the limit is not reached and the page
    // count alone ends the search.
    site_.SetPages([&c](int) { return Reply{200, ResultPage(c.count, {}), "text/html", {}, {}}; });
    // A new recorder puts the limit back to 50; the case before may have lowered it.
    host_ = SearchRecorder();
    EXPECT_EQ(Search(c.query), WebSearchEnd::kDone);
    EXPECT_EQ(host_.set_limits, c.set_limits);
    EXPECT_TRUE(host_.admitted.empty());
    // Page 1 is read for the count, then again with the others.
    std::vector<std::string> expected = {Page(1, c.sent)};
    for (int p = 1; p <= c.pages; ++p) expected.push_back(Page(p, c.sent));
    EXPECT_EQ(site_.Targets(), expected);
  }
}

TEST_F(WebSearchTest, ACountThatIsNoNumberEndsTheSearchBeforeAnyImage) {
  const std::string a = site_.Image("a", 300, 300);
  site_.SetPages([a](int) { return Reply{200, ResultPage("1,234", {a}), "text/html", {}, {}}; });
  library_.AddBytes({1, 2, 3}, "left from before.jpg");
  EXPECT_EQ(SearchError(), "'1,234' is not a valid integer value");
  // One request only: the count fails before page 1 is read again for its images.
  EXPECT_EQ(site_.Targets(), std::vector<std::string>{Page(1)});
  // The library is emptied before the count is read, so the old entry is gone even though the
  // search failed.
  EXPECT_TRUE(library_.Empty());
  EXPECT_TRUE(host_.admitted.empty());
}

TEST_F(WebSearchTest, AdmitsDecodedImagesOfOneSideOf180) {
  // A Targa file carries no signature: only its content type names its format.
  std::string targa = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(200), 0, 1, 0, 24, 0};
  targa += std::string(200 * 3, char(90));
  site_.SetFile("/img/targa", {200, targa, "image/x-tga", {}, {}});
  // The same bytes under two content types: only the subtype tga, in any case, gets them decoded,
  // so /img/tga is admitted and /img/targa is not.
  site_.SetFile("/img/tga", {200, targa, "image/TGA", {}, {}});
  site_.SetFile("/img/text.jpg", {200, "<html>not a picture</html>", "image/jpeg", {}, {}});
  Reply missing = JpegReply(190, 20);
  // The body is a picture all the same, and it is admitted: for an image the reply's status does
  // not decide.
  missing.status = 404;
  site_.SetFile("/img/missing.jpg", missing);
  const std::string relative = "/img/wide.jpg";
  const std::string wide = site_.Image("wide", 180, 10);
  const std::string tall = site_.Image("tall", 10, 180);
  const std::string small = site_.Image("small", 179, 179);
  // Points at an image the site does serve, so the scheme alone keeps it from being fetched.
  const std::string https = "https://127.0.0.1:" + std::to_string(site_.Port()) + "/img/wide.jpg";
  const std::string no_path = "http://127.0.0.1:" + std::to_string(site_.Port());
  // Port 1 is not the test site's, so this attempt does not show in the site's list. The failed
  // connection must not end the search.
  const std::string refused = "http://127.0.0.1:1/img/wide.jpg";
  const std::vector<std::string> references = {relative,
                                               https,
                                               "",
                                               no_path,
                                               refused,
                                               small,
                                               site_.Address("/img/text.jpg"),
                                               wide,
                                               tall,
                                               site_.Address("/img/missing.jpg"),
                                               site_.Address("/img/targa"),
                                               site_.Address("/img/tga")};
  // A count of 12 gives a single page and a limit of 12, which the four admitted images do not
  // reach.
  site_.SetPage(1, {200, ResultPage("12", references), "text/html", {}, {}});

  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  // Each of the three left out fails in its own way: small.jpg has no side of 180, text.jpg does
  // not decode and targa has no known type.
  EXPECT_EQ(host_.admitted, (std::vector<Admitted>{{wide, 180, 10},
                                                   {tall, 10, 180},
                                                   {site_.Address("/img/missing.jpg"), 190, 20},
                                                   {site_.Address("/img/tga"), 200, 1}}));
  EXPECT_EQ(LibraryNames(), AdmittedAddresses());
  EXPECT_EQ(site_.Targets(),
            (std::vector<std::string>{Page(1), Page(1), "/img/small.jpg", "/img/text.jpg",
                                      "/img/wide.jpg", "/img/tall.jpg", "/img/missing.jpg",
                                      "/img/targa", "/img/tga"}))
      << "relative, https and path-less addresses are not fetched";
  EXPECT_GE(host_.pending, static_cast<int>(references.size())) << "events run after each";

  // The library reads the Targa file by the same content type.
  library_.Analyse(20, false);
  // Index 3 is the fourth image admitted, /img/tga.
  EXPECT_FALSE(library_.IsPlaceholder(3));
}

TEST_F(WebSearchTest, EndsAsSoonAsTheLimitIsReached) {
  // Entry 0 stays empty so that page numbers can be used as indexes directly.
  std::vector<std::vector<std::string>> images(6);
  for (int page = 1; page <= 5; ++page) {
    for (int i = 0; i < 4; ++i) {
      images[page].push_back(site_.Image(std::to_string(page) + "-" + std::to_string(i), 200, 200));
    }
  }
  // A count of 100 means 100 / 24 + 1 = 5 pages, the number filled above. A request past page 5
  // would make at() throw.
  site_.SetPages([images](int page) {
    return Reply{200, ResultPage("100", images.at(page)), "text/html", {}, {}};
  });

  // Four images from page 1 and two from page 2 make the six.
  host_.limit = 6;
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  EXPECT_EQ(site_.Targets(), (std::vector<std::string>{
                                 Page(1), Page(1), "/img/1-0.jpg", "/img/1-1.jpg", "/img/1-2.jpg",
                                 "/img/1-3.jpg", Page(2), "/img/2-0.jpg", "/img/2-1.jpg"}))
      << "the rest of page 2 and page 3 are never asked for";
  EXPECT_EQ(library_.Count(), 6);

  // The limit is read afresh at every test: lowered during the search, it ends it at once.
  site_.ClearRequests();
  host_ = SearchRecorder();
  // The first image admitted lowers the limit to 1, which is then already reached, so nothing more
  // is fetched.
  host_.on_admit = [this] { host_.limit = 1; };
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  EXPECT_EQ(site_.Targets(), (std::vector<std::string>{Page(1), Page(1), "/img/1-0.jpg"}));
  EXPECT_EQ(library_.Count(), 1);
}

TEST_F(WebSearchTest, AFailedPageEndsTheSearchWithItsStatusLine) {
  struct Case {
    Reply second_page;
    const char* message;
  };
  // The redirect points at page 3, which the site does serve, so following it would show up as one
  // more request.
  const std::vector<Case> cases = {
      {{302, "", "text/html", {{"Location", "/search/?page=3"}}, {}}, "HTTP/1.1 302 Found"},
      {{500, "oops", "text/plain", {}, {}}, "HTTP/1.1 500 Internal Server Error"},
      {{404, "", "text/plain", {}, {}}, "HTTP/1.1 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    site_.ClearRequests();
    host_ = SearchRecorder();
    const std::string a = site_.Image("a", 200, 200);
    // A count of 48 makes three pages, so page 2 is read in the middle of the search, after one
    // image has been gathered.
    site_.SetPage(1, {200, ResultPage("48", {a}), "text/html", {}, {}});
    site_.SetPage(2, c.second_page);
    site_.SetPage(3, {200, ResultPage("48", {}), "text/html", {}, {}});
    // The error's whole text is the status line, without the address.
    EXPECT_EQ(SearchError(), c.message);
    EXPECT_EQ(site_.Targets(), (std::vector<std::string>{Page(1), Page(1), "/img/a.jpg", Page(2)}))
        << "a redirect is not followed";
    EXPECT_EQ(LibraryNames(), std::vector<std::string>{a}) << "what was gathered stays";
  }

  const std::string refused = "http://127.0.0.1:1";
  try {
    // Called directly because Search goes to the test's own site. The reason after the address
    // comes from the system, so only the start of the message is compared.
    RunWebSearch(refused, "x", http_, library_, host_);
    ADD_FAILURE() << "a site that cannot be reached";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot read " + refused + "/search/"), std::string::npos)
        << e.what();
  }
}

TEST_F(WebSearchTest, RequestsAreBoundedInTimeAndSize) {
  const std::string slow = "/img/slow.jpg";
  Reply slow_image = JpegReply(200, 200);
  // Longer than the 1500 ms an image may take.
  slow_image.delay = std::chrono::milliseconds(2000);
  site_.SetFile(slow, slow_image);
  Reply huge = JpegReply(200, 200);
  // The picture in front of the zeros would decode, so only the limit of 256 KiB keeps this image
  // out.
  huge.body += std::string(300 << 10, '\0');  // past the end of the picture, past the limit
  site_.SetFile("/img/huge.jpg", huge);
  const std::string fine = site_.Image("fine", 200, 200);
  // The count of 2 also sets the limit to 2; with one image admitted out of three the search still
  // ends normally after its only page.
  site_.SetPage(1, {200,
                    ResultPage("2", {site_.Address(slow), site_.Address("/img/huge.jpg"), fine}),
                    "text/html",
                    {},
                    {}});
  // Images past a limit add nothing, and the search goes on; events run while a request waits.
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  EXPECT_EQ(AdmittedAddresses(), std::vector<std::string>{fine});
  EXPECT_GT(host_.pending, 20) << "the slow image alone waits 1.5 s in steps of a few ms";

  // A page past a limit ends the search with a message that says so.
  site_.SetPage(1, {200, ResultPage("2", {}) + std::string(70 << 10, ' '), "text/html", {}, {}});
  // The page is 70 KiB of spaces and more, and the message gives the limit, 65536, not the size
  // received.
  EXPECT_EQ(SearchError(), "cannot read " + site_.Address(Page(1)) + ": the page is larger than " +
                               std::to_string(64 << 10) + " bytes");
  site_.SetPage(1, {200, ResultPage("2", {}), "text/html", {}, std::chrono::milliseconds(2000)});
  const std::string late = SearchError();
  EXPECT_NE(late.find("cannot read " + site_.Address(Page(1)) + ": "), std::string::npos) << late;
  // Just these words are looked for, since the rest of the message may differ.
  EXPECT_NE(late.find("timed out"), std::string::npos) << late;
}

TEST_F(WebSearchTest, StopsAfterTheRequestUnderWay) {
  const std::string a = site_.Image("a", 200, 200);
  const std::string b = site_.Image("b", 200, 200);
  Reply slow = JpegReply(200, 200);
  // Long enough for events to run while the request waits, yet well below the 1500 ms limit, so
  // the image arrives and does not time out.
  slow.delay = std::chrono::milliseconds(300);
  site_.SetFile("/img/slow.jpg", slow);
  site_.SetPages([&](int) {
    return Reply{
        200, ResultPage("100", {a, site_.Address("/img/slow.jpg"), b}), "text/html", {}, {}};
  });
  // Asked to stop while the second image is on its way: it arrives, and is dropped.
  host_.on_pending = [this] {
    // Four requests mean that the two page reads, a.jpg and slow.jpg have reached the site, and
    // one admitted image means that a.jpg is finished. The stop therefore falls while slow.jpg is
    // on its way.
    if (host_.admitted.size() == 1 && site_.Targets().size() == 4) host_.stop = true;
  };
  // A stop is reported by its own return value, not by an exception, and the image admitted before
  // it stays in the library. The third image is not asked for.
  EXPECT_EQ(Search(), WebSearchEnd::kStopped);
  EXPECT_EQ(site_.Targets(),
            (std::vector<std::string>{Page(1), Page(1), "/img/a.jpg", "/img/slow.jpg"}));
  EXPECT_EQ(AdmittedAddresses(), std::vector<std::string>{a});
  EXPECT_EQ(LibraryNames(), std::vector<std::string>{a});
}

}  // namespace
}  // namespace tesserine
