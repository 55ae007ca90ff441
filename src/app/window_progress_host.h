#pragma once

#include <functional>

#include "imaging/progress_host.h"

namespace tesserine {

class Gauge;
class StatusBar;

// Shows long work in the main window: the state in panel 3 of the status bar, the count on the
// gauge. Pending events run between steps on this same thread, so the windows repaint and
// respond while locked controls keep the user from starting anything else.
class WindowProgressHost : public ProgressHost {
 public:
  WindowProgressHost(StatusBar& status, Gauge& gauge, std::function<void(bool locked)> lock,
                     std::function<void()> fit);

  void SetStatus(const std::string& text) override;
  void SetGaugeMaximum(int maximum) override;
  void SetGaugePosition(int position) override;
  void ProcessPendingEvents() override;
  void LockControls() override;
  void UnlockControls() override;
  void FitToWindow() override;

  static constexpr int kStatusPanel = 3;

 private:
  StatusBar& status_;
  Gauge& gauge_;
  std::function<void(bool)> lock_;
  std::function<void()> fit_;
};

}  // namespace tesserine
