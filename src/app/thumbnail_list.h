#pragma once

#include <vector>

#include <QListView>
#include <QTimer>

#include "tiles/folder_listing.h"

namespace tesserine {

class ThumbnailModel;

// A list of picture files shown as thumbnails with their names, three to a row, scrolled up and
// down. It makes the thumbnails itself, on worker threads, only for the items in view and the
// next few; until one is ready a grey square stands in its place. An item whose file holds no
// picture leaves the list when its thumbnail is due. Filling it reads no file, so a folder of
// thousands of photos shows at once.
class ThumbnailList : public QListView {
  Q_OBJECT

 public:
  static constexpr int kSide = 95;
  static constexpr int kColumns = 3;

  explicit ThumbnailList(QWidget* parent = nullptr);

  void Clear();
  // Appends the files at the end of the list; the list is not emptied first.
  void Append(const std::vector<ListedFile>& files);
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

  ThumbnailModel* model_;
  // Coalesces the many reasons to look at what is in view into one look per pass of the loop.
  QTimer ask_;
};

}  // namespace tesserine
