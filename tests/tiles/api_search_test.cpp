// The search of Wikimedia Commons and Openverse against doubles of their APIs served by the test
// on 127.0.0.1: the requests as the services receive them, paging, what is left out, pacing,
// the faults that end a search and those that only pass an image over.
#include "tiles/api_search.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>

#include "image_library.h"
#include "imaging/error.h"
#include "tiles/web_client.h"

namespace tesserine {
namespace {

using std::chrono::milliseconds;
using testing_library::Clock;
using testing_library::CommonsAnswer;
using testing_library::CommonsFile;
using testing_library::CommonsPage;
using testing_library::Hit;
using testing_library::ImageLibrary;
using testing_library::Json;
using testing_library::JsonReply;
using testing_site::Reply;

// Stands in for the host of a search and keeps what the search tells it, so that a test can
// compare it afterwards. StopRequested stays false: a stop in these tests comes through the
// CancelToken alone.
class Recorder : public WebSearchHost {
 public:
  int Limit() override { return limit; }
  // The new limit is recorded and also applied, so the next call of Limit() already returns it.
  void SetLimit(int value) override {
    set_limits.push_back(value);
    limit = value;
  }
  // The address is stored before the hook runs, so a hook that counts `admitted` includes the
  // image being admitted. The stop at the third image relies on this order.
  void Admit(const Image&, const std::string& address) override {
    admitted.push_back(address);
    if (on_admit) on_admit();
  }
  void ProcessPendingEvents() override {
    if (on_pending) on_pending();
  }
  bool StopRequested() override { return false; }

  int limit = 50;
  std::vector<int> set_limits;
  std::vector<std::string> admitted;
  // Both hooks are empty at first and are tested before the call, as calling an empty
  // std::function throws. A test may assign nullptr to switch one off between two searches.
  std::function<void()> on_admit;
  std::function<void()> on_pending;
};

// The size bounds are low enough for a test to pass them cheaply: 64 KiB for an answer, exceeded
// by one of 100 KiB, and 256 KiB for an image, exceeded by one of 300 KiB. Raising them above
// those sizes would void these cases.
HttpLimits TestLimits() {
  HttpLimits limits;
  limits.connect = milliseconds(2000);
  limits.page = milliseconds(3000);
  limits.image = milliseconds(3000);
  limits.page_bytes = 64 << 10;
  limits.image_bytes = 256 << 10;
  return limits;
}

// The cast drops the fraction of a millisecond: a gap of 149.9 ms gives 149 and fails a check for
// at least 150. The result is negative if b is before a.
milliseconds Between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<milliseconds>(b - a);
}

std::string Gzip(const std::string& text) {
  z_stream stream{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper, as the Content-Encoding of the reply promises.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // compressBound counts on the smaller zlib wrapper. The 32 extra bytes leave room for the gzip
  // one, so that a single deflate call with Z_FINISH can write the whole stream.
  std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // The buffer was sized for the worst case; without the cut, the body would end in zero bytes
  // that don't belong to the stream.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A space, a letter outside ASCII and the three characters that have a meaning in a query string.
// Sent unescaped, "&" would end the parameter and "+" would be read as a space, so the comparison
// with the received value would fail.
const std::string kQuery = "chat noir é&=+";

// "Tesserine/<version> (<contact>) libcurl/<version>", not a browser's.
bool DescribesTheProgram(const std::string& agent) {
  // "Tesserine/" has ten characters, so an opening bracket found past index 10 leaves at least one
  // for the version.
  const std::size_t open = agent.find(" (");
  const std::size_t close = agent.rfind(") libcurl/");
  // The first space must be the one before the bracket, so the version holds none. The contact
  // needs at least one character, and so does the version after ") libcurl/", itself ten
  // characters long. The last search for a space begins behind the one that follows the closing
  // bracket, so nothing may come after the libcurl version.
  return agent.starts_with("Tesserine/") && open != std::string::npos && open > 10 &&
         agent.find(' ') == open && close != std::string::npos && close > open + 2 &&
         agent.size() > close + 10 && agent.find(' ', close + 2) == std::string::npos &&
         agent.find("Mozilla") == std::string::npos;
}

// GoogleTest builds a new fixture for each test, so the site, library, host and token start fresh.
// Within one test they are shared by successive searches, and whatever an earlier search left has
// to be reset by hand.
class ApiSearchTest : public ::testing::Test {
 protected:
  // Both intervals are zero, so a test that doesn't measure pacing isn't slowed by it; those that
  // do set their own. The waits matter too: a refusal without Retry-After is expected to cost the
  // first backoff of 50 ms, and a requested wait above 5 s is not waited for.
  ApiSearchSettings Settings(WebProvider provider) {
    ApiSearchSettings settings;
    settings.provider = provider;
    settings.api = provider == WebProvider::kCommons ? site_.CommonsApi() : site_.Base();
    settings.user_agent = WebUserAgent();
    settings.limits = TestLimits();
    settings.pacing.api_interval = milliseconds(0);
    settings.pacing.download_interval = milliseconds(0);
    settings.pacing.first_backoff = milliseconds(50);
    settings.pacing.max_wait = milliseconds(5000);
    settings.pacing.max_retries = 3;
    return settings;
  }
  // Each call passes the same library and credits, so a second search also shows whether the
  // contents of the one before are replaced or kept.
  WebSearchEnd Search(const ApiSearchSettings& settings, const std::string& query = kQuery) {
    return RunApiSearch(settings, query, tiles_, credits_, host_, cancel_);
  }
  WebSearchEnd Search(WebProvider provider = WebProvider::kCommons) {
    return Search(Settings(provider));
  }
  // The error a search ends with.
  Error SearchError(const ApiSearchSettings& settings) {
    // An Error is copied out for the caller to inspect. If none is thrown, the failure is recorded
    // and a dummy is returned, as a function with a return value can't use the ASSERT macros.
    // Other exceptions pass through to GoogleTest.
    try {
      Search(settings);
    } catch (const Error& e) {
      return e;
    }
    ADD_FAILURE() << "the search ended without an error";
    return Error("none");
  }
  // Commons answering `first` to the first request and `then` to every later one.
  void CommonsAnswers(Reply first, Reply then) {
    // The route keeps its own copy of the lambda, whose captures are constant, so the counter sits
    // behind a shared pointer. It lives on after this method returns, and each call makes a new
    // one: setting the answers again starts over with `first`.
    auto calls = std::make_shared<std::atomic<int>>(0);
    site_.Route(testing_library::kCommonsPath,
                [=](const httplib::Request&) { return (*calls)++ == 0 ? first : then; });
  }
  // One good file, its thumbnail served.
  Reply OneFile(const std::string& name = "Seul.jpg") {
    // The thumbnail is registered with the site at the same time, so that the address in the
    // answer leads to a real picture of 330 by 248.
    CommonsFile file{1, name, site_.Jpeg("/thumb/" + name, 330, 248)};
    return JsonReply(CommonsAnswer({CommonsPage(file)}));
  }
  // After a search the library names its items by image address, which lets a test compare this
  // list with the addresses admitted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < tiles_.Count(); ++i) names.push_back(tiles_.Name(i));
    return names;
  }

  ImageLibrary site_;
  TileLibrary tiles_;
  std::vector<TileCredit> credits_;
  Recorder host_;
  // Once cancelled the token stays so until Reset, also for the next search of the same test.
  CancelToken cancel_;
};

TEST_F(ApiSearchTest, CommonsIsAskedAsItWantsAndItsRankingKept) {
  const auto thumb = [this](const std::string& name) {
    return site_.Jpeg("/thumb/" + name + "-330px.jpg", 330, 248);
  };
  // This file covers an empty licence address, which doesn't exclude an image, and an author
  // wrapped in markup.
  CommonsFile public_domain{1, "Domaine public.jpg", thumb("pd")};
  public_domain.licence = "Public domain";
  public_domain.licence_url = "";
  public_domain.artist = "<span class=\"x\">Inconnu</span>";
  CommonsFile html_author{2, "Auteur.jpg", thumb("author")};
  html_author.artist =
      "<a href=\"//commons.wikimedia.org/wiki/User:Rama\" title=\"User:Rama\">Rama</a> &amp; "
      "Mus&eacute;e&nbsp;Bolo";
  CommonsFile by_sa{3, "Chat noir.jpg", thumb("chat")};
  // Files 4 to 8 are to be dropped on the strength of the answer alone: not a bitmap, no image
  // information, a thumbnail announced as too small, no licence, and a licence that forbids
  // commercial use. Their thumbnails are served all the same, where they have one, so a needless
  // fetch would show in the site's records.
  CommonsFile video{4, "Film.webm", thumb("film")};
  video.mime = "video/webm";
  Json no_info = {{"ns", 6}, {"title", "File:Perdu.jpg"}, {"index", 5}};
  CommonsFile small{6, "Petit.jpg", thumb("petit")};
  small.thumb_width = 150;
  small.thumb_height = 100;
  CommonsFile unlicensed{7, "Sans licence.jpg", thumb("sans")};
  unlicensed.licence = "";
  CommonsFile non_commercial{8, "NC.jpg", thumb("nc")};
  non_commercial.licence = "CC BY-NC 4.0";
  // Files 9 to 11 look fine in the answer and are found out only by the download: a page of HTML
  // sent with status 200, an address where no file was set, and a picture of 100 by 100 pixels.
  CommonsFile html_thumb{9, "Page.jpg", site_.Address("/thumb/page.jpg")};
  site_.SetFile("/thumb/page.jpg", {200, "<html>not found</html>", "text/html", {}, {}});
  CommonsFile missing_thumb{10, "Absent.jpg", site_.Address("/thumb/absent.jpg")};
  CommonsFile tiny_thumb{11, "Minuscule.jpg", site_.Jpeg("/thumb/tiny.jpg", 100, 100)};
  CommonsFile last{12, "Dernier.jpg", thumb("dernier")};

  // The first batch is out of its ranking's order, as the service may send it.
  const Json first = CommonsAnswer(
      {CommonsPage(by_sa), CommonsPage(video), CommonsPage(html_thumb), CommonsPage(public_domain),
       no_info, CommonsPage(small), CommonsPage(missing_thumb), CommonsPage(unlicensed),
       CommonsPage(html_author), CommonsPage(non_commercial), CommonsPage(tiny_thumb)},
      11);
  // No offset is given here, so this batch carries no continuation and the paging ends with it.
  const Json second = CommonsAnswer({CommonsPage(last)});
  // The batch is chosen by the parameter and not by counting requests: a client that forgot to
  // send the offset back would get the first batch again and never see the last file.
  site_.Route(testing_library::kCommonsPath, [&](const httplib::Request& request) {
    return JsonReply(request.has_param("gsroffset") ? second : first);
  });
  // Three bytes that are no picture stand for an earlier library. They must be gone once the
  // search succeeds.
  tiles_.AddBytes({1, 2, 3}, "from before.jpg");

  EXPECT_EQ(Search(), WebSearchEnd::kDone);

  const std::vector<Hit> api = site_.ApiHits();
  ASSERT_EQ(api.size(), 2u);
  for (const Hit& hit : api) {
    EXPECT_EQ(hit.Param("action"), "query");
    EXPECT_EQ(hit.Param("format"), "json");
    EXPECT_EQ(hit.Param("formatversion"), "2");
    EXPECT_EQ(hit.Param("generator"), "search");
    EXPECT_EQ(hit.Param("gsrnamespace"), "6");
    EXPECT_EQ(hit.Param("gsrsearch"), "filetype:bitmap " + kQuery);
    EXPECT_EQ(hit.Param("gsrlimit"), "50");
    EXPECT_EQ(hit.Param("prop"), "imageinfo");
    EXPECT_EQ(hit.Param("iiurlwidth"), "330");
    // With a bar at both ends, each field can be looked for as a whole word, the first and last
    // included: "url|size" becomes "|url|size|". Their order in the request stays free.
    std::string iiprop = "|" + hit.Param("iiprop") + "|";
    for (const char* field : {"|url|", "|size|", "|mime|", "|extmetadata|"}) {
      EXPECT_NE(iiprop.find(field), std::string::npos) << field;
    }
    EXPECT_TRUE(DescribesTheProgram(hit.user_agent)) << hit.user_agent;
    EXPECT_NE(hit.accept_encoding.find("gzip"), std::string::npos);
  }
  EXPECT_EQ(api[0].params.count("gsroffset"), 0u);
  EXPECT_EQ(api[1].Param("gsroffset"), "11");
  // MediaWiki expects every member of its "continue" object back, not just the offset.
  EXPECT_EQ(api[1].Param("continue"), "gsroffset||");

  // Files left out by their answer are never fetched; those fetched and refused are passed over.
  std::vector<std::string> fetched = site_.FilePaths();
  // Downloads overlap, so the order in which their requests arrive isn't fixed. Sorting leaves
  // only the set of paths to compare.
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"/thumb/absent.jpg", "/thumb/author-330px.jpg",
                                               "/thumb/chat-330px.jpg", "/thumb/dernier-330px.jpg",
                                               "/thumb/page.jpg", "/thumb/pd-330px.jpg",
                                               "/thumb/tiny.jpg"}));
  // The answer lists file 3 first, then 1, then 2, yet the admission has to follow the index of
  // each page: 1, 2, 3, and then 12 from the second batch.
  const std::vector<std::string> admitted = {public_domain.thumb, html_author.thumb, by_sa.thumb,
                                             last.thumb};
  EXPECT_EQ(host_.admitted, admitted);
  EXPECT_EQ(Names(), admitted) << "the library holds this search's images only";
  ASSERT_EQ(credits_.size(), 4u);
  // The title loses its "File:" prefix and its extension, while the source page keeps the full
  // name. Credits stand in the order of the library's items.
  EXPECT_EQ(credits_[0], (TileCredit{"Domaine public", "Inconnu", "Public domain", "",
                                     "https://commons.wikimedia.org/wiki/File:Domaine public.jpg",
                                     "Wikimedia Commons"}));
  EXPECT_EQ(credits_[1].author, "Rama & Musée Bolo");
  EXPECT_EQ(credits_[2], (TileCredit{"Chat noir", "Jean Dupont", "CC BY-SA 4.0",
                                     "https://creativecommons.org/licenses/by-sa/4.0",
                                     "https://commons.wikimedia.org/wiki/File:Chat noir.jpg",
                                     "Wikimedia Commons"}));
  // Names and credits say nothing about the bytes kept, so the tiles are analysed as well and none
  // may come out as a placeholder.
  tiles_.Analyse(20, false);
  for (int i = 0; i < tiles_.Count(); ++i) EXPECT_FALSE(tiles_.IsPlaceholder(i)) << i;
}

// Openverse's double refuses what the service refuses: pages of more than 20 (401) and pages
// past the count (400).
TEST_F(ApiSearchTest, OpenverseIsReadPageByPageWithinItsRules) {
  // 45 results at 20 a page make two full pages and a last one of five.
  const int page_count = 3;
  const int result_count = 45;
  // Each call also registers the thumbnail of its result. The prefix has 24 characters and the
  // padded number 12, so the 36 and the closing zero fit into the 40 bytes.
  const auto result = [this](int n) {
    char id[40];
    std::snprintf(id, sizeof id, "4bc43a04-ef46-4544-a0c1-%012d", n);
    const std::string thumb = "/v1/images/" + std::string(id) + "/thumb/";
    site_.SetFile(thumb, testing_site::JpegReply(300, 200));
    return Json{{"id", id},
                {"title", "Photo " + std::to_string(n)},
                {"creator", "Auteur " + std::to_string(n)},
                {"license", "by"},
                {"license_version", "2.0"},
                {"license_url", "https://creativecommons.org/licenses/by/2.0/"},
                {"foreign_landing_url", "https://www.flickr.com/photos/" + std::to_string(n)},
                {"source", "flickr"},
                {"width", 1024},
                {"height", 768},
                {"thumbnail", site_.Address(thumb)}};
  };
  std::vector<Json> results;
  for (int n = 0; n < result_count; ++n) results.push_back(result(n));
  // Results 1 to 3 are changed one by one. A null creator or width must not drop an image, a
  // thumbnail that turns out to be JSON is passed over after its download, and a non-commercial
  // licence is left out even though the request already filters by licence.
  results[1]["creator"] = nullptr;
  results[1]["width"] = nullptr;
  results[2]["thumbnail"] = site_.Address("/not-an-image");
  site_.SetFile("/not-an-image", {200, "{\"detail\": \"gone\"}", "application/json", {}, {}});
  results[3]["license"] = "by-nc";
  site_.Route(testing_library::kOpenversePath, [&](const httplib::Request& request) {
    // atoi gives 0 for a missing parameter, so a request without a page number is refused like one
    // below the first page.
    const int page = std::atoi(request.get_param_value("page").c_str());
    const int size = std::atoi(request.get_param_value("page_size").c_str());
    if (size > 20) {
      return JsonReply({{"detail", "page_size may not exceed 20 for anonymous requests"}}, 401);
    }
    if (page < 1 || page > page_count) {
      return JsonReply({{"error", "InputError"}, {"detail", "Invalid page"}}, 400);
    }
    Json list = Json::array();
    // For page 3 this runs from 40 up to min(60, 45), which leaves results 40 to 44.
    for (int n = (page - 1) * 20; n < std::min(page * 20, result_count); ++n) {
      list.push_back(results[static_cast<std::size_t>(n)]);
    }
    return JsonReply({{"result_count", result_count},
                      {"page_count", page_count},
                      {"page_size", 20},
                      {"page", page},
                      {"results", list},
                      {"warnings", Json::array()}},
                     200,
                     {{"X-RateLimit-Limit-anon_burst", "20/min"},
                      {"X-RateLimit-Available-anon_burst", "19"},
                      {"X-RateLimit-Limit-anon_sustained", "200/day"},
                      {"X-RateLimit-Available-anon_sustained", "199"}});
  });
  ApiSearchSettings settings = Settings(WebProvider::kOpenverse);
  settings.pacing.api_interval = milliseconds(150);
  settings.pacing.download_interval = milliseconds(5);

  EXPECT_EQ(Search(settings), WebSearchEnd::kDone);

  const std::vector<Hit> api = site_.ApiHits();
  ASSERT_EQ(api.size(), 3u) << "no page past the count is asked for";
  for (std::size_t i = 0; i < api.size(); ++i) {
    EXPECT_EQ(api[i].Param("q"), kQuery);
    EXPECT_EQ(api[i].Param("page"), std::to_string(i + 1));
    EXPECT_EQ(api[i].Param("page_size"), "20");
    EXPECT_EQ(api[i].Param("license"), "by,by-sa,cc0,pdm");
    EXPECT_EQ(api[i].Param("mature"), "false");
    // The interval is measured from start to start, so the time a reply takes counts towards it.
    // The first request has none before it to compare with.
    if (i > 0) {
      EXPECT_GE(Between(api[i - 1].start, api[i].start), milliseconds(150));
    }
  }
  // The host starts with 50, more than the 45 results there are. The vector must hold exactly one
  // value, so the limit is set once and not again for each page.
  EXPECT_EQ(host_.set_limits, std::vector<int>{45}) << "the limit comes down to the results";
  EXPECT_EQ(tiles_.Count(), 43) << "the non-image and the non-commercial one are left out";
  ASSERT_EQ(credits_.size(), 43u);
  EXPECT_EQ(credits_[0], (TileCredit{"Photo 0", "Auteur 0", "CC BY 2.0",
                                     "https://creativecommons.org/licenses/by/2.0/",
                                     "https://www.flickr.com/photos/0", "Openverse (flickr)"}));
  EXPECT_EQ(credits_[1].author, "") << "a null creator is no author";
  // Results 2 and 3 were left out, so the third credit belongs to number 4.
  EXPECT_EQ(credits_[2].title, "Photo 4");

  // Should the service refuse anyway, the search ends with what it said.
  site_.Route(testing_library::kOpenversePath, [](const httplib::Request&) {
    return JsonReply({{"detail", "page_size may not exceed 20 for anonymous requests"}}, 401);
  });
  // The route now refuses every request while the settings stay the same, so the failure comes at
  // the first page of a new search.
  const Error refused = SearchError(settings);
  EXPECT_EQ(refused.kind(), ErrorKind::kSiteRefused);
  EXPECT_EQ(refused.args().at(1), "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(tiles_.Count(), 43) << "the library of the last search stays";
}

TEST_F(ApiSearchTest, AnswersThatEndTheSearchLeaveTheLibraryAsItWas) {
  struct Case {
    const char* what;
    Reply reply;
    ErrorKind kind;
  };
  // The body built from this is valid JSON of over 100 KiB, so only the bound of 64 KiB can be the
  // reason to refuse it.
  const std::string big(100 << 10, ' ');
  // Each reply comes as the second answer of its search. A refusing HTTP status gives
  // kSiteRefused, while a reply that can't be used, whether malformed, oversized, redirected
  // elsewhere or an error reported with status 200, gives kUnexpectedReply.
  const std::vector<Case> cases = {
      {"garbage",
       {200, "{\"query\": [1, 2", "application/json", {}, {}},
       ErrorKind::kUnexpectedReply},
      {"an HTML page",
       {200, "<html>Bienvenue</html>", "text/html", {}, {}},
       ErrorKind::kUnexpectedReply},
      {"pages of the wrong type", JsonReply({{"query", {{"pages", "many"}}}}),
       ErrorKind::kUnexpectedReply},
      {"query of the wrong type", JsonReply({{"query", 5}}), ErrorKind::kUnexpectedReply},
      {"continue of the wrong type", JsonReply({{"continue", "more"}}),
       ErrorKind::kUnexpectedReply},
      {"an error of the service",
       JsonReply({{"error", {{"code", "badvalue"}, {"info", "Unrecognized value"}}}}, 200,
                 {{"MediaWiki-API-Error", "badvalue"}}),
       ErrorKind::kUnexpectedReply},
      {"a blocked client",
       {403, "<html>Forbidden</html>", "text/html", {}, {}},
       ErrorKind::kSiteRefused},
      {"a server error", {500, "", "text/plain", {}, {}}, ErrorKind::kSiteRefused},
      {"a redirect to another host",
       {302, "", "text/plain", {{"Location", "https://elsewhere.example/w/api.php"}}, {}},
       ErrorKind::kUnexpectedReply},
      {"an answer past the size limit",
       {200, "{\"x\": \"" + big + "\"}", "application/json", {}, {}},
       ErrorKind::kUnexpectedReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clear forgets the requests seen so far, not the routes and files, which is why a later
    // search can go on using those set before.
    site_.Clear();
    tiles_.Clear();
    // One item and one credit mark the state before the search. Both must survive it, though the
    // first answer had already brought a good image.
    tiles_.AddBytes({1, 2, 3}, "from before.jpg");
    credits_ = {TileCredit{"Avant", "", "CC0", "", "", "Openverse"}};
    // The first answer is good: what it brought is dropped with the rest.
    CommonsAnswers(JsonReply(CommonsAnswer(
                       {CommonsPage({1, "A.jpg", site_.Jpeg("/thumb/a.jpg", 330, 248)})}, 1)),
                   c.reply);
    // The first answer carries offset 1, which makes the search come back for the next batch and
    // meet the bad reply.
    const Error error = SearchError(Settings(WebProvider::kCommons));
    EXPECT_EQ(error.kind(), c.kind) << error.what();
    EXPECT_FALSE(error.args().empty());
    EXPECT_EQ(Names(), std::vector<std::string>{"from before.jpg"});
    EXPECT_EQ(credits_.size(), 1u);
  }
  site_.Clear();
  CommonsAnswers({403, "", "text/html", {}, {}}, {});
  const Error refused = SearchError(Settings(WebProvider::kCommons));
  ASSERT_EQ(refused.args().size(), 2u);
  EXPECT_EQ(refused.args()[1], "HTTP/1.1 403 Forbidden");
}

TEST_F(ApiSearchTest, TheEndOfTheResultsIsFoundWhateverTheServiceSends) {
  // An empty search: Commons sends no "query" at all.
  CommonsAnswers(JsonReply({{"batchcomplete", true}}), {});
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  EXPECT_EQ(site_.ApiHits().size(), 1u);
  EXPECT_TRUE(tiles_.Empty());

  // A continuation that comes back unchanged would page for ever.
  site_.Clear();
  // The first request carries no offset and the second sends 5. Getting 5 once more shows that
  // there is no progress, so the paging stops after two requests.
  site_.Route(testing_library::kCommonsPath,
              [](const httplib::Request&) { return JsonReply(CommonsAnswer({}, 5)); });
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  EXPECT_EQ(site_.ApiHits().size(), 2u);

  // A redirect on the same host is followed; gzip is understood.
  site_.Clear();
  // The answer is built outside the handler, since it also registers the thumbnail. The handler
  // then compresses it for each request.
  const std::string body =
      CommonsAnswer({CommonsPage({1, "Z.jpg", site_.Jpeg("/thumb/z.jpg", 330, 248)})}).dump();
  site_.Route("/moved", [&](const httplib::Request&) {
    return Reply{200, Gzip(body), "application/json", {{"Content-Encoding", "gzip"}}, {}};
  });
  CommonsAnswers({301, "", "text/plain", {{"Location", site_.Address("/moved")}}, {}}, {});
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  // The image can only get here if the redirect was followed and the body unpacked.
  EXPECT_EQ(Names(), std::vector<std::string>{site_.Address("/thumb/z.jpg")});
}

TEST_F(ApiSearchTest, RefusedRequestsAreAskedAgainAfterTheWait) {
  struct Case {
    const char* what;
    Reply refusal;
    milliseconds least_wait;
  };
  // The least wait is what Retry-After asks for or, without it, the first backoff of 50 ms from
  // Settings. The maxlag error arrives with status 200, so it must be recognised by its content
  // and retried, unlike other errors of the service, which end the search.
  const std::vector<Case> cases = {
      {"429 with Retry-After: 2",
       {429, "Too many requests", "text/plain", {{"Retry-After", "2"}}, {}},
       milliseconds(2000)},
      {"503 without Retry-After", {503, "", "text/plain", {}, {}}, milliseconds(50)},
      {"maxlag",
       JsonReply(
           {{"error", {{"code", "maxlag"}, {"info", "Waiting for db: 1 seconds lagged"}}}}, 200,
           {{"Retry-After", "1"}, {"X-Database-Lag", "1"}, {"MediaWiki-API-Error", "maxlag"}}),
       milliseconds(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site_.Clear();
    CommonsAnswers(c.refusal, OneFile());
    EXPECT_EQ(Search(), WebSearchEnd::kDone);
    const std::vector<Hit> api = site_.ApiHits();
    ASSERT_EQ(api.size(), 2u);
    // The wait counts from the end of the refusal to the start of the next request. The upper
    // bound allows one more second: the 503 case must be asked again within 50 to 1050 ms.
    EXPECT_GE(Between(api[0].end, api[1].start), c.least_wait);
    EXPECT_LT(Between(api[0].end, api[1].start), c.least_wait + milliseconds(1000));
    EXPECT_EQ(tiles_.Count(), 1);
  }

  // An image refused for the moment is fetched again.
  site_.Clear();
  site_.SetFile("/thumb/busy.jpg", {429, "", "text/plain", {{"Retry-After", "1"}}, {}});
  CommonsAnswers(
      JsonReply(CommonsAnswer({CommonsPage({1, "Busy.jpg", site_.Address("/thumb/busy.jpg")})})),
      {});
  // The search lets the host process events while it waits, and this hook uses that moment. With
  // one fetch on record the refusal has been sent, so the picture takes its place for the second
  // try. After that fetch the count is 2 and the hook does nothing.
  host_.on_pending = [&] {
    // Once refused, the image is there.
    if (site_.FilePaths().size() == 1)
      site_.SetFile("/thumb/busy.jpg", testing_site::JpegReply(330, 248));
  };
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  EXPECT_EQ(site_.FilePaths().size(), 2u);
  EXPECT_EQ(tiles_.Count(), 1);
}

TEST_F(ApiSearchTest, AServiceThatKeepsRefusingEndsTheSearchWithItsWait) {
  const Reply refusal{429, "", "text/plain", {{"Retry-After", "1"}}, {}};
  CommonsAnswers(refusal, refusal);
  ApiSearchSettings settings = Settings(WebProvider::kCommons);
  // The count excludes the first request, so two retries make three requests in all.
  settings.pacing.max_retries = 2;
  Error error = SearchError(settings);
  EXPECT_EQ(error.kind(), ErrorKind::kRateLimited);
  ASSERT_EQ(error.args().size(), 2u);
  EXPECT_TRUE(error.args()[0].starts_with(settings.api + "?")) << error.args()[0];
  EXPECT_EQ(error.args()[1], "1") << "the wait the service asked for";
  EXPECT_EQ(site_.ApiHits().size(), 3u) << "the first request and two more";

  // A wait past the bound is not waited for.
  site_.Clear();
  const Reply long_wait{503, "", "text/plain", {{"Retry-After", "600"}}, {}};
  CommonsAnswers(long_wait, long_wait);
  // 600 s is far above the 5 s of max_wait, so the search gives up at once with the requested wait
  // in its error, and the two retries stay unused.
  error = SearchError(settings);
  EXPECT_EQ(error.kind(), ErrorKind::kRateLimited);
  EXPECT_EQ(error.args().at(1), "600");
  EXPECT_EQ(site_.ApiHits().size(), 1u);
}

TEST_F(ApiSearchTest, NoNetworkAndAddressesOutsideTheRule) {
  ApiSearchSettings settings = Settings(WebProvider::kCommons);
  settings.api = "http://127.0.0.1:9/w/api.php";  // nothing listens there
  EXPECT_EQ(SearchError(settings).kind(), ErrorKind::kNoNetwork);
  // Plain http:// goes nowhere but to this machine: refused before any connection.
  settings.api = "http://192.0.2.1/w/api.php";
  // An attempt to connect could last for the whole connect timeout of 2000 ms. Ending within 500
  // ms shows that the address itself was refused.
  const Clock::time_point start = Clock::now();
  EXPECT_NE(std::string(SearchError(settings).what()).find("https://"), std::string::npos);
  EXPECT_LT(Between(start, Clock::now()), milliseconds(500));

  // Image addresses that are not fetched, or not kept, are passed over.
  site_.SetFile("/thumb/moved.jpg",
                {302, "", "text/plain", {{"Location", "https://elsewhere.example/x.jpg"}}, {}});
  // At 300 KiB this is past the image bound of 256 KiB. For an image that only means passing it
  // over, while an API answer past its bound ends the search.
  site_.SetFile("/thumb/huge.jpg", {200, std::string(300 << 10, 'x'), "image/jpeg", {}, {}});
  std::vector<Json> pages;
  int index = 0;
  for (const std::string& address :
       {std::string("ftp://127.0.0.1/x.jpg"), std::string("http://192.0.2.1/x.jpg"),
        std::string("file:///etc/passwd"), std::string("javascript:alert(1)"),
        site_.Address("/thumb/moved.jpg"), site_.Address("/thumb/huge.jpg"),
        site_.Jpeg("/thumb/good.jpg", 330, 248)}) {
    // Ranks start at 1, and the good image comes last with 7, so it is admitted only if the six
    // before it didn't end the search.
    ++index;
    pages.push_back(CommonsPage({index, "F" + std::to_string(index) + ".jpg", address}));
  }
  CommonsAnswers(JsonReply(CommonsAnswer(pages)), {});
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  EXPECT_EQ(host_.admitted, std::vector<std::string>{site_.Address("/thumb/good.jpg")});
  std::vector<std::string> fetched = site_.FilePaths();
  std::sort(fetched.begin(), fetched.end());
  // The moved and the huge image were requested and then rejected by their reply.
  EXPECT_EQ(fetched,
            (std::vector<std::string>{"/thumb/good.jpg", "/thumb/huge.jpg", "/thumb/moved.jpg"}));
}

TEST_F(ApiSearchTest, PacingAndDownloadsAsTheDoubleSeesThem) {
  // 60 files in two batches, every reply 50 ms late.
  std::vector<Json> pages;
  for (int i = 0; i < 60; ++i) {
    pages.push_back(CommonsPage({i + 1, std::to_string(i) + ".jpg",
                                 site_.Jpeg("/thumb/" + std::to_string(i) + ".jpg", 330, 248)}));
  }
  // The first batch holds files 0 to 49 with a continuation at 50, the second the remaining ten
  // without one.
  site_.Route(testing_library::kCommonsPath, [&](const httplib::Request& request) {
    const bool second = request.has_param("gsroffset");
    const auto from = pages.begin() + (second ? 50 : 0);
    return JsonReply(
        CommonsAnswer(std::vector<Json>(from, second ? pages.end() : from + 50), second ? 0 : 50));
  });
  // The delay keeps each request open long enough to overlap with the next. With instant replies
  // the two downloads might never be seen together, and the check for exactly two would become a
  // matter of luck.
  site_.SetDelay(milliseconds(50));
  ApiSearchSettings settings = Settings(WebProvider::kCommons);
  settings.pacing.api_interval = milliseconds(400);
  // The default of 50 would be reached with the first batch, and the second request, whose pacing
  // is measured here, would not be made.
  host_.limit = 100;

  EXPECT_EQ(Search(settings), WebSearchEnd::kDone);
  EXPECT_EQ(tiles_.Count(), 60);
  const std::vector<Hit> api = site_.ApiHits();
  ASSERT_EQ(api.size(), 2u);
  EXPECT_GE(Between(api[0].start, api[1].start), milliseconds(400));
  EXPECT_EQ(site_.MostApiAtOnce(), 1);
  EXPECT_EQ(site_.MostFilesAtOnce(), 2) << "two downloads at once, never more";
  // The admission keeps the ranking even though downloads end in any order.
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(host_.admitted[static_cast<std::size_t>(i)],
              site_.Address("/thumb/" + std::to_string(i) + ".jpg"));
  }
}

TEST_F(ApiSearchTest, TheLimitAndAStopEndTheSearchAtOnce) {
  std::vector<Json> pages;
  for (int i = 0; i < 50; ++i) {
    pages.push_back(CommonsPage({i + 1, std::to_string(i) + ".jpg",
                                 site_.Jpeg("/thumb/" + std::to_string(i) + ".jpg", 330, 248)}));
  }
  site_.Route(testing_library::kCommonsPath,
              [&](const httplib::Request&) { return JsonReply(CommonsAnswer(pages, 50)); });
  // The continuation never ends here, so only the limit can. Seven images fit into the first
  // batch, hence a single request to the API.
  host_.limit = 7;
  EXPECT_EQ(Search(), WebSearchEnd::kDone);
  EXPECT_EQ(tiles_.Count(), 7);
  EXPECT_EQ(site_.FilePaths().size(), 7u) << "nothing is fetched past the limit";
  EXPECT_EQ(site_.ApiHits().size(), 1u);

  // A stop keeps what was admitted until then.
  site_.Clear();
  host_.limit = 50;
  // The token is cancelled from within the third admission. That image is already recorded and
  // stays, so three tiles and three credits remain.
  host_.on_admit = [&] {
    if (host_.admitted.size() == 3) cancel_.Cancel();
  };
  // The search before left seven addresses. Without clearing them the count would go on from
  // there, never equal 3, and the hook would not cancel.
  host_.admitted.clear();
  EXPECT_EQ(Search(), WebSearchEnd::kStopped);
  EXPECT_EQ(tiles_.Count(), 3);
  EXPECT_EQ(credits_.size(), 3u);

  // A stop while the search waits for a service that asked for half a minute.
  site_.Clear();
  // A token left cancelled would stop the next search before it waits at all, and the test would
  // pass without having checked the wait.
  cancel_.Reset();
  host_.on_admit = nullptr;
  CommonsAnswers({429, "", "text/plain", {{"Retry-After", "30"}}, {}}, {});
  const Clock::time_point start = Clock::now();
  // This works only if the search keeps calling the host during its wait instead of sleeping
  // through the 30 s.
  host_.on_pending = [&] {
    if (Between(start, Clock::now()) > milliseconds(200)) cancel_.Cancel();
  };
  ApiSearchSettings settings = Settings(WebProvider::kCommons);
  // The requested 30 s must lie below the bound. With the usual 5 s the search would end with a
  // rate limit error instead of waiting.
  settings.pacing.max_wait = milliseconds(60000);
  EXPECT_EQ(Search(settings), WebSearchEnd::kStopped);
  // The cancel comes after about 200 ms, which leaves half a second for the search to notice it
  // and return.
  EXPECT_LT(Between(start, Clock::now()), milliseconds(700));
}

TEST(WebAddressTest, PlainHttpOnlyOnThisMachine) {
  struct Case {
    const char* address;
    bool allowed;
  };
  for (const Case& c : std::vector<Case>{
           {"https://commons.wikimedia.org/w/api.php", true},
           {"HTTPS://api.openverse.org", true},
           {"http://127.0.0.1:8080/w/api.php", true},
           {"http://127.1.2.3/x", true},
           {"http://localhost/x", true},
           {"http://[::1]:99/x", true},
           {"http://commons.wikimedia.org/w/api.php", false},
           {"http://127.0.0.1.example.org/x", false},
           {"http://user@127.0.0.1/x", false},
           {"https://user:pw@example.org/x", false},
           {"ftp://127.0.0.1/x", false},
           {"file:///etc/passwd", false},
           {"//example.org/x", false},
           {"", false},
       }) {
    EXPECT_EQ(IsAllowedWebAddress(c.address), c.allowed) << c.address;
  }
}

}  // namespace
}  // namespace tesserine
