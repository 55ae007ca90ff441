/*
 * Holds the items behind a thumbnail list and turns the rows a view reports into jobs for the
 * maker. Want moves an item from kWaiting to kAsked; Made then stores its image, or Failed removes
 * it. A job the maker drops and a thumbnail released far from view both go back to kWaiting, so a
 * later Want asks afresh. Jobs and results carry keys instead of rows, because rows shift when an
 * item leaves.
 */
#include "app/thumbnail_model.h"

#include <algorithm>

#include <QFile>

#include "app/thumbnail_maker.h"

namespace tesserine {
namespace {

// Thumbnails kept on either side of the rows in view: several screens' worth, a few megabytes.
constexpr int kKeptAround = 300;

}  // namespace

ThumbnailModel::ThumbnailModel(int side, int threads, QObject* parent)
    : QAbstractListModel(parent), maker_(std::make_unique<ThumbnailMaker>(side, threads)) {
  // The signals are emitted on pool threads, so these automatic connections queue the calls to the
  // model's own thread; that is why items_ needs no lock.
  connect(maker_.get(), &ThumbnailMaker::Made, this, &ThumbnailModel::Made);
  connect(maker_.get(), &ThumbnailMaker::Failed, this, &ThumbnailModel::Failed);
}

// The maker's workers are joined before the model goes.
ThumbnailModel::~ThumbnailModel() = default;

int ThumbnailModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Item& item = items_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return item.name;
    case Qt::DecorationRole:
      return item.thumbnail;
    case Qt::ToolTipRole:
      // A picture in memory is known by its name alone (a download's is its address).
      if (item.path.empty()) return item.name;
      [[fallthrough]];
    case kPathRole:
      return QFile::decodeName(QByteArray::fromStdString(item.path));
    default:
      return {};
  }
}

void ThumbnailModel::Clear() {
  // Results of the old filling still on their way are recognised by their generation.
  ++generation_;
  // An empty wish list drops the jobs not yet started. Those returned can be ignored, since their
  // items go next.
  maker_->Want({});
  beginResetModel();
  items_.clear();
  endResetModel();
}

void ThumbnailModel::Append(const std::vector<ListedFile>& files) {
  if (files.empty()) return;
  const int first = rowCount();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(files.size()) - 1);
  items_.reserve(items_.size() + files.size());
  for (const ListedFile& file : files) {
    // Keys only grow and items join at the end, which keeps items_ sorted for RowOf's binary
    // search.
    items_.push_back({next_key_++, file.path,
                      QFile::decodeName(QByteArray::fromStdString(file.name)), State::kWaiting,
                      QImage(), false});
  }
  endInsertRows();
}

void ThumbnailModel::AppendPicture(const QImage& thumbnail, const QString& name) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  items_.push_back({next_key_++, {}, name, State::kMade, thumbnail, true});
  endInsertRows();
}

void ThumbnailModel::Want(int first, int last, int before, int after) {
  const int count = rowCount();
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  std::vector<ThumbnailJob> jobs;
  const auto ask = [&](int from, int to) {
    for (int row = std::max(from, 0); row <= std::min(to, count - 1); ++row) {
      Item& item = items_[static_cast<std::size_t>(row)];
      if (item.state == State::kMade) continue;
      // The state is read before the next line changes it. An item already asked for goes in again
      // as not fresh, so it stays queued if still waiting and is not made twice if under way.
      jobs.push_back({generation_, item.key, item.path, item.state == State::kWaiting});
      item.state = State::kAsked;
    }
  };
  ask(first, last);
  ask(last + 1, last + after);
  ask(first - before, first - 1);
  for (const ThumbnailJob& job : maker_->Want(std::move(jobs))) {
    // Without this return to kWaiting a dropped item would stay kAsked, be sent as not fresh from
    // then on and be refused each time, leaving its grey square for good.
    if (job.generation != generation_) continue;
    if (const int row = RowOf(job.key); row >= 0) {
      items_[static_cast<std::size_t>(row)].state = State::kWaiting;
    }
  }
  // Released rows are out of view, so nothing needs repainting.
  for (int row = 0; row < count; ++row) {
    // Jumps over the rows to keep. With rows 500 to 511 in view and no margins, 200 to 811 are
    // skipped, and the loop goes on at 812.
    if (row >= first - before - kKeptAround && row <= last + after + kKeptAround) {
      row = last + after + kKeptAround;
      continue;
    }
    Item& item = items_[static_cast<std::size_t>(row)];
    if (item.state == State::kMade && !item.kept) {
      item.thumbnail = QImage();
      item.state = State::kWaiting;
    }
  }
}

void ThumbnailModel::Made(quint64 generation, int key, const QImage& thumbnail) {
  if (generation != generation_) return;
  const int row = RowOf(key);
  if (row < 0) return;
  Item& item = items_[static_cast<std::size_t>(row)];
  item.thumbnail = thumbnail;
  item.state = State::kMade;
  emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

void ThumbnailModel::Failed(quint64 generation, int key) {
  if (generation != generation_) return;
  const int row = RowOf(key);
  if (row < 0) return;
  beginRemoveRows(QModelIndex(), row, row);
  items_.erase(items_.begin() + row);
  endRemoveRows();
}

int ThumbnailModel::RowOf(int key) const {
  // After key 2 has failed, keys 0, 1, 3 remain: 3 is found at row 2, while 2 lands on 3, differs
  // and gives -1.
  const auto at = std::lower_bound(items_.begin(), items_.end(), key,
                                   [](const Item& item, int k) { return item.key < k; });
  if (at == items_.end() || at->key != key) return -1;
  return static_cast<int>(at - items_.begin());
}

}  // namespace tesserine
