#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>

namespace tesserine {

// One thumbnail to make. `generation` names the filling of the list it belongs to, so results
// that arrive after the list was emptied can be told apart; `key` names the item in that filling.
struct ThumbnailJob {
  quint64 generation = 0;
  int key = 0;
  std::string path;
  // Not handed to the maker before: a job that was may already be made or under way.
  bool fresh = true;
};

// Makes thumbnails on the program's thread pool, at most `threads` at a time. Results come back as
// signals, which reach receivers in the window thread as queued calls. Dropping the maker drops
// the waiting jobs and waits for the thumbnails under way.
class ThumbnailMaker : public QObject {
  Q_OBJECT

 public:
  ThumbnailMaker(int side, int threads, QObject* parent = nullptr);
  ~ThumbnailMaker() override;

  // The jobs still to start, most wanted first; they replace the waiting ones. A job that is not
  // fresh is kept only if it was waiting, so nothing is made twice. Returns the waiting jobs
  // that are no longer wanted and will not be made.
  std::vector<ThumbnailJob> Want(std::vector<ThumbnailJob> jobs);

 signals:
  void Made(quint64 generation, int key, const QImage& thumbnail);
  // The file holds no picture that can be read.
  void Failed(quint64 generation, int key);

 private:
  // Makes waiting thumbnails one after the other until none is left; runs on the pool.
  void Drain();

  const int side_;
  const int most_at_once_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<ThumbnailJob> waiting_;
  int running_ = 0;  // tasks on the pool
  bool closing_ = false;
};

}  // namespace tesserine
