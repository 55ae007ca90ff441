#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

#include "app/display_pyramid.h"
#include "app/view_render.h"
#include "imaging/working_image.h"

namespace tesserine {

class DocumentAdapter;

// Shows the document's picture at any zoom, repainting when the document says it changed. Only
// the visible part is drawn, from a halved copy when zoomed out; while the wheel turns the
// nearest pixels are drawn, and the smooth picture once it has stopped.
class PictureView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit PictureView(DocumentAdapter& document, QWidget* parent = nullptr);

  const WorkingImage& Working() const;

  double ZoomPercent() const { return Working().ZoomPercent(); }
  // Zooms keeping the picture point under `anchor` (viewport pixels) where it is.
  void ZoomAbout(double zoom_percent, QPointF anchor);
  // Shows the whole picture; nothing for an empty one.
  void FitToWindow();
  // Draws the picture from `reduced`, the same picture at a fraction of its size, until the
  // document's picture next changes: a rough picture shown while a file is read is drawn at once,
  // with no halved copies of it to make.
  void DrawFrom(const Image& reduced);

  // The picture point shown at a viewport point, in picture pixels.
  QPointF PicturePointAt(QPointF viewport_point) const;
  QPointF ViewportCentre() const;
  // Size of the whole picture at the current zoom, in screen pixels.
  QSize ContentSize() const;
  bool Smooth() const { return smooth_; }

  static constexpr int kRefineDelayMs = 150;

 signals:
  // After every repaint.
  void Painted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // After the document's picture changed: drop what was drawn from the old one.
  void PictureChanged();
  void SetZoom(double zoom_percent);

  ViewPlacement Placement() const;
  void UpdateScrollBars();
  void RenderFrame();
  void Refine();

  DocumentAdapter& document_;
  DisplayPyramid pyramid_;
  Image stand_in_;  // drawn instead of the pyramid's levels when not empty
  // The picture point shown at the viewport's centre: what zooming and resizing keep in place.
  QPointF centre_;
  bool updating_scroll_bars_ = false;

  QImage frame_;
  struct FrameKey {
    double zoom = 0;
    QPointF origin;
    QSize size;
    bool smooth = false;
    quint64 picture_version = 0;
    bool operator==(const FrameKey&) const = default;
  };
  FrameKey frame_key_;
  bool frame_valid_ = false;
  quint64 picture_version_ = 1;

  bool smooth_ = true;
  QTimer refine_timer_;
  QPoint press_position_;
  Qt::MouseButton press_button_ = Qt::NoButton;
};

}  // namespace tesserine
