// The image libraries' search against a Commons double on 127.0.0.1 that answers every request
// 50 ms late, as a distant service would:
//  1. 200 images with Commons' own pacing: how long they take against the floor that the pacing
//     and two downloads at once allow, the closest two API requests came, and the most downloads
//     the double saw at once;
//  2. a search of 1000 images stopped at several moments (one of them while the search waits for
//     a service that asked for 30 s): how long the stop takes to end the search.
//
//   build/release/bench/bench_web_search [--runs N]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "image_library.h"
#include "tiles/api_search.h"

namespace tesserine {
namespace {

using std::chrono::milliseconds;
using testing_library::Clock;
using testing_library::Json;

constexpr milliseconds kServiceDelay{50};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

class Counter : public WebSearchHost {
 public:
  explicit Counter(int limit) : limit_(limit) {}
  int Limit() override { return limit_; }
  void SetLimit(int limit) override { limit_ = limit; }
  void Admit(const Image&, const std::string&) override { ++admitted; }
  void ProcessPendingEvents() override {}
  bool StopRequested() override { return false; }
  int admitted = 0;

 private:
  int limit_;
};

// A Commons double holding `count` files, 50 an answer, with thumbnails of 330 x 248; `refuse`
// answers the n-th API request (from 1) with a 429 asking for 30 s.
void ServeCommons(testing_library::ImageLibrary& site, int count, int refuse = 0) {
  const auto thumb = testing_site::JpegReply(330, 248);
  std::vector<Json> pages;
  for (int i = 0; i < count; ++i) {
    const std::string target = "/thumb/" + std::to_string(i) + ".jpg";
    site.SetFile(target, thumb);
    pages.push_back(testing_library::CommonsPage(
        {i + 1, "F" + std::to_string(i) + ".jpg", site.Address(target)}));
  }
  auto calls = std::make_shared<std::atomic<int>>(0);
  site.Route(testing_library::kCommonsPath, [pages, count, refuse,
                                             calls](const httplib::Request& request) {
    if (++*calls == refuse) {
      return testing_site::Reply{429, "", "text/plain", {{"Retry-After", "30"}}, {}};
    }
    const int from = request.has_param("gsroffset")
                         ? std::atoi(request.get_param_value("gsroffset").c_str())
                         : 0;
    const int to = std::min(from + 50, count);
    return testing_library::JsonReply(testing_library::CommonsAnswer(
        std::vector<Json>(pages.begin() + from, pages.begin() + to), to < count ? to : 0));
  });
  site.SetDelay(kServiceDelay);
}

ApiSearchSettings CommonsSettings(const testing_library::ImageLibrary& site) {
  ApiSearchSettings settings = DefaultApiSearchSettings(WebProvider::kCommons);
  settings.api = site.CommonsApi();
  return settings;
}

void PacedSearch(int runs) {
  std::vector<double> totals;
  double closest_gap = 1e9;
  double closest_start_gap = 1e9;
  int most_downloads = 0;
  int most_api = 0;
  int images = 0;
  for (int run = 0; run < runs; ++run) {
    testing_library::ImageLibrary site;
    ServeCommons(site, 200);
    TileLibrary library;
    std::vector<TileCredit> credits;
    Counter host(200);
    const CancelToken cancel;
    const Clock::time_point start = Clock::now();
    RunApiSearch(CommonsSettings(site), "chat", library, credits, host, cancel);
    totals.push_back(Ms(Clock::now() - start));
    images = library.Count();
    const std::vector<testing_library::Hit> api = site.ApiHits();
    for (std::size_t i = 1; i < api.size(); ++i) {
      closest_gap = std::min(closest_gap, Ms(api[i].start - api[i - 1].end));
      closest_start_gap = std::min(closest_start_gap, Ms(api[i].start - api[i - 1].start));
    }
    most_downloads = std::max(most_downloads, site.MostFilesAtOnce());
    most_api = std::max(most_api, site.MostApiAtOnce());
  }
  const ProviderPacing pacing = DefaultPacing(WebProvider::kCommons);
  const double delay = static_cast<double>(kServiceDelay.count());
  // Four answers, each the pacing after the one before; 200 downloads two at a time.
  const double api_floor = 4 * delay + 3 * static_cast<double>(pacing.api_interval.count());
  const double download_floor = delay + 200 * delay / pacing.max_downloads;
  const Stats stats = Summarise(totals);
  std::printf("200 Commons images, every request %d ms, %d runs:\n",
              static_cast<int>(kServiceDelay.count()), runs);
  std::printf("  images admitted            %d\n", images);
  std::printf("  whole search               median %.0f ms, worst %.0f ms\n", stats.median,
              stats.worst);
  std::printf(
      "  floor of the pacing        %.0f ms (API alone %.0f ms, downloads two at once "
      "%.0f ms)\n",
      std::max(api_floor, download_floor), api_floor, download_floor);
  std::printf(
      "  closest API requests       %.0f ms from an answer to the next request "
      "(pacing %d ms), %.0f ms start to start\n",
      closest_gap, static_cast<int>(pacing.api_interval.count()), closest_start_gap);
  std::printf("  most at once               %d API request, %d downloads\n", most_api,
              most_downloads);
}

void StoppedSearch(int runs) {
  struct Moment {
    const char* what;
    milliseconds after;
    int refuse;  // the API request answered with a 30 s wait, 0 for none
  };
  const Moment moments[] = {{"while the first answer is on its way", milliseconds(20), 0},
                            {"amid downloads", milliseconds(700), 0},
                            {"amid downloads, later", milliseconds(2300), 0},
                            {"waiting out a 429 of 30 s", milliseconds(1500), 2}};
  std::printf("A search of 1000 Commons images stopped, %d runs each:\n", runs);
  for (const Moment& moment : moments) {
    std::vector<double> latencies;
    int admitted = 0;
    for (int run = 0; run < runs; ++run) {
      testing_library::ImageLibrary site;
      ServeCommons(site, 1000, moment.refuse);
      TileLibrary library;
      std::vector<TileCredit> credits;
      Counter host(1000);
      CancelToken cancel;
      std::atomic<long long> stopped_at{0};
      std::thread stopper([&] {
        std::this_thread::sleep_for(moment.after);
        stopped_at = Clock::now().time_since_epoch().count();
        cancel.Cancel();
      });
      ApiSearchSettings settings = CommonsSettings(site);
      RunApiSearch(settings, "chat", library, credits, host, cancel);
      const Clock::time_point ended = Clock::now();
      stopper.join();
      latencies.push_back(Ms(ended - Clock::time_point(Clock::duration(stopped_at.load()))));
      admitted = library.Count();
    }
    const Stats stats = Summarise(latencies);
    std::printf("  %-38s stop ends it in median %.1f ms, worst %.1f ms (%d images kept)\n",
                moment.what, stats.median, stats.worst, admitted);
  }
}

}  // namespace
}  // namespace tesserine

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
  }
  tesserine::PacedSearch(runs);
  tesserine::StoppedSearch(runs);
  return 0;
}
