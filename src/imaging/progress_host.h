#pragma once

#include <string>

#include "imaging/cancel.h"

namespace tesserine {

// What long work (a mosaic, the analysis of a tile library, a filter, a web search) tells its
// host, and how the host stops it: a status key (the host words it: "mosaic", "analysis"), a
// gauge, a chance to let pending events run, and the cancellation token of the work. The desktop
// program implements it with widgets, the command line with a progress bar, tests with a
// recorder. Locking controls and fitting the view are the hosts' own business around a command.
class ProgressHost {
 public:
  virtual ~ProgressHost() = default;
  // A status key, or "" when the work leaves its phase.
  virtual void SetStatus(const std::string& key) = 0;
  // A status whose end is not known in advance, with what was counted so far (the entries of a
  // folder being listed). Hosts that have no words for the count show the key alone.
  virtual void SetStatusCount(const std::string& key, int count) {
    static_cast<void>(count);
    SetStatus(key);
  }
  virtual void SetGaugeMaximum(int maximum) = 0;
  virtual void SetGaugePosition(int position) = 0;
  virtual void ProcessPendingEvents() = 0;

  // Kept so that older callers still compile; the document locks and fits around its commands.
  virtual void LockControls() {}
  virtual void UnlockControls() {}
  virtual void FitToWindow() {}

  // The token the work checks between rows, tiles, files and requests. The host cancels it (a
  // stop button, Escape, a signal); whoever starts a job resets it.
  CancelToken& Cancellation() { return cancellation_; }
  const CancelToken& Cancellation() const { return cancellation_; }
  // Lets pending events run, then stops the work (throws Cancelled) when it was asked to.
  void Step() {
    ProcessPendingEvents();
    cancellation_.ThrowIfCancelled();
  }

 private:
  CancelToken cancellation_;
};

// A host that shows nothing.
class SilentHost : public ProgressHost {
 public:
  void SetStatus(const std::string&) override {}
  void SetGaugeMaximum(int) override {}
  void SetGaugePosition(int) override {}
  void ProcessPendingEvents() override {}
};

}  // namespace tesserine
