/*
 * Puts long work on display: a status key becomes translated words in a status bar panel, and
 * counts go to the gauge. The key, maximum and position are kept as they arrive, because a
 * poster's time left is worked out from them. SetStatus with the poster key starts the clock, so
 * it has to come before the positions it times.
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
  if (key == "poster") return tr("Création du poster en cours");
  if (key == "analysis") return tr("Analyse des images en cours");
  if (key == "search") return tr("Recherche en cours");
  if (key == "listing") return tr("Lecture du dossier…");
  // An unknown key is shown as it stands.
  return QString::fromStdString(key);
}

QString WindowProgressHost::StatusText(const std::string& key, int count) {
  if (key == "listing") {
    return tr("Lecture du dossier : %1 fichiers…").arg(QLocale().toString(count));
  }
  return StatusText(key);
}

void WindowProgressHost::SetStatusCount(const std::string& key, int count) {
  status_.SetPanelText(kStatusPanel, StatusText(key, count));
}

QString WindowProgressHost::TimeLeftText(qint64 seconds) {
  if (seconds < 60) return tr("reste %1 s").arg(seconds);
  const auto two_digits = [](qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
  };
  if (seconds < 3600)
    return tr("reste %1 min %2 s").arg(seconds / 60).arg(two_digits(seconds % 60));
  return tr("reste %1 h %2 min").arg(seconds / 3600).arg(two_digits(seconds / 60 % 60));
}

void WindowProgressHost::SetStatus(const std::string& key) {
  key_ = key;
  if (key == "poster") started_.start();
  status_.SetPanelText(kStatusPanel, StatusText(key));
}

void WindowProgressHost::SetGaugeMaximum(int maximum) {
  maximum_ = maximum;
  gauge_.SetMaximum(maximum);
}

void WindowProgressHost::SetGaugePosition(int position) {
  position_ = position;
  gauge_.SetPosition(position);
  if (key_ == "poster") ShowTimeLeft(false);
}

void WindowProgressHost::ShowTimeLeft(bool now) {
  // Positions arriving within 500 ms of the last refresh leave the panel as it is.
  if (!now && shown_.isValid() && shown_.elapsed() < kTimeLeftEveryMs) return;
  shown_.start();
  QString text = StatusText(key_);
  if (position_ > 0 && maximum_ > position_ && started_.isValid()) {
    const qint64 elapsed = started_.elapsed();
    // Assumes a steady pace: 10 s spent on 25 of 100 steps leaves 10000 * 75 / 25 = 30000 ms. The
    // test above keeps the divisor above zero.
    const qint64 left = elapsed * (maximum_ - position_) / position_;
    // Rounds up to whole seconds, so 1 ms left reads 1 s and not 0 s.
    text += QStringLiteral(" — ") + TimeLeftText((left + 999) / 1000);
  }
  status_.SetPanelText(kStatusPanel, text);
}

void WindowProgressHost::ProcessPendingEvents() {
  QCoreApplication::processEvents();
}

}  // namespace tesserine
