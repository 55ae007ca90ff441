#include "app/window_progress_host.h"

#include <QCoreApplication>

#include "app/gauge.h"
#include "app/status_bar.h"

namespace tesserine {

WindowProgressHost::WindowProgressHost(StatusBar& status, Gauge& gauge,
                                       std::function<void(bool locked)> lock,
                                       std::function<void()> fit)
    : status_(status), gauge_(gauge), lock_(std::move(lock)), fit_(std::move(fit)) {}

void WindowProgressHost::SetStatus(const std::string& text) {
  status_.SetPanelText(kStatusPanel, QString::fromStdString(text));
}

void WindowProgressHost::SetGaugeMaximum(int maximum) {
  gauge_.SetMaximum(maximum);
}

void WindowProgressHost::SetGaugePosition(int position) {
  gauge_.SetPosition(position);
}

void WindowProgressHost::ProcessPendingEvents() {
  QCoreApplication::processEvents();
}

void WindowProgressHost::LockControls() {
  lock_(true);
}

void WindowProgressHost::UnlockControls() {
  lock_(false);
}

void WindowProgressHost::FitToWindow() {
  fit_();
}

}  // namespace tesserine
