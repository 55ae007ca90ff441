#include "cli/terminal_host.h"

#include <algorithm>

namespace tesserine::cli {

void TerminalHost::SetStatus(const std::string& text) {
  if (!text.empty()) Phase(text);
}

void TerminalHost::SetGaugeMaximum(int maximum) {
  maximum_ = std::max(1, maximum);
  drawn_permille_ = -1;
}

void TerminalHost::SetGaugePosition(int position) {
  position_ = position;
  Draw();
}

void TerminalHost::Phase(const std::string& label) {
  label_ = label;
  position_ = 0;
  drawn_permille_ = -1;
  Draw();
}

void TerminalHost::Draw() {
  if (!enabled_) return;
  const int permille =
      static_cast<int>(std::clamp<long long>(1000LL * position_ / maximum_, 0, 1000));
  if (permille == drawn_permille_) return;
  drawn_permille_ = permille;
  constexpr int kWidth = 30;
  const int filled = permille * kWidth / 1000;
  std::fprintf(out_, "\r%-36.36s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), permille / 10);
  std::fflush(out_);
  line_open_ = true;
}

void TerminalHost::Finish() {
  if (enabled_ && line_open_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  line_open_ = false;
}

}  // namespace tesserine::cli
