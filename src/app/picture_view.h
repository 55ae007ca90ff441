#pragma once

#include <filesystem>
#include <memory>

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

#include "app/display_pyramid.h"
#include "app/view_render.h"
#include "imaging/working_image.h"

namespace tesserine {

class DocumentAdapter;
class PosterTiles;

// Shows the document's picture at any zoom, repainting when the document says it changed. Only
// the visible part is drawn, from a halved copy when zoomed out; while the wheel turns the
// nearest pixels are drawn, and the smooth picture once it has stopped.
//
// The plain wheel zooms about the centre by the program's own steps, rolling towards the user
// zooming in; with Ctrl it zooms about the pointer as photo viewers do (see NotchZoom). A left
// click zooms in and a right click out about the clicked point; dragging with the left button
// moves the picture.
//
// The zoom counts the layout's pixels (100 % is one picture pixel a layout pixel); the frame has
// the screen's own, so that on a dense screen the pyramid's level and a poster's tiles are chosen
// for them, and a picture at 50 % on a screen of two pixels a layout pixel keeps all its detail.
//
// It may show a poster instead, which it never holds whole: its reduced copy while that is as
// large as what is shown, and past it the tiles in view read from the file at the level the zoom
// needs, the reduced copy standing in until they arrive. Any change of the document's picture
// shows the picture again.
class PictureView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit PictureView(DocumentAdapter& document, QWidget* parent = nullptr);
  ~PictureView() override;

  const WorkingImage& Working() const;

  // The zoom of what is shown: the document's for its picture, the view's own for a poster.
  double ZoomPercent() const;
  // Zooms keeping the picture point under `anchor` (viewport pixels) where it is.
  void ZoomAbout(double zoom_percent, QPointF anchor);
  // Shows the whole picture; nothing for an empty one.
  void FitToWindow();
  // Shows the picture at 100 %, one of its pixels to a pixel of the screen's layout (a square of
  // the screen's own pixels on a dense screen), about the view's centre; nothing for an empty one.
  void ShowActualSize();
  // Draws the picture from `reduced`, the same picture at a fraction of its size, until the
  // document's picture next changes: a rough picture shown while a file is read is drawn at once,
  // with no halved copies of it to make.
  void DrawFrom(const Image& reduced);

  // Shows the width x height poster written to `path` instead of the picture, fitted, drawn from
  // `reduced` (the poster made smaller) at first.
  void ShowPoster(const std::filesystem::path& path, int width, int height, Image reduced);
  // Shows the document's picture again, at the zoom and place it had.
  void ShowPicture();
  bool ShowsPoster() const { return poster_ != nullptr; }
  // With a poster shown: whether the last frame drew everything in view from pixels as fine as
  // the screen's (the reduced copy when it suffices, else tiles read from the file).
  bool PosterSharp() const { return poster_ != nullptr && poster_sharp_; }
  // The poster's tiles read from its file; null when the picture is shown.
  PosterTiles* Poster() const { return poster_.get(); }
  // The size of what is shown, the picture or the poster, in its own pixels.
  QSize ShownSize() const;

  // The picture point shown at a viewport point, in picture pixels.
  QPointF PicturePointAt(QPointF viewport_point) const;
  QPointF ViewportCentre() const;
  // Size of the whole picture at the current zoom, in screen pixels.
  QSize ContentSize() const;
  bool Smooth() const { return smooth_; }
  // The last frame drawn: the viewport in the screen's own pixels, devicePixelRatio() times its
  // size, with that ratio.
  const QImage& Frame() const { return frame_; }

  static constexpr int kRefineDelayMs = 150;
  // A wheel's notch in QWheelEvent::angleDelta's eighths of a degree.
  static constexpr int kWheelNotch = 120;

 signals:
  // After every repaint.
  void Painted();
  // A poster is shown instead of the picture, or the picture again.
  void ShowingChanged();
  // The poster's file cannot be read (any more): the reduced copy stands in.
  void PosterUnreadable(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // After the document's picture changed: drop what was drawn from the old one.
  void PictureChanged();
  void RenderPoster(const ViewPlacement& placement, const QRect& shown, RenderQuality quality);
  void SetZoom(double zoom_percent);

  // Where the picture lies in the viewport's layout pixels, and in the frame's: the screen's own.
  ViewPlacement Placement() const;
  ViewPlacement FramePlacement() const;
  double FrameRatio() const;
  QSize FrameSize() const;
  void UpdateScrollBars();
  // An open hand where the picture can be dragged, a closed one while it is.
  void UpdateCursor();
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
    double ratio = 1;
    bool smooth = false;
    quint64 picture_version = 0;
    bool operator==(const FrameKey&) const = default;
  };
  FrameKey frame_key_;
  bool frame_valid_ = false;
  quint64 picture_version_ = 1;

  std::unique_ptr<PosterTiles> poster_;
  Image poster_reduced_;
  DisplayPyramid poster_pyramid_;
  double poster_zoom_ = 100;
  bool poster_sharp_ = false;
  // Where the picture was shown before the poster, to come back to.
  QPointF picture_centre_;

  bool smooth_ = true;
  QTimer refine_timer_;
  // What the wheel has turned with Ctrl held short of a whole notch, in the direction it turns.
  int notch_remainder_ = 0;
  QPoint press_position_;
  Qt::MouseButton press_button_ = Qt::NoButton;
  QPoint press_scrolled_;  // the scroll bars' values at the press
  // The left button has moved the pointer past the drag distance: no click, the picture follows.
  bool panning_ = false;
};

}  // namespace tesserine
