#pragma once

#include <cstdio>
#include <string>

#include "imaging/progress_host.h"

namespace tesserine::cli {

// Shows long work as a one-line progress bar on a terminal; silent when not enabled.
class TerminalHost : public ProgressHost {
 public:
  TerminalHost(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
  ~TerminalHost() override { Finish(); }

  void SetStatus(const std::string& text) override;
  void SetStatusCount(const std::string& key, int count) override;
  void SetGaugeMaximum(int maximum) override;
  void SetGaugePosition(int position) override;
  void ProcessPendingEvents() override {}
  void LockControls() override {}
  void UnlockControls() override {}
  void FitToWindow() override {}

  // Shows a phase of its own ("Reading photo.jpg") with a per-cent bar.
  void Phase(const std::string& label);
  // Shows a phase whose end is not known, with what it counted so far ("Listing: 2560 entries").
  void Counting(const std::string& label, int count);
  // Ends the bar's line.
  void Finish();

 private:
  void Draw();

  std::FILE* out_;
  bool enabled_;
  std::string label_;
  int maximum_ = 100;
  int position_ = 0;
  int drawn_permille_ = -1;
  bool line_open_ = false;
};

}  // namespace tesserine::cli
