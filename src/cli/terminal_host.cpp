/*
 * Keeps one terminal line up to date by rewriting it after a carriage return. Phase changes and
 * gauge positions go through Draw, which prints only when the per-mille value differs from the
 * last one drawn, while running counts are printed on every call. Both mark the line as open, so
 * that Finish knows to end it.
 */
#include "cli/terminal_host.h"

#include <algorithm>

namespace tesserine::cli {
namespace {

// The label cut or padded to `columns` characters; UTF-8 sequences count as one character.
std::string FitToColumns(const std::string& text, std::size_t columns) {
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    // Tested from the highest down, since a lead byte of 0xF0 also passes the lower tests.
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    if (shown == columns) break;
    // A sequence cut short at the end of the text is safe here: append stops at the last byte.
    out.append(text, i, length);
    ++shown;
    i += length;
  }
  out.append(columns - shown, ' ');
  return out;
}

}  // namespace

void TerminalHost::SetStatus(const std::string& key) {
  if (key == "mosaic") {
    Phase("Making the mosaic");
  } else if (key == "poster") {
    Phase("Writing the poster");
  } else if (key == "analysis") {
    Phase("Analysing the tiles");
  } else if (!key.empty()) {
    Phase(key);
  }
}

void TerminalHost::SetStatusCount(const std::string& key, int count) {
  if (key == "listing") {
    Counting("Listing the tile folder", count);
  } else {
    SetStatus(key);
  }
}

void TerminalHost::Counting(const std::string& label, int count) {
  if (!enabled_) return;
  std::fprintf(out_, "\r%s %d entries", FitToColumns(label, 36).c_str(), count);
  std::fflush(out_);
  line_open_ = true;
}

void TerminalHost::SetGaugeMaximum(int maximum) {
  // At least 1, because Draw divides by it.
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
  // No per-mille value equals -1, so the new label is drawn even at 0.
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
  // Rounded down: position 1 of 3 gives 333 per mille, 9 marks and 33%.
  const int filled = permille * kWidth / 1000;
  std::fprintf(out_, "\r%s [%s%s] %3d%%", FitToColumns(label_, 36).c_str(),
               std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
               permille / 10);
  std::fflush(out_);
  line_open_ = true;
}

void TerminalHost::Finish() {
  if (enabled_ && line_open_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  // A second call, such as the destructor's, then prints nothing.
  line_open_ = false;
}

}  // namespace tesserine::cli
