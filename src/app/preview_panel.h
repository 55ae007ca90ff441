#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace tesserine {

// What the preview of the mosaic looks like over the main window's view: laid over the whole of
// the view's viewport, it shows in the part of it that the settings window leaves uncovered a
// thin caption, the preview fitted and centred, and under it the line that tells the mosaic's
// size; or a short note instead of the preview. It takes the mouse's clicks and wheel, which
// would otherwise act on the picture it hides.
class PreviewPanel : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewPanel(QWidget* viewport);

  // The preview, its pixels at the screen's device pixel ratio.
  void SetPicture(QImage picture);
  // A note shown instead of a preview.
  void SetNote(const QString& note);
  void SetSizeLine(const QString& line);
  // The window over the view (global coordinates), empty when none.
  void SetCovered(const QRect& covered);

  const QImage& Picture() const { return picture_; }
  const QString& Note() const { return note_; }
  const QString& SizeLine() const { return size_line_; }
  bool ShowsNote() const { return !note_.isEmpty(); }
  // Where a preview may be drawn, and where the last one was, in this widget's coordinates.
  QRect PictureArea() const;
  QRect PictureRect() const;

 signals:
  // After a repaint that showed a preview.
  void Painted();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // The part of this widget that the covering window leaves free, less a margin.
  QRect FreeRect() const;
  int LineHeight(const QString& text, int width) const;

  QImage picture_;
  QString note_;
  QString size_line_;
  QRect covered_;
};

}  // namespace tesserine
