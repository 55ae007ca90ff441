/*
 * Draws a finished preview, or a note, in the largest strip that the covering window leaves free.
 * The setters store what they are given and ask for a repaint; the geometry is worked out afresh
 * each time, from FreeRect() through PictureArea() to PictureRect(), and paintEvent() places the
 * caption and the size line around the result.
 */
#include "app/preview_panel.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace tesserine {
namespace {

constexpr int kMargin = 8;
constexpr int kGap = 4;

}  // namespace

PreviewPanel::PreviewPanel(QWidget* viewport) : QWidget(viewport) {
  setObjectName(QStringLiteral("PreviewPanel"));
  // Qt then does not clear the background before a repaint, so paintEvent() has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  hide();
}

void PreviewPanel::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  // A note takes precedence in paintEvent(), so the picture would stay hidden behind one left
  // here.
  note_.clear();
  update();
}

void PreviewPanel::SetNote(const QString& note) {
  note_ = note;
  update();
}

void PreviewPanel::SetSizeLine(const QString& line) {
  if (line == size_line_) return;
  size_line_ = line;
  update();
}

void PreviewPanel::SetCovered(const QRect& covered) {
  if (covered == covered_) return;
  covered_ = covered;
  update();
}

QRect PreviewPanel::FreeRect() const {
  QRect free = rect();
  // Brought from screen to widget coordinates and clipped to the panel; a window lying wholly
  // outside leaves the whole panel free.
  const QRect covered = covered_.isEmpty()
                            ? QRect()
                            : QRect(mapFromGlobal(covered_.topLeft()), covered_.size()) & free;
  if (!covered.isEmpty()) {
    // The larger of the strips beside the window: it is placed at the right, but may be moved.
    const QRect left(free.left(), free.top(), covered.left() - free.left(), free.height());
    const QRect right(covered.right() + 1, free.top(), free.right() - covered.right(),
                      free.height());
    const QRect above(free.left(), free.top(), free.width(), covered.top() - free.top());
    const QRect below(free.left(), covered.bottom() + 1, free.width(),
                      free.bottom() - covered.bottom());
    const auto area = [](const QRect& r) { return r.isValid() ? r.width() * r.height() : 0; };
    // In a 1000 x 600 panel, a 250 x 400 window at (700, 100) leaves 700 x 600 at the left, 50 x
    // 600 at the right and 1000 x 100 above and below: the left strip wins. Of equal strips the
    // first listed is taken.
    free = std::max({left, right, above, below},
                    [&](const QRect& a, const QRect& b) { return area(a) < area(b); });
  }
  // A strip narrower than both margins comes out with a negative width, so callers must check the
  // size.
  return free.adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

int PreviewPanel::LineHeight(const QString& text, int width) const {
  if (text.isEmpty()) return 0;
  return fontMetrics()
      .boundingRect(QRect(0, 0, std::max(1, width), 1000), Qt::TextWordWrap, text)
      .height();
}

QRect PreviewPanel::PictureArea() const {
  const QRect free = FreeRect();
  const int caption = fontMetrics().height();
  const int line = LineHeight(size_line_, free.width());
  return free.adjusted(0, caption + kGap, 0, -(line + kGap));
}

QRect PreviewPanel::PictureRect() const {
  if (picture_.isNull()) return {};
  const QRect area = PictureArea();
  // Never larger than made: a preview is made for the area, and a mosaic smaller than the area is
  // shown at its own size.
  const QSizeF size = QSizeF(picture_.size()) / picture_.devicePixelRatio();
  // Sizes are in logical units: 600 x 300 pixels at a ratio of 2 measure 300 x 150, which a 200 x
  // 200 area reduces to 200 x 100, placed 50 below its top.
  const QSize fitted = size.width() <= area.width() && size.height() <= area.height()
                           ? size.toSize()
                           : size.scaled(QSizeF(area.size()), Qt::KeepAspectRatio).toSize();
  return {area.left() + (area.width() - fitted.width()) / 2,
          area.top() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

void PreviewPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = parentWidget()->palette();
  painter.fillRect(rect(), colours.color(QPalette::Dark));
  painter.setPen(colours.color(QPalette::BrightText));
  const QRect free = FreeRect();
  if (ShowsNote()) {
    painter.drawText(free, Qt::AlignCenter | Qt::TextWordWrap, note_);
    return;
  }
  if (picture_.isNull()) return;
  const QRect shown = PictureRect();
  const int caption = fontMetrics().height();
  painter.drawText(QRect(free.left(), shown.top() - kGap - caption, free.width(), caption),
                   Qt::AlignHCenter | Qt::AlignBottom, tr("Aperçu"));
  // Drawn pixel for pixel when it was made for this area; scaled down while one made for a
  // smaller area is on its way.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(shown, picture_);
  painter.drawText(QRect(free.left(), shown.bottom() + 1 + kGap, free.width(),
                         LineHeight(size_line_, free.width())),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, size_line_);
  // Ended by hand so that painting is over before the slots of Painted() run. The early returns
  // above, for a note or no picture, send no signal.
  painter.end();
  emit Painted();
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

// QWidget ignores mouse events by default, which passes them on to the parent, here the viewport;
// accepting them stops that.
void PreviewPanel::mousePressEvent(QMouseEvent* event) {
  event->accept();
}
void PreviewPanel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}
void PreviewPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
}
void PreviewPanel::wheelEvent(QWheelEvent* event) {
  event->accept();
}

}  // namespace tesserine
