#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QImage>

#include "tiles/folder_listing.h"

namespace tesserine {

class ThumbnailMaker;

// The items of a thumbnail list: a picture file each, shown by its name, with a thumbnail made
// on the program's thread pool once the list asks for it. An item whose file holds no readable
// picture leaves the list when its thumbnail fails, without a word. An item may also be a picture
// in memory, whose thumbnail is given and kept.
class ThumbnailModel : public QAbstractListModel {
  Q_OBJECT

 public:
  ThumbnailModel(int side, int threads, QObject* parent = nullptr);
  ~ThumbnailModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Display: the file name; decoration: the thumbnail, a null image until it is made; tool tip
  // and kPathRole: the file's path.
  QVariant data(const QModelIndex& index, int role) const override;

  static constexpr int kPathRole = Qt::UserRole;

  void Clear();
  // Appends the files at the end, in their order; reads none of them.
  void Append(const std::vector<ListedFile>& files);
  // Appends a picture whose thumbnail is made already.
  void AppendPicture(const QImage& thumbnail, const QString& name);

  // The thumbnails to make now: those of rows `first` to `last`, then of the `after` rows below
  // them, then of the `before` rows above them. Those asked for before and not yet started are
  // dropped. Thumbnails far from these rows are released, so memory stays bounded however far
  // the list is scrolled.
  void Want(int first, int last, int before = 0, int after = 0);

 private:
  enum class State { kWaiting, kAsked, kMade };
  struct Item {
    int key;
    std::string path;
    QString name;
    State state = State::kWaiting;
    QImage thumbnail;
    // A picture in memory: its thumbnail cannot be made again, so it is never released.
    bool kept = false;
  };
  void Made(quint64 generation, int key, const QImage& thumbnail);
  void Failed(quint64 generation, int key);
  // The row of the item, or -1 when it has left the list.
  int RowOf(int key) const;

  std::vector<Item> items_;  // keys ascending
  quint64 generation_ = 0;
  int next_key_ = 0;
  std::unique_ptr<ThumbnailMaker> maker_;
};

}  // namespace tesserine
