#pragma once

#include <vector>

#include <QListView>
#include <QTimer>

#include "tiles/folder_listing.h"

namespace tesserine {

class ThumbnailModel;

// A list of pictures shown as thumbnails in rows, scrolled up and down. Picture files are shown
// with their names, three to a row: the list makes their thumbnails itself, on the thread pool,
// only for the items in view and the next few; until one is ready a grey square stands in its
// place. An item whose file holds no picture leaves the list when its thumbnail is due. Filling it
// reads no file, so a folder of thousands of photos shows at once. Pictures already in memory are
// shown as they are given, in the layout the list was made with.
class ThumbnailList : public QListView {
  Q_OBJECT

 public:
  static constexpr int kSide = 95;
  static constexpr int kColumns = 3;

  struct Layout {
    QSize box{kSide, kSide};  // the frame a thumbnail is fitted into
    int columns = kColumns;
    bool captions = true;  // the item's name beneath its thumbnail
  };

  explicit ThumbnailList(QWidget* parent = nullptr) : ThumbnailList(Layout(), parent) {}
  ThumbnailList(Layout layout, QWidget* parent);

  const Layout& GetLayout() const { return layout_; }

  void Clear();
  // Appends the files at the end of the list; the list is not emptied first.
  void Append(const std::vector<ListedFile>& files);
  // Appends a picture in memory, already fitted into the layout's box; the list keeps it.
  void AppendPicture(const QImage& thumbnail, const QString& name);
  int Count() const;

  // The rows of the items in view, whole or in part.
  struct Rows {
    int first = 0;
    int last = -1;
  };
  Rows RowsInView() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void AskForThumbnails();

  Layout layout_;
  ThumbnailModel* model_;
  // Coalesces the many reasons to look at what is in view into one look per pass of the loop.
  QTimer ask_;
};

}  // namespace tesserine
