/*
 * Shows the document's picture, or a poster read from a file in tiles, in a scrollable view that
 * can be zoomed and dragged. While poster_ is set, the zoom and size helpers answer for the
 * poster, so the placing, zooming and scrolling code serves both. The view's position is centre_,
 * the picture point at the middle of the viewport: zooming and fitting set it and UpdateScrollBars
 * carries it to the bars, while scrolling reads it back from them. Painting draws into a kept
 * frame and redoes it when its key differs or frame_valid_ is false, so a change of pixels that
 * the key cannot tell must clear that flag.
 */
#include "app/picture_view.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/document_adapter.h"
#include "app/poster_tiles.h"
#include "imaging/zoom.h"

namespace tesserine {
namespace {
// The zoom has no upper limit; the scroll bars' integers have one.
constexpr double kLargestSide = 1 << 30;
}  // namespace

// An edit keeps the zoom and the centre, while a replaced picture is fitted anew. In both handlers
// ShowPicture comes first: it drops a poster, so that the sizes measured afterwards are the
// document's.
PictureView::PictureView(DocumentAdapter& document, QWidget* parent)
    : QAbstractScrollArea(parent), document_(document) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Qt then erases nothing before a paint, so paintEvent has to cover the whole viewport itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::ArrowCursor);
  refine_timer_.setSingleShot(true);
  refine_timer_.setTimerType(Qt::PreciseTimer);
  refine_timer_.setInterval(kRefineDelayMs);
  connect(&refine_timer_, &QTimer::timeout, this, &PictureView::Refine);
  connect(&document_, &DocumentAdapter::PictureEdited, this, [this] {
    ShowPicture();
    PictureChanged();
  });
  connect(&document_, &DocumentAdapter::PictureReplaced, this, [this] {
    ShowPicture();
    PictureChanged();
    FitToWindow();
  });
  PictureChanged();
}

PictureView::~PictureView() = default;

const WorkingImage& PictureView::Working() const {
  return document_.Doc().Working();
}

// The poster's zoom is kept here and the picture's in the document, so looking at a poster leaves
// the picture's zoom as it was.
double PictureView::ZoomPercent() const {
  return poster_ ? poster_zoom_ : Working().ZoomPercent();
}

void PictureView::SetZoom(double zoom_percent) {
  if (poster_) {
    poster_zoom_ = zoom_percent;
  } else {
    document_.Doc().SetZoomPercent(zoom_percent);
  }
}

// Can be empty when the document holds no picture; callers that divide by it or move the centre
// test for that first.
QSize PictureView::ShownSize() const {
  if (poster_) return {poster_->Width(), poster_->Height()};
  return {Working().PictureWidth(), Working().PictureHeight()};
}

// Takes over `reduced`, the small copy drawn where tiles are not there yet, and starts with the
// whole poster fitted to the view.
void PictureView::ShowPoster(const std::filesystem::path& path, int width, int height,
                             Image reduced) {
  // When one poster follows another, centre_ belongs to the earlier poster, and saving it would
  // lose the picture's own place.
  if (!poster_) picture_centre_ = centre_;
  poster_ = std::make_unique<PosterTiles>(path, width, height);
  // Arriving tiles change the pixels but nothing in the frame's key, so the frame has to be
  // declared stale by hand.
  const auto redraw = [this] {
    frame_valid_ = false;
    viewport()->update();
  };
  connect(poster_.get(), &PosterTiles::Opened, this, redraw);
  connect(poster_.get(), &PosterTiles::TilesArrived, this, redraw);
  connect(poster_.get(), &PosterTiles::Failed, this, &PictureView::PosterUnreadable);
  poster_reduced_ = std::move(reduced);
  poster_pyramid_.Reset();
  poster_sharp_ = false;
  ++picture_version_;
  frame_valid_ = false;
  FitToWindow();
  emit ShowingChanged();
}

// Does nothing when no poster is shown. The zoom needs no restoring, since the document kept it;
// the centre comes back from picture_centre_, and must do so before UpdateScrollBars reads it.
void PictureView::ShowPicture() {
  if (!poster_) return;
  poster_.reset();
  poster_reduced_ = Image();
  poster_pyramid_.Reset();
  ++picture_version_;
  frame_valid_ = false;
  centre_ = picture_centre_;
  smooth_ = true;
  refine_timer_.stop();
  UpdateScrollBars();
  viewport()->update();
  emit ShowingChanged();
}

void PictureView::PictureChanged() {
  ++picture_version_;
  pyramid_.Reset();
  stand_in_ = Image();
  frame_valid_ = false;
  UpdateScrollBars();
  viewport()->update();
}

// The picture's size on screen in layout pixels, with at least one pixel a side: 3 pixels at 10 %
// give 0.3, which rounds to 0 and is raised to 1.
QSize PictureView::ContentSize() const {
  const QSize shown = ShownSize();
  if (shown.isEmpty()) return {0, 0};
  const double scale = ZoomPercent() / 100.0;
  const auto side = [scale](int pixels) {
    return static_cast<int>(std::clamp(std::round(pixels * scale), 1.0, kLargestSide));
  };
  return {side(shown.width()), side(shown.height())};
}

QPointF PictureView::ViewportCentre() const {
  return {viewport()->width() / 2.0, viewport()->height() / 2.0};
}

// The origin is where the picture's top left corner lies in the viewport, in whole layout pixels:
// a side of 600 in a view of 801 starts at floor(100.5) = 100, and a larger one scrolled by 250
// starts at -250. The scale is the exact zoom, not the ratio of the rounded sizes.
ViewPlacement PictureView::Placement() const {
  const QSize content = ContentSize();
  const QSize view = viewport()->size();
  const auto origin = [](int content_side, int view_side, int scrolled) {
    // A picture smaller than the view is centred; a larger one starts where it is scrolled to.
    return content_side <= view_side ? std::floor((view_side - content_side) / 2.0)
                                     : -static_cast<double>(scrolled);
  };
  ViewPlacement placement;
  placement.origin = {origin(content.width(), view.width(), horizontalScrollBar()->value()),
                      origin(content.height(), view.height(), verticalScrollBar()->value())};
  placement.scale = ZoomPercent() / 100.0;
  placement.picture_width = ShownSize().width();
  placement.picture_height = ShownSize().height();
  return placement;
}

// Undoes the placement: with the origin at -250 and a scale of 2, viewport x 400 is picture x (400
// + 250) / 2 = 325.
QPointF PictureView::PicturePointAt(QPointF viewport_point) const {
  const ViewPlacement placement = Placement();
  return (viewport_point - placement.origin) / placement.scale;
}

void PictureView::UpdateScrollBars() {
  const QSize content = ContentSize();
  const QSize view = viewport()->size();
  const double scale = ZoomPercent() / 100.0;
  // Setting ranges and values calls scrollContentsBy, which would otherwise overwrite centre_ from
  // bars that are only half set.
  updating_scroll_bars_ = true;
  QScrollBar* horizontal = horizontalScrollBar();
  QScrollBar* vertical = verticalScrollBar();
  horizontal->setRange(0, std::max(0, content.width() - view.width()));
  horizontal->setPageStep(std::max(1, view.width()));
  horizontal->setSingleStep(20);
  vertical->setRange(0, std::max(0, content.height() - view.height()));
  vertical->setPageStep(std::max(1, view.height()));
  vertical->setSingleStep(20);
  // The ranges must be set before this, as a scroll bar clamps its value to them. A picture 4000
  // wide at 50 % in a view of 800 has the range 0 to 1200: centre 2000 scrolls to 600, while
  // centre 3900 asks for 1550 and gets 1200, so centre_ is read back as 3200.
  horizontal->setValue(static_cast<int>(std::lround(centre_.x() * scale - view.width() / 2.0)));
  vertical->setValue(static_cast<int>(std::lround(centre_.y() * scale - view.height() / 2.0)));
  updating_scroll_bars_ = false;
  // Scrolling stops at the edges: what is shown is what counts from now on.
  if (!ShownSize().isEmpty()) centre_ = PicturePointAt(ViewportCentre());
  UpdateCursor();
}

// Changes the zoom so that the picture point under `anchor` stays there, as far as the edges
// allow. In a view 800 wide with the origin at -200 and a scale of 1, anchor 600 is over point
// 800; at 200 % the centre becomes 800 + (400 - 600) / 2 = 700, the bar goes to 1000, and point
// 800 lands at 600 again.
void PictureView::ZoomAbout(double zoom_percent, QPointF anchor) {
  // Written as a negation so that a NaN is turned away along with zero and negative zooms.
  if (!(zoom_percent > 0)) return;
  // Plain numbers, not QPointF arithmetic: GCC 12 takes the inlined operators for dangling
  // pointers here.
  const ViewPlacement before = Placement();
  const double x = (anchor.x() - before.origin.x()) / before.scale;
  const double y = (anchor.y() - before.origin.y()) / before.scale;
  const double scale = zoom_percent / 100.0;
  // The anchor's point was worked out from the old placement above; from here on Placement answers
  // with the new zoom.
  SetZoom(zoom_percent);
  if (!ShownSize().isEmpty()) {
    centre_ = {x + (viewport()->width() / 2.0 - anchor.x()) / scale,
               y + (viewport()->height() / 2.0 - anchor.y()) / scale};
  }
  UpdateScrollBars();
  viewport()->update();
}

void PictureView::ShowActualSize() {
  if (ShownSize().isEmpty()) return;
  ZoomAbout(100, ViewportCentre());
}

void PictureView::FitToWindow() {
  // The viewport's size as it would be without scroll bars, since a fitted picture needs none; the
  // current size would give too small a zoom while bars are showing.
  const QSize view = maximumViewportSize();
  const QSize shown = ShownSize();
  const std::optional<double> zoom =
      FitZoom(shown.width(), shown.height(), view.width(), view.height());
  if (!zoom) return;
  SetZoom(*zoom);
  centre_ = {shown.width() / 2.0, shown.height() / 2.0};
  smooth_ = true;
  refine_timer_.stop();
  UpdateScrollBars();
  viewport()->update();
}

// Draws the document's picture from a smaller copy until PictureChanged drops it. The placement
// still uses the picture's full size, so the copy covers the same area; an empty image goes back
// to the pyramid.
void PictureView::DrawFrom(const Image& reduced) {
  stand_in_ = reduced;
  frame_valid_ = false;
  viewport()->update();
}

double PictureView::FrameRatio() const {
  return viewport()->devicePixelRatio();
}

QSize PictureView::FrameSize() const {
  // Whole pixels that cover the viewport, less a rounding error.
  const auto side = [this](int logical) {
    // 801 layout pixels at a ratio of 1.25 make 1001.25, so 1002 frame pixels. The small
    // subtraction keeps a product a hair above a whole number from adding a pixel.
    return static_cast<int>(std::ceil(logical * FrameRatio() - 1e-9));
  };
  return {side(viewport()->width()), side(viewport()->height())};
}

// The same placement in the screen's own pixels, where the origin may be fractional: 101 at a
// ratio of 1.25 becomes 126.25.
ViewPlacement PictureView::FramePlacement() const {
  ViewPlacement placement = Placement();
  const double ratio = FrameRatio();
  placement.origin = {placement.origin.x() * ratio, placement.origin.y() * ratio};
  placement.scale *= ratio;
  return placement;
}

void PictureView::RenderFrame() {
  const double ratio = FrameRatio();
  if (frame_.size() != FrameSize()) frame_ = QImage(FrameSize(), QImage::Format_RGB32);
  // Lets paintEvent draw the frame at its layout size, one frame pixel to one screen pixel.
  frame_.setDevicePixelRatio(ratio);
  // Fills the surroundings of a picture smaller than the view, and is the whole frame when there
  // is no picture.
  frame_.fill(palette().color(QPalette::Dark));
  RenderQuality quality = smooth_ ? RenderQuality::kSmooth : RenderQuality::kFast;
  // At 100 % on a screen of whole pixels to a layout pixel, every picture pixel fills its own
  // square of them: the picture's pixels as they are, as on any other screen.
  if (ZoomPercent() == 100 && ratio == std::round(ratio)) quality = RenderQuality::kFast;
  if (ShownSize().isEmpty()) return;
  const ViewPlacement placement = FramePlacement();
  const QSize content = ContentSize();
  const QRect shown(static_cast<int>(std::lround(placement.origin.x())),
                    static_cast<int>(std::lround(placement.origin.y())),
                    static_cast<int>(std::lround(content.width() * ratio)),
                    static_cast<int>(std::lround(content.height() * ratio)));
  if (poster_) {
    RenderPoster(placement, shown, quality);
    return;
  }
  // The pyramid's level by the screen's own pixels: on a dense screen a zoomed-out picture keeps
  // the detail its pixels can show.
  const int level =
      DisplayPyramid::LevelFor(placement.scale, placement.picture_width, placement.picture_height);
  const Image& source =
      stand_in_.Empty() ? pyramid_.Level(Working().Picture().Base(), level) : stand_in_;
  RenderPicture(source, placement, shown, quality, frame_);
}

void PictureView::RenderPoster(const ViewPlacement& placement, const QRect& shown,
                               RenderQuality quality) {
  const Image& reduced = poster_reduced_;
  // Frame pixels a pixel of the reduced copy spans.
  const double reduced_scale =
      reduced.Empty() ? kLargestSide : placement.scale * placement.picture_width / reduced.Width();
  // For a poster 20000 wide with a copy 2000 wide, a scale of 0.05 gives 0.05 * 20000 / 2000 = 0.5
  // and the copy is enough; a scale of 0.2 gives 2, and the file's tiles are needed.
  if (reduced_scale <= 1.0) {
    // The reduced copy holds what the screen shows: no tile is needed.
    const int level = DisplayPyramid::LevelFor(reduced_scale, reduced.Width(), reduced.Height());
    RenderPicture(poster_pyramid_.Level(reduced, level), placement, shown, quality, frame_);
    poster_->Want({});
    poster_sharp_ = true;
    return;
  }
  // The reduced copy stands in wherever the file's tiles have not arrived.
  RenderPicture(reduced, placement, shown, quality, frame_);
  // Holds through the early returns below: until the file is open the reduced copy is all there
  // is, and the Opened signal brings another render.
  poster_sharp_ = false;
  if (!poster_->IsOpen()) return;
  const PosterLevel level = poster_->LevelFor(placement.scale);
  const QRect visible = shown.intersected(frame_.rect());
  if (visible.isEmpty()) return;
  constexpr int kSide = PosterTiles::kTileSide;
  // Frame pixels a level pixel spans, and the level's tiles under the frame's pixel centres.
  const double span_x = level.pixel_width * placement.scale;
  const double span_y = level.pixel_height * placement.scale;
  const double ox = placement.origin.x();
  const double oy = placement.origin.y();
  // Rounded up, because the last column and row may be partly filled.
  const int columns = (level.width + kSide - 1) / kSide;
  const int rows = (level.height + kSide - 1) / kSide;
  const auto tile_at = [](double frame, double origin, double span, int count) {
    // Takes the tile under a frame pixel's centre. The clamp is needed because `shown` is rounded,
    // so a pixel at its edge can have its centre slightly outside the picture.
    return std::clamp(static_cast<int>(std::floor((frame + 0.5 - origin) / span / kSide)), 0,
                      count - 1);
  };
  const int c0 = tile_at(visible.left(), ox, span_x, columns);
  const int c1 = tile_at(visible.right(), ox, span_x, columns);
  const int r0 = tile_at(visible.top(), oy, span_y, rows);
  const int r1 = tile_at(visible.bottom(), oy, span_y, rows);
  // The tiles in view put together, so that smooth drawing blends across their edges; a missing
  // tile's place takes the reduced copy's nearest pixels.
  const int window_left = c0 * kSide;
  const int window_top = r0 * kSide;
  Image window(std::min((c1 + 1) * kSide, level.width) - window_left,
               std::min((r1 + 1) * kSide, level.height) - window_top);
  struct Placed {
    int column;
    int row;
  };
  std::vector<Placed> loaded;
  std::vector<PosterTileKey> missing;
  // Reduced pixels to a level pixel: where a level pixel spans 4 poster pixels and the copy is a
  // tenth of the size, this is 0.4, and level pixel 100 reads copy pixel floor(100.5 * 0.4) = 40.
  const double to_reduced_x = level.pixel_width * reduced.Width() / placement.picture_width;
  const double to_reduced_y = level.pixel_height * reduced.Height() / placement.picture_height;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const PosterTileKey key{level.file_level, level.reduction, c, r};
      const QSize size = PosterTiles::TileSize(level, c, r);
      const int left = c * kSide - window_left;
      const int top = r * kSide - window_top;
      if (const Image* tile = poster_->Tile(key)) {
        for (int y = 0; y < size.height(); ++y) {
          // Rows are copied at three bytes a pixel, so offsets across are multiplied by 3.
          std::copy_n(tile->Row(y), 3 * size.width(), window.Row(top + y) + 3 * left);
        }
        loaded.push_back({c, r});
        continue;
      }
      missing.push_back(key);
      for (int y = 0; y < size.height(); ++y) {
        const int ry =
            std::min(reduced.Height() - 1, static_cast<int>((r * kSide + y + 0.5) * to_reduced_y));
        const std::uint8_t* from = reduced.Row(ry);
        std::uint8_t* to = window.Row(top + y) + 3 * left;
        for (int x = 0; x < size.width(); ++x) {
          const int rx =
              std::min(reduced.Width() - 1, static_cast<int>((c * kSide + x + 0.5) * to_reduced_x));
          std::copy_n(from + 3 * rx, 3, to + 3 * x);
        }
      }
    }
  }
  // The tiles nearest the middle of the view first.
  const double middle_x = (ViewportCentre().x() * FrameRatio() - ox) / span_x / kSide;
  const double middle_y = (ViewportCentre().y() * FrameRatio() - oy) / span_y / kSide;
  // Distances are in tiles, from a tile's middle to the view's; tiles equally far away keep their
  // order by row, then column.
  std::stable_sort(missing.begin(), missing.end(),
                   [&](const PosterTileKey& a, const PosterTileKey& b) {
                     const auto distance = [&](const PosterTileKey& key) {
                       return std::hypot(key.column + 0.5 - middle_x, key.row + 0.5 - middle_y);
                     };
                     return distance(a) < distance(b);
                   });
  poster_->Want(missing);
  // A frame pixel belongs to the tile its centre falls in.
  const auto edge = [](int tile, int level_side, double origin, double span) {
    const double at = std::min(static_cast<double>(tile) * kSide, static_cast<double>(level_side));
    // Gives the first frame pixel whose centre is at or past the tile's edge: an edge at 138.3
    // gives ceil(137.8) = 138, whose centre is 138.5. One tile's right edge is the next one's
    // left, so neighbours neither overlap nor leave a gap.
    return static_cast<int>(std::ceil(origin + at * span - 0.5));
  };
  const QPointF window_origin(ox + window_left * span_x, oy + window_top * span_y);
  // Level pixels to advance for one frame pixel, the inverse of the spans.
  const QPointF step(1.0 / span_x, 1.0 / span_y);
  if (missing.empty()) {
    RenderSource(window, window_origin, step, visible, quality, frame_);
    poster_sharp_ = true;
    return;
  }
  // Just the places of loaded tiles are drawn over; elsewhere the reduced copy drawn at the start
  // stays. Its pixels in the window still serve smooth blending along the loaded tiles' edges.
  for (const Placed& tile : loaded) {
    const int left = edge(tile.column, level.width, ox, span_x);
    const int right = edge(tile.column + 1, level.width, ox, span_x);
    const int top = edge(tile.row, level.height, oy, span_y);
    const int bottom = edge(tile.row + 1, level.height, oy, span_y);
    RenderSource(window, window_origin, step,
                 QRect(left, top, right - left, bottom - top).intersected(visible), quality,
                 frame_);
  }
}

void PictureView::paintEvent(QPaintEvent*) {
  // While long work runs the view is disabled and its picture may be half-made or replaced: it
  // shows its last frame and reads no pixel.
  if (isEnabled()) {
    // What the frame depends on besides frame_valid_; with an equal key the kept frame is painted
    // again without rendering.
    FrameKey key{ZoomPercent(), Placement().origin, FrameSize()};
    key.ratio = FrameRatio();
    key.smooth = smooth_;
    key.picture_version = picture_version_;
    if (!frame_valid_ || !(key == frame_key_)) {
      RenderFrame();
      frame_key_ = key;
      frame_valid_ = true;
    }
  }
  QPainter painter(viewport());
  // Happens when the view is resized while disabled: the old frame may not cover the viewport,
  // which nobody else has erased.
  if (frame_.size() != FrameSize()) {
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
  }
  if (!frame_.isNull()) painter.drawImage(0, 0, frame_);
  painter.end();
  emit Painted();
}

// The centre is kept, so the same picture point stays in the middle as far as the edges allow.
void PictureView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// The offsets are not needed, as the frame is drawn anew from the bars' values. When the user or a
// drag scrolled, the centre follows the bars.
void PictureView::scrollContentsBy(int, int) {
  if (!updating_scroll_bars_ && !ShownSize().isEmpty()) {
    centre_ = PicturePointAt(ViewportCentre());
  }
  viewport()->update();
}

void PictureView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  double zoom = ZoomPercent();
  QPointF anchor = ViewportCentre();
  if (event->modifiers().testFlag(Qt::ControlModifier)) {
    // As photo viewers do: about the pointer, rolling away from the user zooms in, by whole
    // notches of 120 eighths of a degree, which a fine wheel or a touchpad sends in parts.
    if ((notch_remainder_ > 0) != (delta > 0)) notch_remainder_ = 0;
    // Three messages of 50 add up to 150: one notch, with 30 left for the next message. The
    // division truncates towards zero, so -150 likewise gives -1 and leaves -30.
    notch_remainder_ += delta;
    const int notches = notch_remainder_ / kWheelNotch;
    notch_remainder_ -= notches * kWheelNotch;
    event->accept();
    // Less than a whole notch leaves the zoom and the drawing quality alone.
    if (notches == 0) return;
    zoom = NotchZoom(zoom, notches);
    anchor = event->position();
  } else {
    // Every wheel message is one step; rolling towards the user zooms in.
    notch_remainder_ = 0;
    zoom = WheelZoom(zoom, delta < 0);
  }
  // Frames are drawn fast while the wheel turns; starting the timer again at every step puts
  // Refine off until the wheel has rested for the whole delay.
  smooth_ = false;
  refine_timer_.start();
  ZoomAbout(zoom, anchor);
  event->accept();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
  press_position_ = event->position().toPoint();
  press_button_ = event->button();
  // Drags are measured from these values rather than from the last move.
  press_scrolled_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
  panning_ = false;
  event->accept();
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
  if (press_button_ != Qt::LeftButton || !event->buttons().testFlag(Qt::LeftButton)) return;
  const QPoint moved = event->position().toPoint() - press_position_;
  if (!panning_ && moved.manhattanLength() < QApplication::startDragDistance()) return;
  // The picture point pressed on follows the pointer, as far as the edges let it.
  panning_ = true;
  UpdateCursor();
  // From a press at scroll value 300, moving 40 to the right gives 260. Counting from the press
  // means that a drag past an edge does not shift the point under the pointer once it comes back.
  horizontalScrollBar()->setValue(press_scrolled_.x() - moved.x());
  verticalScrollBar()->setValue(press_scrolled_.y() - moved.y());
  event->accept();
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool dragged = panning_;
  // A click is a release of the button last pressed, without a drag and near the press; a drag
  // that returns to its start is still no click.
  const bool click = event->button() == press_button_ && !dragged &&
                     (at - press_position_).manhattanLength() < QApplication::startDragDistance();
  press_button_ = Qt::NoButton;
  // Cleared before UpdateCursor, which would otherwise keep the closed hand.
  panning_ = false;
  if (dragged) UpdateCursor();
  if (!click || ShownSize().isEmpty()) return;
  if (event->button() == Qt::LeftButton) {
    ZoomAbout(ClickZoomIn(ZoomPercent()), at);
  } else if (event->button() == Qt::RightButton) {
    ZoomAbout(ClickZoomOut(ZoomPercent()), at);
  }
  event->accept();
}

void PictureView::UpdateCursor() {
  const QSize content = ContentSize();
  const QSize view = viewport()->size();
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (panning_) {
    // The open hand tells that there is something to drag: the picture passes the view on at least
    // one side.
    shape = Qt::ClosedHandCursor;
  } else if (content.width() > view.width() || content.height() > view.height()) {
    shape = Qt::OpenHandCursor;
  }
  if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
}

// The frame's key holds smooth_, so the paint asked for here renders again without frame_valid_
// being cleared.
void PictureView::Refine() {
  smooth_ = true;
  viewport()->update();
}

}  // namespace tesserine
