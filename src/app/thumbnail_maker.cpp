#include "app/thumbnail_maker.h"

#include <algorithm>
#include <set>
#include <utility>

#include "imaging/image.h"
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
    : QObject(parent), side_(side) {
  for (int i = 0; i < std::max(1, threads); ++i) {
    workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
  }
}

ThumbnailMaker::~ThumbnailMaker() {
  // Joined here, while the signals can still be sent.
  for (std::jthread& worker : workers_) worker.request_stop();
  workers_.clear();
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
  }
  wake_.notify_all();
  return dropped;
}

void ThumbnailMaker::Work(std::stop_token stop) {
  for (;;) {
    ThumbnailJob job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !waiting_.empty(); })) return;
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
