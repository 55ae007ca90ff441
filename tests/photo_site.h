#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/image.h"
#include "test_images.h"

namespace tesserine::testing_site {

// What a test's photo site answers.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/html";  // none sent when empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waited before answering
};

// A request as the site received it.
struct Received {
  std::string method;
  std::string target;  // as written on the request line
  std::string version;
  std::multimap<std::string, std::string> headers;  // those the client sent, names as written
  std::string Header(const std::string& name) const {
    const auto at = headers.find(name);
    return at == headers.end() ? std::string() : at->second;
  }
  std::string Line() const { return method + " " + target + " " + version; }
};

// A result page announcing `count` (written as given) with the image references given.
inline std::string ResultPage(const std::string& count, const std::vector<std::string>& images) {
  std::string page = "<html><body><p>R\xE9sultats : <strong>" + count + " photos</strong></p>\n";
  for (const std::string& image : images)
    page += "<div><img src=\"" + image + "\" alt=\"\"></div>\n";
  return page + "</body></html>\n";
}

// A JPEG of the given size.
inline Reply JpegReply(int width, int height) {
  const std::vector<std::uint8_t> bytes =
      EncodeJpeg(testing_images::Gradient(width, height).View(), 90);
  return {200, std::string(bytes.begin(), bytes.end()), "image/jpeg", {}, {}};
}

// An HTTP server on 127.0.0.1 at a free port, answering every GET with `handler` from threads of
// the test. It stops when it goes out of scope or, at the latest, after `lifetime`.
class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  explicit LoopbackServer(Handler handler,
                          std::chrono::seconds lifetime = std::chrono::minutes(1)) {
    // Enough threads that two downloads and an API request never wait for one another.
    server_.new_task_queue = [] { return new httplib::ThreadPool(8); };
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_timeout(1);
    server_.set_read_timeout(5);
    server_.set_write_timeout(5);
    server_.Get(".*", std::move(handler));
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    // Stopping a server that has not started listening yet would not stop it.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watchdog_ = std::thread([this, lifetime] {
      std::unique_lock<std::mutex> lock(mutex_);
      stop_.wait_for(lock, lifetime, [this] { return stopping_; });
      server_.stop();
    });
  }
  ~LoopbackServer() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    watchdog_.join();
    listener_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread listener_;
  std::thread watchdog_;
};

// A photo site on 127.0.0.1 at a free port: search pages at /search/ by their "page" parameter,
// anything else by its request target. It records every request.
class PhotoSite {
 public:
  PhotoSite() = default;
  PhotoSite(const PhotoSite&) = delete;
  PhotoSite& operator=(const PhotoSite&) = delete;

  // "http://127.0.0.1:<port>", the site's base address.
  std::string Base() const { return server_.Base(); }
  int Port() const { return server_.Port(); }
  std::string Address(const std::string& target) const { return Base() + target; }

  // Result page `page` of every query; pages not given are empty 404 replies.
  void SetPage(int page, Reply reply) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pages_[page] = std::move(reply);
  }
  // Pages made on demand, for pages that SetPage did not give. `make` runs on the site's thread
  // and may not call the site.
  void SetPages(std::function<Reply(int page)> make) {
    const std::lock_guard<std::mutex> lock(mutex_);
    make_page_ = std::move(make);
  }
  void SetFile(const std::string& target, Reply reply) {
    const std::lock_guard<std::mutex> lock(mutex_);
    files_[target] = std::move(reply);
  }
  // Serves a JPEG of the given size at /img/<name>.jpg and returns its address.
  std::string Image(const std::string& name, int width, int height) {
    const std::string target = "/img/" + name + ".jpg";
    SetFile(target, JpegReply(width, height));
    return Address(target);
  }

  std::vector<Received> Requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const Received& r : Requests()) targets.push_back(r.target);
    return targets;
  }
  void ClearRequests() {
    const std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  void Serve(const httplib::Request& request, httplib::Response& response) {
    Reply reply;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      Received received{request.method, request.target, request.version, {}};
      for (const auto& [name, value] : request.headers) {
        // The server's own notes about the connection are not headers the client sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
          continue;
        }
        received.headers.emplace(name, value);
      }
      requests_.push_back(std::move(received));
      reply = Find(request);
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.content_type.empty()) {
      response.body = reply.body;
    } else {
      response.set_content(reply.body, reply.content_type.c_str());
    }
  }

  Reply Find(const httplib::Request& request) const {
    if (request.path == "/search/") {
      const int page = std::atoi(request.get_param_value("page").c_str());
      if (const auto at = pages_.find(page); at != pages_.end()) return at->second;
      if (make_page_) return make_page_(page);
    } else if (const auto at = files_.find(request.target); at != files_.end()) {
      return at->second;
    }
    return {404, "", "text/plain", {}, {}};
  }

  mutable std::mutex mutex_;
  std::map<int, Reply> pages_;
  std::function<Reply(int)> make_page_;
  std::map<std::string, Reply> files_;
  std::vector<Received> requests_;
  // Last, so that it stops before what it serves goes.
  LoopbackServer server_{[this](const httplib::Request& request, httplib::Response& response) {
    Serve(request, response);
  }};
};

}  // namespace tesserine::testing_site
