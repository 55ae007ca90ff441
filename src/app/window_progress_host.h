#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include "imaging/progress_host.h"

namespace tesserine {

class Gauge;
class StatusBar;

// Shows long work in the main window: the state in panel 3 of the status bar, the count on the
// gauge. Pending events run between steps on this same thread, so the windows repaint and
// respond (and the stop button and Escape reach the token) while the document is busy.
class WindowProgressHost : public ProgressHost {
  Q_DECLARE_TR_FUNCTIONS(WindowProgressHost)

 public:
  WindowProgressHost(StatusBar& status, Gauge& gauge);

  void SetStatus(const std::string& key) override;
  void SetStatusCount(const std::string& key, int count) override;
  void SetGaugeMaximum(int maximum) override;
  void SetGaugePosition(int position) override;
  void ProcessPendingEvents() override;

  // The words of a status key, and of one that comes with a count.
  static QString StatusText(const std::string& key);
  static QString StatusText(const std::string& key, int count);
  // The time a job still needs, in words: "reste 45 s", "reste 2 min 05 s", "reste 1 h 20 min".
  static QString TimeLeftText(qint64 seconds);

  static constexpr int kStatusPanel = 3;
  // How often the time left of a poster is worked out again.
  static constexpr qint64 kTimeLeftEveryMs = 500;

 private:
  // A poster's status with the time it still needs, from the gauge's pace since it started.
  void ShowTimeLeft(bool now);

  StatusBar& status_;
  Gauge& gauge_;
  std::string key_;
  int maximum_ = 100;
  int position_ = 0;
  QElapsedTimer started_;
  QElapsedTimer shown_;
};

}  // namespace tesserine
