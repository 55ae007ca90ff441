#pragma once

#include <QComboBox>

namespace tesserine {

// The mounted volumes that hold folders, by the paths of their roots.
class DriveBox : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveBox(QWidget* parent = nullptr);

  // Selects the volume that holds `path`, quietly.
  void ShowVolumeOf(const QString& path);
  QString Root() const { return currentText(); }
};

}  // namespace tesserine
