#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace tesserine {

// The frameless window that shows the logo while the program starts. Once shown it waits for
// its timer, then hides and reports that it is done.
class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultIntervalMs = 3000;
  static constexpr double kOpacity = 250.0 / 255.0;

  explicit SplashWindow(int interval_ms = kDefaultIntervalMs, QWidget* parent = nullptr);

 signals:
  void Finished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onTimerFired();

  QLabel* logo_;
  QTimer* timer_;
};

}  // namespace tesserine
