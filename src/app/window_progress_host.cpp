/*
 * Turns status keys into French phrases for one status-bar panel and passes numbers on to the
 * gauge. Both status setters go through StatusText, so a new key needs its words only there. The
 * status bar and the gauge are held by reference and must outlive this object.
 */
#include "app/window_progress_host.h"

#include <QLocale>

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
  if (key == "listing") return tr("Lecture du dossier…");
  // A key with no phrase is shown as it stands rather than dropped.
  return QString::fromStdString(key);
}

QString WindowProgressHost::StatusText(const std::string& key, int count) {
  if (key == "listing") {
    return tr("Lecture du dossier : %1 fichiers…").arg(QLocale().toString(count));
  }
  // Keys other than "listing" ignore the count.
  return StatusText(key);
}

void WindowProgressHost::SetStatusCount(const std::string& key, int count) {
  status_.SetPanelText(kStatusPanel, StatusText(key, count));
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
