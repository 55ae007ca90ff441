/*
 * Keeps one picture point, centre_, in the middle of the viewport and works out the rest from it
 * and the document's zoom. UpdateScrollBars turns it into scroll positions, Placement turns those
 * into where the picture lies, and RenderFrame draws that into a cached frame. Scrolling runs the
 * other way and rewrites centre_. Painting reuses the cached frame while its FrameKey is
 * unchanged, so a change to what is drawn must alter the key or clear frame_valid_.
 */
#include "app/picture_view.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/document_adapter.h"
#include "imaging/zoom.h"

namespace tesserine {
namespace {
// The zoom has no upper limit; the scroll bars' integers have one.
constexpr double kLargestSide = 1 << 30;
}  // namespace

PictureView::PictureView(DocumentAdapter& document, QWidget* parent)
    : QAbstractScrollArea(parent), document_(document) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // paintEvent covers the whole viewport, so Qt need not erase it first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::ArrowCursor);
  refine_timer_.setSingleShot(true);
  refine_timer_.setTimerType(Qt::PreciseTimer);
  refine_timer_.setInterval(kRefineDelayMs);
  connect(&refine_timer_, &QTimer::timeout, this, &PictureView::Refine);
  connect(&document_, &DocumentAdapter::PictureEdited, this, &PictureView::PictureChanged);
  // A replaced picture is refitted, while an edited one keeps its zoom. FitToWindow returns early
  // when there is no zoom to fit, so PictureChanged has to drop the old frame by itself first.
  connect(&document_, &DocumentAdapter::PictureReplaced, this, [this] {
    PictureChanged();
    FitToWindow();
  });
  PictureChanged();
}

const WorkingImage& PictureView::Working() const {
  return document_.Doc().Working();
}

// Stores the zoom and nothing more: callers must then set centre_, update the scroll bars and ask
// for a repaint.
void PictureView::SetZoom(double zoom_percent) {
  document_.Doc().SetZoomPercent(zoom_percent);
}

void PictureView::PictureChanged() {
  ++picture_version_;
  pyramid_.Reset();
  stand_in_ = Image();
  frame_valid_ = false;
  UpdateScrollBars();
  viewport()->update();
}

// Each side is rounded and kept to at least one pixel: 3 picture pixels at 10% give 0.3, which
// rounds to 0 and becomes 1.
QSize PictureView::ContentSize() const {
  if (Working().Empty()) return {0, 0};
  const double scale = ZoomPercent() / 100.0;
  const auto side = [scale](int pixels) {
    return static_cast<int>(std::clamp(std::round(pixels * scale), 1.0, kLargestSide));
  };
  return {side(Working().PictureWidth()), side(Working().PictureHeight())};
}

QPointF PictureView::ViewportCentre() const {
  return {viewport()->width() / 2.0, viewport()->height() / 2.0};
}

ViewPlacement PictureView::Placement() const {
  const QSize content = ContentSize();
  const QSize view = viewport()->size();
  // In a view 1000 wide, content 400 wide starts at 300, while content 1500 wide scrolled by 200
  // starts at -200. The floor keeps a centred picture on whole pixels.
  const auto origin = [](int content_side, int view_side, int scrolled) {
    // A picture smaller than the view is centred; a larger one starts where it is scrolled to.
    return content_side <= view_side ? std::floor((view_side - content_side) / 2.0)
                                     : -static_cast<double>(scrolled);
  };
  ViewPlacement placement;
  placement.origin = {origin(content.width(), view.width(), horizontalScrollBar()->value()),
                      origin(content.height(), view.height(), verticalScrollBar()->value())};
  placement.scale = ZoomPercent() / 100.0;
  placement.picture_width = Working().PictureWidth();
  placement.picture_height = Working().PictureHeight();
  return placement;
}

QPointF PictureView::PicturePointAt(QPointF viewport_point) const {
  const ViewPlacement placement = Placement();
  return (viewport_point - placement.origin) / placement.scale;
}

void PictureView::UpdateScrollBars() {
  const QSize content = ContentSize();
  const QSize view = viewport()->size();
  const double scale = ZoomPercent() / 100.0;
  // Setting a range or value can call scrollContentsBy, which would overwrite centre_ from
  // half-updated bars. The flag holds it off until both bars are set.
  updating_scroll_bars_ = true;
  QScrollBar* horizontal = horizontalScrollBar();
  QScrollBar* vertical = verticalScrollBar();
  horizontal->setRange(0, std::max(0, content.width() - view.width()));
  horizontal->setPageStep(std::max(1, view.width()));
  horizontal->setSingleStep(20);
  vertical->setRange(0, std::max(0, content.height() - view.height()));
  vertical->setPageStep(std::max(1, view.height()));
  vertical->setSingleStep(20);
  // The bars clamp these values. With content 1500 wide at 100% and a view of 1000, a centre at
  // 1400 asks for 900 but gets 500, so centre_ is read back below as 1000.
  horizontal->setValue(static_cast<int>(std::lround(centre_.x() * scale - view.width() / 2.0)));
  vertical->setValue(static_cast<int>(std::lround(centre_.y() * scale - view.height() / 2.0)));
  updating_scroll_bars_ = false;
  // Scrolling stops at the edges: what is shown is what counts from now on.
  if (!Working().Empty()) centre_ = PicturePointAt(ViewportCentre());
}

void PictureView::ZoomAbout(double zoom_percent, QPointF anchor) {
  // Written as a negation so that NaN is refused along with zero and negative zooms.
  if (!(zoom_percent > 0)) return;
  // Plain numbers, not QPointF arithmetic: GCC 12 takes the inlined operators for dangling
  // pointers here.
  const ViewPlacement before = Placement();
  // The picture point under the anchor has to be taken before SetZoom, since Placement uses the
  // current zoom.
  const double x = (anchor.x() - before.origin.x()) / before.scale;
  const double y = (anchor.y() - before.origin.y()) / before.scale;
  const double scale = zoom_percent / 100.0;
  SetZoom(zoom_percent);
  if (!Working().Empty()) {
    // Puts the centre where the anchored point stays still. Going to 200% in a view 800 wide, with
    // picture x 200 under anchor x 200, the centre becomes 200 + (400 - 200) / 2 = 300, and x 200
    // is again drawn at 400 - 100 * 2 = 200.
    centre_ = {x + (viewport()->width() / 2.0 - anchor.x()) / scale,
               y + (viewport()->height() / 2.0 - anchor.y()) / scale};
  }
  UpdateScrollBars();
  viewport()->update();
}

void PictureView::FitToWindow() {
  // The size the viewport has without scroll bars, as bars now showing for a larger picture should
  // not shrink the fit.
  const QSize view = maximumViewportSize();
  const std::optional<double> zoom =
      FitZoom(Working().PictureWidth(), Working().PictureHeight(), view.width(), view.height());
  if (!zoom) return;
  SetZoom(*zoom);
  centre_ = {Working().PictureWidth() / 2.0, Working().PictureHeight() / 2.0};
  // A fit is drawn smoothly at once, so a refinement still pending from the wheel is dropped.
  smooth_ = true;
  refine_timer_.stop();
  UpdateScrollBars();
  viewport()->update();
}

void PictureView::DrawFrom(const Image& reduced) {
  stand_in_ = reduced;
  frame_valid_ = false;
  viewport()->update();
}

void PictureView::RenderFrame() {
  if (frame_.size() != viewport()->size()) {
    frame_ = QImage(viewport()->size(), QImage::Format_RGB32);
  }
  // The fill shows wherever the picture does not reach, and is the whole frame for an empty
  // picture.
  frame_.fill(palette().color(QPalette::Dark));
  if (!Working().Empty()) {
    const ViewPlacement placement = Placement();
    const QRect shown(placement.origin.toPoint(), ContentSize());
    const int level = DisplayPyramid::LevelFor(placement.scale, placement.picture_width,
                                               placement.picture_height);
    const Image& source =
        stand_in_.Empty() ? pyramid_.Level(Working().Picture().Base(), level) : stand_in_;
    RenderPicture(source, placement, shown, smooth_ ? RenderQuality::kSmooth : RenderQuality::kFast,
                  frame_);
  }
}

void PictureView::paintEvent(QPaintEvent*) {
  // While long work runs the view is disabled and its picture may be half-made or replaced: it
  // shows its last frame and reads no pixel.
  if (isEnabled()) {
    // Repaints that change none of these values, such as when the window is uncovered, only copy
    // the cached frame.
    const FrameKey key{ZoomPercent(), Placement().origin, viewport()->size(), smooth_,
                       picture_version_};
    if (!frame_valid_ || !(key == frame_key_)) {
      RenderFrame();
      frame_key_ = key;
      frame_valid_ = true;
    }
  }
  QPainter painter(viewport());
  // A view resized while disabled still holds a frame of the old size, so the area that frame may
  // not cover is filled first.
  if (frame_.size() != viewport()->size()) {
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
  }
  if (!frame_.isNull()) painter.drawImage(0, 0, frame_);
  painter.end();
  emit Painted();
}

void PictureView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // centre_ is untouched by the resize itself, so the same picture point returns to the middle as
  // far as the edges allow.
  UpdateScrollBars();
}

void PictureView::scrollContentsBy(int, int) {
  if (!updating_scroll_bars_ && !Working().Empty()) centre_ = PicturePointAt(ViewportCentre());
  viewport()->update();
}

void PictureView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  // Every wheel message is one step; rolling towards the user zooms in.
  const double zoom = WheelZoom(ZoomPercent(), delta < 0);
  // Each step restarts the timer, so the smooth drawing waits until the wheel has rested for
  // kRefineDelayMs.
  smooth_ = false;
  refine_timer_.start();
  ZoomAbout(zoom, ViewportCentre());
  event->accept();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
  press_position_ = event->position().toPoint();
  press_button_ = event->button();
  event->accept();
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // A click must end within two pixels of the press, counted as horizontal plus vertical distance:
  // a move of (1, 1) passes, (2, 1) does not.
  const bool click =
      event->button() == press_button_ && (at - press_position_).manhattanLength() <= 2;
  press_button_ = Qt::NoButton;
  if (!click || Working().Empty()) return;
  if (event->button() == Qt::LeftButton) {
    ZoomAbout(ClickZoomIn(ZoomPercent()), at);
  } else if (event->button() == Qt::RightButton) {
    ZoomAbout(ClickZoomOut(ZoomPercent()), at);
  }
  event->accept();
}

void PictureView::Refine() {
  // smooth_ is part of FrameKey, so changing it is enough to make the next paint render anew.
  smooth_ = true;
  viewport()->update();
}

}  // namespace tesserine
