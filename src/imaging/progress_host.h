#pragma once

#include <string>

namespace tesserine {

// What long work (a mosaic, the analysis of a tile library, a web search) tells its host: a status
// text, a gauge, a chance to let pending events run, and the locking of the host's controls. The
// desktop program implements it with widgets, the command line with a progress bar, tests with a
// recorder.
class ProgressHost {
 public:
  virtual ~ProgressHost() = default;
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetGaugeMaximum(int maximum) = 0;
  virtual void SetGaugePosition(int position) = 0;
  virtual void ProcessPendingEvents() = 0;
  // Disables the command bar, the working image's view and the settings' Apply button.
  virtual void LockControls() = 0;
  // Enables them again, and the save button.
  virtual void UnlockControls() = 0;
  // Display only: fit the working image's view to the window.
  virtual void FitToWindow() = 0;
};

// A host that shows nothing.
class SilentHost : public ProgressHost {
 public:
  void SetStatus(const std::string&) override {}
  void SetGaugeMaximum(int) override {}
  void SetGaugePosition(int) override {}
  void ProcessPendingEvents() override {}
  void LockControls() override {}
  void UnlockControls() override {}
  void FitToWindow() override {}
};

}  // namespace tesserine
