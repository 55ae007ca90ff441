#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

#include "app/display_pyramid.h"
#include "app/view_render.h"
#include "imaging/working_image.h"

namespace tesserine {

// Shows the working image, which it owns, at any zoom. Only the visible part is drawn, from a
// halved copy when zoomed out; while the wheel turns the nearest pixels are drawn, and the
// smooth picture once it has stopped.
class PictureView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);

  WorkingImage& Working() { return working_; }
  const WorkingImage& Working() const { return working_; }

  // Must be called after anything replaced or changed the working image's picture.
  void PictureChanged();

  double ZoomPercent() const { return working_.ZoomPercent(); }
  // Zooms keeping the picture point under `anchor` (viewport pixels) where it is.
  void ZoomAbout(double zoom_percent, QPointF anchor);
  // Shows the whole picture; nothing for an empty one.
  void FitToWindow();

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
  ViewPlacement Placement() const;
  void UpdateScrollBars();
  void RenderFrame();
  void Refine();

  WorkingImage working_;
  DisplayPyramid pyramid_;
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
  // What the pyramid was made from, to notice a picture changed behind the view's back.
  const std::uint8_t* pyramid_pixels_ = nullptr;
  QSize pyramid_size_;

  bool smooth_ = true;
  QTimer refine_timer_;
  QPoint press_position_;
  Qt::MouseButton press_button_ = Qt::NoButton;
};

}  // namespace tesserine
