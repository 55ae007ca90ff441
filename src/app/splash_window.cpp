/*
 * Shows the logo centred on the desktop and starts its timer only once shown, so time spent before
 * that does not shorten the display. When the timer fires, the window hides and then emits
 * Finished.
 */
#include "app/splash_window.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "app/logo.h"

namespace tesserine {

SplashWindow::SplashWindow(int interval_ms, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashWindow"));
  setWindowTitle(QStringLiteral("TESSERINE"));
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowOpacity(kOpacity);
  setFixedSize(kLogoSide, kLogoSide);

  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("logoImage"));
  logo_->setGeometry(0, 0, kLogoSide, kLogoSide);
  logo_->setPixmap(Logo());

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("splashTimer"));
  timer_->setInterval(interval_ms);
  connect(timer_, &QTimer::timeout, this, &SplashWindow::onTimerFired);

  // The rectangle spans all screens of the desktop. The max keeps the top left corner inside it
  // should the window be larger.
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  move(std::max(desktop.left(), desktop.left() + desktop.width() / 2 - width() / 2),
       std::max(desktop.top(), desktop.top() + desktop.height() / 2 - height() / 2));
}

void SplashWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
}

void SplashWindow::onTimerFired() {
  // The timer repeats by default; stopping it gives one Finished per showing.
  timer_->stop();
  hide();
  emit Finished();
}

}  // namespace tesserine
