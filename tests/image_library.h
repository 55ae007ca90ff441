/*
 * Runs a small HTTP server for tests of picture searches and builds the JSON that its Commons
 * answers carry. A test registers answers and files first, gives the resulting addresses to the
 * code it checks, and then reads the log of requests back. Serve can run for several requests at
 * once and shares the routes, files, log and counters with the test through one mutex, which it
 * releases while it answers and waits so that requests can overlap. CommonsPage turns a
 * CommonsFile into one page, CommonsAnswer gathers pages, and JsonReply makes the result something
 * a route can return.
 */
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "photo_site.h"

// An image library's API served on 127.0.0.1 by the test: Wikimedia Commons' api.php and
// Openverse's /v1/images/ answer what the test routes to them, thumbnails are files; every
// request is recorded with the moments it started and ended, and how many requests of its kind
// were under way at once.
namespace tesserine::testing_library {

using testing_site::Reply;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr char kCommonsPath[] = "/w/api.php";
constexpr char kOpenversePath[] = "/v1/images/";

// `end` keeps its default, the clock's epoch, until Serve has the reply ready, so wait for a
// request to finish before comparing times.
struct Hit {
  std::string path;
  std::multimap<std::string, std::string> params;  // decoded
  std::string user_agent;
  std::string accept_encoding;
  bool api = false;
  Clock::time_point start;
  Clock::time_point end;
  // "<missing>" tells an absent parameter from one sent empty. When a name is repeated, this gives
  // just one of its values.
  std::string Param(const std::string& name) const {
    const auto at = params.find(name);
    return at == params.end() ? std::string("<missing>") : at->second;
  }
};

// A JSON reply.
inline Reply JsonReply(const Json& json, int status = 200,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
  // dump() throws when a string is not valid UTF-8, so a reply with broken bytes has to be built
  // by hand.
  return {status, json.dump(), "application/json; charset=utf-8", std::move(headers), {}};
}

class ImageLibrary {
 public:
  using Answer = std::function<Reply(const httplib::Request&)>;

  ImageLibrary() = default;
  // The server's handler holds `this`, so the object must stay where it was built.
  ImageLibrary(const ImageLibrary&) = delete;
  ImageLibrary& operator=(const ImageLibrary&) = delete;

  std::string Base() const { return server_.Base(); }
  std::string Address(const std::string& target) const { return Base() + target; }
  std::string CommonsApi() const { return Address(kCommonsPath); }

  // Requests to `path` (exact) are API requests answered by `answer`.
  void Route(const std::string& path, Answer answer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(answer);
  }
  // Anything else is a file.
  void SetFile(const std::string& target, Reply reply) {
    // The key is the whole target with its query string, while a route matches the path alone and
    // wins over a file.
    const std::lock_guard<std::mutex> lock(mutex_);
    files_[target] = std::move(reply);
  }
  std::string Jpeg(const std::string& target, int width, int height) {
    SetFile(target, testing_site::JpegReply(width, height));
    return Address(target);
  }
  // Every reply waits this long before it is sent, as a distant server would.
  void SetDelay(std::chrono::milliseconds delay) {
    // Serve reads this when a request arrives, so requests already waiting keep the old delay. It
    // adds to the delay of the reply itself.
    const std::lock_guard<std::mutex> lock(mutex_);
    delay_ = delay;
  }

  std::vector<Hit> Hits() const {
    // A copy in order of arrival, since new requests may move the vector's contents at any time.
    const std::lock_guard<std::mutex> lock(mutex_);
    return hits_;
  }
  std::vector<Hit> ApiHits() const {
    std::vector<Hit> api;
    // Hits() takes the mutex; locking it here as well would deadlock, because std::mutex is not
    // recursive.
    for (const Hit& hit : Hits()) {
      if (hit.api) api.push_back(hit);
    }
    return api;
  }
  std::vector<std::string> FilePaths() const {
    std::vector<std::string> paths;
    // Files that were not found, and so got a 404, are listed too.
    for (const Hit& hit : Hits()) {
      if (!hit.api) paths.push_back(hit.path);
    }
    return paths;
  }
  int MostApiAtOnce() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return most_api_;
  }
  int MostFilesAtOnce() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return most_files_;
  }
  void Clear() {
    // Call this only while no request is under way: Serve keeps an index into hits_ while
    // unlocked, and the running counts are not reset.
    const std::lock_guard<std::mutex> lock(mutex_);
    hits_.clear();
    most_api_ = most_files_ = 0;
  }

 private:
  // Works in three steps: record the request and choose the reply under the lock, answer and wait
  // without it, then note the end under the lock again.
  void Serve(const httplib::Request& request, httplib::Response& response) {
    Reply reply;
    std::size_t index = 0;
    bool api = false;
    Answer answer;
    std::chrono::milliseconds delay{};
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto route = routes_.find(request.path);
      api = route != routes_.end();
      // Copied so that it can be called after the lock is released, even if Route replaces it
      // meanwhile.
      if (api) answer = route->second;
      Hit hit;
      hit.path = request.path;
      for (const auto& [name, value] : request.params) hit.params.emplace(name, value);
      hit.user_agent = request.get_header_value("User-Agent");
      hit.accept_encoding = request.get_header_value("Accept-Encoding");
      hit.api = api;
      hit.start = Clock::now();
      // An index stays valid when later requests make the vector grow; a reference would not.
      index = hits_.size();
      hits_.push_back(std::move(hit));
      int& running = api ? running_api_ : running_files_;
      int& most = api ? most_api_ : most_files_;
      // With one request running and a peak of 1, a second arrival raises both to 2; the peak
      // stays when they finish.
      most = std::max(most, ++running);
      delay = delay_;
      if (!api) {
        const auto file = files_.find(request.target);
        reply = file != files_.end() ? file->second : Reply{404, "", "text/plain", {}, {}};
      }
    }
    // Called without the lock, so an answer may use Hits() or Route(). Answers can run at the same
    // time and must guard state of their own.
    if (api) reply = answer(request);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.content_type.empty()) {
      // Without a content type, only reply.headers can set that header here.
      response.body = reply.body;
    } else {
      response.set_content(reply.body, reply.content_type.c_str());
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    // The handler returns before the server sends the response, so this marks the reply as ready,
    // not as received.
    hits_[index].end = Clock::now();
    --(api ? running_api_ : running_files_);
  }

  mutable std::mutex mutex_;
  std::map<std::string, Answer> routes_;
  std::map<std::string, Reply> files_;
  std::chrono::milliseconds delay_{0};
  std::vector<Hit> hits_;
  int running_api_ = 0;
  int running_files_ = 0;
  int most_api_ = 0;
  int most_files_ = 0;
  // Last, so that it stops before what it serves goes.
  testing_site::LoopbackServer server_{
      [this](const httplib::Request& request, httplib::Response& response) {
        Serve(request, response);
      },
      std::chrono::minutes(2)};
};

// One file of a Commons answer (formatversion=2), credited as given; `thumb` is its thumbnail's
// address.
struct CommonsFile {
  int index = 1;
  std::string name;  // "Chat.jpg"
  std::string thumb;
  std::string mime = "image/jpeg";
  std::string licence = "CC BY-SA 4.0";  // no LicenseShortName when empty
  std::string licence_url = "https://creativecommons.org/licenses/by-sa/4.0";
  std::string artist = "Jean Dupont";
  // The size the answer states; nothing compares it with the file served at `thumb`.
  int thumb_width = 330;
  int thumb_height = 248;
};

inline Json CommonsPage(const CommonsFile& file) {
  // "Chat.jpg" gives the object name "Chat"; a name without a dot is kept whole, as substr then
  // gets npos.
  Json metadata = {{"ObjectName", {{"value", file.name.substr(0, file.name.rfind('.'))}}},
                   {"Artist", {{"value", file.artist}, {"source", "commons-desc-page"}}}};
  // The key is left out altogether rather than sent with an empty value.
  if (!file.licence.empty()) metadata["LicenseShortName"] = {{"value", file.licence}};
  if (!file.licence_url.empty()) metadata["LicenseUrl"] = {{"value", file.licence_url}};
  Json info = {{"thumburl", file.thumb},
               {"thumbwidth", file.thumb_width},
               {"thumbheight", file.thumb_height},
               {"url", file.thumb},
               {"descriptionurl", "https://commons.wikimedia.org/wiki/File:" + file.name},
               {"mime", file.mime},
               {"width", 3000},
               {"height", 2000},
               {"extmetadata", metadata}};
  return {{"ns", 6},
          {"title", "File:" + file.name},
          {"index", file.index},
          {"imageinfo", Json::array({info})}};
}

// A Commons answer with the given pages; `next_offset` > 0 adds the continuation to it.
inline Json CommonsAnswer(const std::vector<Json>& pages, int next_offset = 0) {
  Json answer = {{"batchcomplete", true}, {"query", {{"pages", pages}}}};
  // Zero marks the last answer, which has no "continue" key at all.
  if (next_offset > 0)
    answer["continue"] = {{"gsroffset", next_offset}, {"continue", "gsroffset||"}};
  return answer;
}

}  // namespace tesserine::testing_library
