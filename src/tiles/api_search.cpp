/*
 * Runs an image search as a single loop that alternates between admitting finished downloads,
 * starting requests that are due, and reading what the client has completed. Answers from the API
 * feed a queue of ranked candidates, which move to the running downloads and then to a map of
 * finished images keyed by rank. Images leave that map strictly by rank, so a fast download waits
 * for slower ones ranked before it. Two separate times hold back API requests and downloads, and
 * refusals push them later. Results gather in the search object and reach the caller's library and
 * credits only when the loop ends without an exception.
 */
#include "tiles/api_search.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "imaging/codecs/image_file.h"
#include "imaging/error.h"
#include "tiles/image_api.h"
#include "tiles/search_protocol.h"
#include "tiles/web_client.h"

namespace tesserine {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest the search waits without looking at the host and the stop request.
constexpr milliseconds kStep{15};
// More results are asked for when fewer than this many wait for their download.
constexpr std::size_t kLookahead = 10;
// However the service pages, a search reads no more answers than this.
constexpr int kMaxAnswers = 100;
// An image the service refuses for the moment is asked for again this many times.
constexpr int kImageRetries = 2;

// Which answer to ask for next, and when there is none left.
class Pager {
 public:
  Pager(const ApiSearchSettings& settings, std::string_view query)
      : provider_(settings.provider), api_(settings.api), query_(query) {}

  bool HasMore() const { return !ended_ && answers_ < kMaxAnswers; }

  // Depends on the current position alone, so calling it again before a successful Read gives the
  // same address.
  std::string NextAddress() const {
    if (provider_ == WebProvider::kOpenverse) return OpenverseSearchAddress(api_, query_, page_);
    return CommonsSearchAddress(api_, query_, continuation_);
  }

  ApiAnswer Read(std::string_view body, const std::string& address) {
    ApiAnswer answer = provider_ == WebProvider::kOpenverse ? ReadOpenverseAnswer(body, address)
                                                            : ReadCommonsAnswer(body, address);
    // Returning before the position or the count changes means the same page is asked for again
    // after the wait.
    if (answer.slow_down) return answer;
    ++answers_;
    if (provider_ == WebProvider::kOpenverse) {
      // The service refuses a page past its count and anything past its depth.
      ++page_;
      // page_ already names the next page here, so (page_ - 1) * kOpenversePageSize is the number
      // of results covered by the pages read so far.
      ended_ = answer.offered == 0 || page_ > answer.page_count ||
               (page_ - 1) * kOpenversePageSize >= kOpenverseMaxResults;
    } else if (!answer.next) {
      ended_ = true;
    } else {
      // A service that hands back a continuation it gave before would page for ever.
      std::string key;
      // The two control characters mark where names and values end, so {"ab", "c"} and {"a", "bc"}
      // give different keys.
      for (const auto& [name, value] : *answer.next) key += name + '\x1f' + value + '\x1e';
      ended_ = !seen_.insert(key).second;
      continuation_ = *answer.next;
    }
    return answer;
  }

 private:
  WebProvider provider_;
  std::string api_;
  std::string query_;
  Continuation continuation_;
  std::set<std::string> seen_;
  int page_ = 1;
  int answers_ = 0;
  bool ended_ = false;
};

struct Candidate {
  // The place in the search's ranking, kept through retries. AdmitInOrder relies on these numbers
  // having no gaps.
  std::size_t rank = 0;
  ImageCandidate image;
  int tries = 0;
};

struct Admission {
  Image picture;
  std::vector<std::uint8_t> bytes;
  std::string hint;
  ImageCandidate image;
};

// Rounds up so that a user told to wait does not come back too early: 1500 ms gives 2 and 1000 ms
// gives 1.
long Seconds(milliseconds wait) {
  return static_cast<long>((wait.count() + 999) / 1000);
}

class ApiSearch {
 public:
  ApiSearch(const ApiSearchSettings& settings, std::string_view query, WebSearchHost& host,
            const CancelToken& cancel)
      : settings_(settings),
        pager_(settings, query),
        client_(settings.user_agent, settings.limits),
        host_(host),
        cancel_(cancel) {}

  WebSearchEnd Run() {
    if (!IsAllowedWebAddress(settings_.api)) {
      throw Error("cannot search " + settings_.api +
                  ": only https:// addresses are asked (plain http:// on this machine only)");
    }
    const Clock::time_point start = Clock::now();
    api_not_before_ = start;
    download_not_before_ = start;
    for (;;) {
      if (cancel_.IsCancelled()) return WebSearchEnd::kStopped;
      // Admission comes before the two exit tests because it raises admitted_ and empties
      // finished_, which both tests read.
      AdmitInOrder();
      if (admitted_ >= host_.Limit()) return WebSearchEnd::kDone;
      // The results have run out only when no stage holds anything: no API request under way, no
      // page left, and nothing queued, downloading or awaiting its turn.
      if (!api_transfer_ && !pager_.HasMore() && queue_.empty() && downloading_.empty() &&
          finished_.empty()) {
        return WebSearchEnd::kDone;
      }
      StartRequests();
      for (TransferResult& result : client_.Run(kStep)) {
        // API and image transfers share one client, so the id tells them apart. The slot is freed
        // before the answer is read, which lets the next pass ask again after a refusal.
        if (api_transfer_ && result.id == *api_transfer_) {
          api_transfer_.reset();
          // Counted from the answer, so that the service sees its requests that far apart
          // whatever the network's delays.
          api_not_before_ = Clock::now() + settings_.pacing.api_interval;
          ReadAnswer(result);
        } else {
          ReadImage(result);
        }
      }
      host_.ProcessPendingEvents();
    }
  }

  TileLibrary& Found() { return found_; }
  std::vector<TileCredit>& FoundCredits() { return found_credits_; }

 private:
  // Images admitted, on their way or waiting for those before them: what the limit counts.
  int Promised() const {
    int waiting = 0;
    // An empty entry is an image that was passed over. It does not count, so another candidate may
    // be downloaded in its place.
    for (const auto& [rank, admission] : finished_) waiting += admission ? 1 : 0;
    return admitted_ + static_cast<int>(downloading_.size()) + waiting;
  }

  void StartRequests() {
    const Clock::time_point now = Clock::now();
    const int limit = host_.Limit();
    // Queued candidates count towards the limit here, so no further page is asked for when those
    // in hand could already fill it. If some of them fail, Promised() drops and paging resumes.
    if (!api_transfer_ && pager_.HasMore() && queue_.size() < kLookahead &&
        Promised() + static_cast<int>(queue_.size()) < limit && now >= api_not_before_) {
      api_address_ = pager_.NextAddress();
      api_transfer_ = client_.Start(api_address_, TransferKind::kApi);
    }
    // The clock is read again on each turn because starting a download moves download_not_before_;
    // a positive interval therefore spaces out the starts, even when several slots are free.
    while (static_cast<int>(downloading_.size()) < settings_.pacing.max_downloads &&
           !queue_.empty() && Promised() < limit && Clock::now() >= download_not_before_) {
      Candidate candidate = std::move(queue_.front());
      queue_.pop_front();
      const int id = client_.Start(candidate.image.address, TransferKind::kImage);
      downloading_.emplace(id, std::move(candidate));
      download_not_before_ = Clock::now() + settings_.pacing.download_interval;
    }
  }

  // The wait before asking again after the `tries`-th refusal in a row: what the reply asks
  // for, or the back-off doubled at each try, whichever is longer, within the pacing's bound.
  milliseconds Backoff(int tries, std::optional<long> retry_after) const {
    // With a first back-off of 1 s, the third refusal in a row waits 4 s. The shift stops at 20 so
    // that a large count cannot overflow the product.
    milliseconds wait = settings_.pacing.first_backoff * (1LL << std::min(tries - 1, 20));
    if (retry_after) wait = std::max(wait, milliseconds(*retry_after * 1000));
    return std::min(wait, settings_.pacing.max_wait);
  }

  void SlowDown(std::optional<long> retry_after) {
    ++api_tries_;
    const milliseconds asked = retry_after ? milliseconds(*retry_after * 1000) : milliseconds(0);
    const milliseconds wait = Backoff(api_tries_, retry_after);
    // Backoff cuts its result to max_wait, so the reply's own figure is compared here. A service
    // asking for more than that ends the search at once, instead of being asked again before it is
    // ready.
    if (api_tries_ > settings_.pacing.max_retries || asked > settings_.pacing.max_wait) {
      const long seconds = Seconds(std::max(asked, wait));
      throw Error(
          ErrorKind::kRateLimited,
          api_address_ + " limits its requests: try again in " + std::to_string(seconds) + " s",
          {api_address_, std::to_string(seconds)});
    }
    // Run has already set the normal interval from this answer; taking the later time means a
    // short back-off cannot shorten it.
    api_not_before_ = std::max(api_not_before_, Clock::now() + wait);
  }

  void ReadAnswer(TransferResult& result) {
    using Outcome = TransferResult::Outcome;
    const std::string& address = result.address;
    // An API request that brings no reply ends the search, unlike a failed image, because without
    // its answer there is no next page to go to.
    switch (result.outcome) {
      case Outcome::kNoConnection:
      case Outcome::kFailed:
        throw Error(ErrorKind::kNoNetwork, "cannot reach " + address + ": " + result.reason,
                    {address});
      case Outcome::kTooLarge:
        throw Error(ErrorKind::kUnexpectedReply,
                    "unexpected answer from " + address + ": larger than " +
                        std::to_string(settings_.limits.page_bytes) + " bytes",
                    {address});
      case Outcome::kRefusedAddress:
      case Outcome::kRefusedRedirect:
        throw Error(ErrorKind::kUnexpectedReply,
                    "unexpected answer from " + address + ": " + result.reason, {address});
      case Outcome::kReply:
        break;
    }
    if (result.status == 429 || result.status == 503) {
      SlowDown(result.retry_after_seconds);
      return;
    }
    if (result.status < 200 || result.status > 299) {
      const std::string line = result.status_line.empty()
                                   ? "HTTP status " + std::to_string(result.status)
                                   : result.status_line;
      throw Error(ErrorKind::kSiteRefused, address + " refused the search: " + line,
                  {address, line});
    }
    ApiAnswer answer = pager_.Read(result.body, address);
    if (answer.slow_down) {
      SlowDown(result.retry_after_seconds);
      return;
    }
    // Only refusals in a row count towards max_retries, so a good answer starts the count afresh.
    api_tries_ = 0;
    // The limit is adjusted at most once, from the first answer that states a positive count.
    // Later pages leave it alone, and so does an empty result from LimitForResultCount.
    if (answer.result_count > 0 && !lowered_) {
      lowered_ = true;
      const int available = std::min(answer.result_count, kOpenverseMaxResults);
      if (const std::optional<int> limit = LimitForResultCount(host_.Limit(), available)) {
        host_.SetLimit(*limit);
      }
    }
    for (ImageCandidate& image : answer.images) {
      // One API request runs at a time, so numbering the images as answers arrive follows the
      // order of the pages.
      queue_.push_back({next_rank_++, std::move(image), 0});
    }
  }

  void ReadImage(TransferResult& result) {
    const auto at = downloading_.find(result.id);
    if (at == downloading_.end()) return;
    Candidate candidate = std::move(at->second);
    downloading_.erase(at);
    const bool reply = result.outcome == TransferResult::Outcome::kReply;
    // Once its retries are used up, a refused image falls through and is recorded as passed over,
    // so it cannot hold up the search.
    if (reply && (result.status == 429 || result.status == 503) &&
        candidate.tries < kImageRetries) {
      ++candidate.tries;
      // The wait applies to all new downloads, not just this image. Downloads already running go
      // on.
      download_not_before_ =
          std::max(download_not_before_,
                   Clock::now() + Backoff(candidate.tries, result.retry_after_seconds));
      // Back to the front with its rank unchanged, since the images ranked after it cannot be
      // admitted until it is settled.
      queue_.push_front(std::move(candidate));
      return;
    }
    std::optional<Admission> admission;
    if (reply && result.status >= 200 && result.status <= 299) {
      const std::string hint = ContentTypeSubtype(result.content_type);
      std::vector<std::uint8_t> bytes(result.body.begin(), result.body.end());
      try {
        Image picture = ReadImageMemory(bytes, hint, candidate.image.address);
        if (IsAdmitted(picture.Width(), picture.Height())) {
          admission =
              Admission{std::move(picture), std::move(bytes), hint, std::move(candidate.image)};
        }
      } catch (const Error&) {
        // Not a picture the program reads: passed over.
      }
    }
    // Failures are recorded too. Without an entry for this rank, AdmitInOrder would stop there,
    // finished_ would keep the later images and Run could not reach its end.
    finished_.emplace(candidate.rank, std::move(admission));
  }

  // Admits the downloaded images in the order of the ranking, once those before them are done.
  void AdmitInOrder() {
    for (auto at = finished_.find(next_to_admit_); at != finished_.end();
         at = finished_.find(next_to_admit_)) {
      if (cancel_.IsCancelled()) return;
      std::optional<Admission> admission = std::move(at->second);
      finished_.erase(at);
      ++next_to_admit_;
      // The rank has already moved on, so images that arrive after the limit is reached are
      // dropped without blocking those behind them.
      if (!admission || admitted_ >= host_.Limit()) continue;
      host_.Admit(admission->picture, admission->image.address);
      // The bytes and the credit are added together, which keeps the two collections aligned by
      // index. The address must still be intact here, as only the credit is moved out.
      found_.AddBytes(std::move(admission->bytes), admission->image.address, admission->hint);
      found_credits_.push_back(std::move(admission->image.credit));
      ++admitted_;
    }
  }

  // The settings, host and cancel token are held by reference and must outlive the search.
  const ApiSearchSettings& settings_;
  Pager pager_;
  WebClient client_;
  WebSearchHost& host_;
  const CancelToken& cancel_;

  // Holds the id of the API request under way, and is empty when there is none.
  std::optional<int> api_transfer_;
  std::string api_address_;
  int api_tries_ = 0;
  bool lowered_ = false;
  Clock::time_point api_not_before_;
  Clock::time_point download_not_before_;

  std::deque<Candidate> queue_;
  std::map<int, Candidate> downloading_;
  // Keyed by rank; an empty value marks an image that was passed over.
  std::map<std::size_t, std::optional<Admission>> finished_;
  std::size_t next_rank_ = 0;
  std::size_t next_to_admit_ = 0;
  int admitted_ = 0;

  TileLibrary found_;
  std::vector<TileCredit> found_credits_;
};

}  // namespace

ApiSearchSettings DefaultApiSearchSettings(WebProvider provider) {
  ApiSearchSettings settings;
  settings.provider = provider;
  settings.api = ProviderApiAddress(provider);
  settings.user_agent = WebUserAgent();
  settings.pacing = DefaultPacing(provider);
  return settings;
}

WebSearchEnd RunApiSearch(const ApiSearchSettings& settings, std::string_view query,
                          TileLibrary& library, std::vector<TileCredit>& credits,
                          WebSearchHost& host, const CancelToken& cancel) {
  if (settings.provider == WebProvider::kPhotoSite) {
    throw Error("the photo site is not searched through an image library's API");
  }
  ApiSearch search(settings, query, host, cancel);
  const WebSearchEnd end = search.Run();
  // Reached only if Run did not throw, so an error leaves the caller's collections untouched. A
  // stopped search also gets here and hands over what it had admitted.
  library = std::move(search.Found());
  credits = std::move(search.FoundCredits());
  return end;
}

}  // namespace tesserine
