#include "app/thumbnail_maker.h"

#include <algorithm>
#include <set>
#include <utility>

#include "imaging/image.h"
#include "imaging/parallel.h"
#include "tiles/thumbnail.h"

namespace tesserine {
namespace {

QImage ToQImage(const Image& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB888);
  // QImage rows are padded to four bytes; ours are not.
  for (int y = 0; y < picture.Height(); ++y) {
    std::copy_n(picture.Row(y), picture.Stride(), image.scanLine(y));
  }
  return image;
}

}  // namespace

ThumbnailMaker::ThumbnailMaker(int side, int threads, QObject* parent)
    : QObject(parent), side_(side), most_at_once_(std::max(1, threads)) {}

ThumbnailMaker::~ThumbnailMaker() {
  // The thumbnails under way end here, while their signals can still be sent.
  std::unique_lock<std::mutex> lock(mutex_);
  closing_ = true;
  waiting_.clear();
  idle_.wait(lock, [this] { return running_ == 0; });
}

std::vector<ThumbnailJob> ThumbnailMaker::Want(std::vector<ThumbnailJob> jobs) {
  std::vector<ThumbnailJob> dropped;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::pair<quint64, int>> was_waiting;
    for (const ThumbnailJob& job : waiting_) was_waiting.insert({job.generation, job.key});
    std::set<std::pair<quint64, int>> kept;
    std::deque<ThumbnailJob> next;
    for (ThumbnailJob& job : jobs) {
      const std::pair<quint64, int> id{job.generation, job.key};
      if (job.fresh || was_waiting.contains(id)) {
        kept.insert(id);
        next.push_back(std::move(job));
      }
    }
    for (ThumbnailJob& job : waiting_) {
      if (!kept.contains({job.generation, job.key})) dropped.push_back(std::move(job));
    }
    waiting_ = std::move(next);
    const int wanted = std::min<int>(most_at_once_, static_cast<int>(waiting_.size()));
    for (; running_ < wanted; ++running_) RunInBackground([this] { Drain(); });
  }
  return dropped;
}

void ThumbnailMaker::Drain() {
  for (;;) {
    ThumbnailJob job;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_.empty() || closing_) {
        --running_;
        // Under the lock: once the maker sees nothing running, it may be gone.
        idle_.notify_all();
        return;
      }
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    QImage thumbnail;
    try {
      thumbnail = ToQImage(MakeThumbnail(job.path, side_));
    } catch (...) {
      // Whatever went wrong, the file gives no thumbnail.
      emit Failed(job.generation, job.key);
      continue;
    }
    emit Made(job.generation, job.key, thumbnail);
  }
}

}  // namespace tesserine
