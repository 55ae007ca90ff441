#pragma once

#include <filesystem>

#include <QFrame>
#include <QString>

#include "app/dialogs.h"

class QLabel;
class QPushButton;

namespace tesserine {

// The strip above the view while it shows a poster: which poster, at what size, that the
// commands still act on the working picture, the page of a Deep Zoom poster, and the way back to
// the picture.
class PosterStrip : public QFrame {
  Q_OBJECT

 public:
  explicit PosterStrip(const Dialogs& dialogs, QWidget* parent = nullptr);

  // Tells of the width x height poster written to `path`. The page button shows for a Deep Zoom
  // poster alone, whose page OUT.html lies beside OUT.dzi.
  void Tell(const std::filesystem::path& path, int width, int height);

 signals:
  // "Revenir à l'image" was pressed.
  void PictureWanted();

 private:
  const Dialogs& dialogs_;
  std::filesystem::path page_;
  QLabel* textLabel_;
  QLabel* noteLabel_;
  QPushButton* pageButton_;
  QPushButton* pictureButton_;
};

}  // namespace tesserine
