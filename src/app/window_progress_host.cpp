#include "app/window_progress_host.h"

#include "app/gauge.h"
#include "app/status_bar.h"

namespace tesserine {

WindowProgressHost::WindowProgressHost(StatusBar& status, Gauge& gauge)
    : status_(status), gauge_(gauge) {}

QString WindowProgressHost::StatusText(const std::string& key) {
  if (key.empty()) return {};
  if (key == "mosaic") return tr("Création de la mosaïque en cours");
  if (key == "analysis") return tr("Analyse des images en cours");
  if (key == "search") return tr("Recherche en cours");
  return QString::fromStdString(key);
}

void WindowProgressHost::SetStatus(const std::string& key) {
  status_.SetPanelText(kStatusPanel, StatusText(key));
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

}  // namespace tesserine
