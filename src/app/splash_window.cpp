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

  logoImage = new QLabel(this);
  logoImage->setObjectName(QStringLiteral("logoImage"));
  logoImage->setGeometry(0, 0, kLogoSide, kLogoSide);
  logoImage->setPixmap(Logo());

  splashTimer = new QTimer(this);
  splashTimer->setObjectName(QStringLiteral("splashTimer"));
  splashTimer->setInterval(interval_ms);
  connect(splashTimer, &QTimer::timeout, this, &SplashWindow::splashTimerTimer);

  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  move(std::max(desktop.left(), desktop.left() + desktop.width() / 2 - width() / 2),
       std::max(desktop.top(), desktop.top() + desktop.height() / 2 - height() / 2));
}

void SplashWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  splashTimer->start();
}

void SplashWindow::splashTimerTimer() {
  splashTimer->stop();
  hide();
  emit Finished();
}

}  // namespace tesserine
