/*
 * Lists thumbnails in a grid of fixed columns and has the model make only those in or near view.
 * Resizing works out the cell size and hands it to both the delegate and the view's grid;
 * scrolling, resizing, showing and model changes start a zero-delay timer, which leads to
 * AskForThumbnails and a request to the model for the rows that RowsInView computes.
 */
#include "app/thumbnail_list.h"

#include <algorithm>

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "app/thumbnail_model.h"
#include "imaging/parallel.h"

namespace tesserine {
namespace {

// Space above the box, between box and caption, and at the bottom of the cell.
constexpr int kPadding = 4;
// Thumbnails made beyond those in view, after them: one line above, two below.
constexpr int kLinesBefore = 1;
constexpr int kLinesAfter = 2;

// Draws an item as its thumbnail in a black frame with its name beneath; selection and focus are
// not shown.
class ThumbnailDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Must be called before the delegate's sizes are of use; resizeEvent does so whenever the cell
  // may have changed.
  void SetCell(QSize cell, QSize box, bool captions) {
    cell_ = cell;
    box_ = box;
    captions_ = captions;
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cell_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect cell = option.rect;
    const QRect box(cell.left() + (cell.width() - box_.width()) / 2, cell.top() + kPadding,
                    box_.width(), box_.height());
    const QImage thumbnail = index.data(Qt::DecorationRole).value<QImage>();
    // Without an image yet, a grey box holds the place.
    if (thumbnail.isNull()) {
      painter->fillRect(box, QColor(224, 224, 224));
    } else {
      const QPoint at(box.left() + (box.width() - thumbnail.width()) / 2,
                      box.top() + (box.height() - thumbnail.height()) / 2);
      painter->drawImage(at, thumbnail);
    }
    painter->setPen(Qt::black);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the frame
    // lies just outside the box and covers none of the thumbnail. The two extra pixels in the
    // least cell width leave room for it.
    painter->drawRect(box.adjusted(-1, -1, 0, 0));
    if (!captions_) return;

    const QRect caption(cell.left() + 2, box.bottom() + 1 + kPadding, cell.width() - 4,
                        option.fontMetrics.height());
    const QString name = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                       Qt::ElideMiddle, caption.width());
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(caption, Qt::AlignHCenter | Qt::AlignTop, name);
  }

 private:
  QSize cell_;
  QSize box_;
  bool captions_ = true;
};

}  // namespace

ThumbnailList::ThumbnailList(Layout layout, QWidget* parent) : QListView(parent), layout_(layout) {
  model_ = new ThumbnailModel(kSide, WorkerCount(), this);
  setModel(model_);
  setItemDelegate(new ThumbnailDelegate(this));
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSpacing(0);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameStyle(QFrame::Box | QFrame::Plain);

  // With no delay and a single shot, a burst of scrolling or inserted rows ends in one request,
  // made once control is back in the event loop.
  ask_.setSingleShot(true);
  ask_.setInterval(0);
  connect(&ask_, &QTimer::timeout, this, &ThumbnailList::AskForThumbnails);
  const auto ask = [this] { ask_.start(); };
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, ask);
  connect(model_, &QAbstractItemModel::rowsInserted, this, ask);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, ask);
  connect(model_, &QAbstractItemModel::modelReset, this, ask);
}

void ThumbnailList::Clear() {
  model_->Clear();
}

void ThumbnailList::Append(const std::vector<ListedFile>& files) {
  model_->Append(files);
}

void ThumbnailList::AppendPicture(const QImage& thumbnail, const QString& name) {
  model_->AppendPicture(thumbnail, name);
}

int ThumbnailList::Count() const {
  return model_->rowCount();
}

void ThumbnailList::resizeEvent(QResizeEvent* event) {
  // The columns fill the width beside the scroll bar. The layout wraps a line whose cells would
  // reach the last pixel, hence the one pixel spared.
  const QSize box = layout_.box;
  const int caption = layout_.captions ? kPadding + fontMetrics().height() + 1 : 0;
  // A viewport 401 wide with 4 columns gives cells of (401 - 1) / 4 = 100. If the box and its
  // frame need more, the cell takes their width and fewer columns fit.
  const QSize cell(std::max(box.width() + 2, (viewport()->width() - 1) / layout_.columns),
                   box.height() + 2 * kPadding + caption);
  static_cast<ThumbnailDelegate*>(itemDelegate())->SetCell(cell, box, layout_.captions);
  // The grid is set before the base class handles the resize, so that its layout works with the
  // new cells.
  setGridSize(cell);
  QListView::resizeEvent(event);
  ask_.start();
}

void ThumbnailList::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  ask_.start();
}

ThumbnailList::Rows ThumbnailList::RowsInView() const {
  const int count = model_->rowCount();
  const QSize cell = gridSize();
  if (count == 0 || !cell.isValid()) return {};
  // Cells lie in rows from the top left, so the rows in view follow from the offset.
  const int per_row = std::max(1, (viewport()->width() - 1) / cell.width());
  const int top = verticalOffset();
  const int first_line = top / cell.height();
  // Lines partly in view count too. With cells 100 high, an offset of 250 and a view 300 high, the
  // lines run from 2 to 549 / 100 = 5; at 4 per line that is rows 8 to 23, cut off at the last
  // row.
  const int last_line = (top + viewport()->height() - 1) / cell.height();
  return {std::min(count - 1, first_line * per_row),
          std::min(count - 1, (last_line + 1) * per_row - 1)};
}

// Requests skipped while hidden are not lost, as showEvent starts the timer again.
void ThumbnailList::AskForThumbnails() {
  // A hidden list has nothing in view.
  if (!isVisible()) return;
  const Rows rows = RowsInView();
  // The margins are passed as items, not lines: with 4 columns, 4 before and 8 after.
  model_->Want(rows.first, rows.last, kLinesBefore * layout_.columns,
               kLinesAfter * layout_.columns);
}

}  // namespace tesserine
