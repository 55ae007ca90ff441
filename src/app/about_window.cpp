/*
 * Builds a fixed layout from the top down: the logo square, two centred text lines of 20 pixels
 * each, and an OK button placed from the bottom edge. The child widgets are owned by the window,
 * so nothing here deletes them. The button hides the window and leaves the object alive, so it can
 * be shown again.
 */
#include "app/about_window.h"

#include <QLabel>
#include <QPushButton>

#include "app/logo.h"

namespace tesserine {

AboutWindow::AboutWindow(QWidget* parent)
    : ToolWindow(tr("A propos de"), QSize(kLogoSide, 473), parent) {
  setObjectName(QStringLiteral("AboutWindow"));

  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("logoImage"));
  logo_->setGeometry(0, 0, kLogoSide, kLogoSide);
  logo_->setPixmap(Logo());

  noticeLabel_ = new QLabel(tr("Des mosaïques de photos faites de vos photos"), this);
  noticeLabel_->setObjectName(QStringLiteral("Label1"));
  noticeLabel_->setGeometry(0, kLogoSide, kLogoSide, 20);
  noticeLabel_->setAlignment(Qt::AlignCenter);
  QFont bold = noticeLabel_->font();
  bold.setBold(true);
  noticeLabel_->setFont(bold);

  versionLabel_ = new QLabel(tr("Version %1 fr").arg(QStringLiteral(TESSERINE_VERSION)), this);
  versionLabel_->setObjectName(QStringLiteral("Label2"));
  versionLabel_->setGeometry(0, kLogoSide + 20, kLogoSide, 20);
  versionLabel_->setAlignment(Qt::AlignCenter);
  QFont large = versionLabel_->font();
  large.setPixelSize(17);
  versionLabel_->setFont(large);

  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setObjectName(QStringLiteral("Button1"));
  // Measured from the window's bottom: at a height of 473 the button starts at 473 - 8 - 25 = 440.
  okButton_->setGeometry(8, height() - 8 - 25, width() - 16, 25);
  connect(okButton_, &QPushButton::clicked, this, &AboutWindow::onOkClicked);
}

void AboutWindow::onOkClicked() {
  hide();
}

}  // namespace tesserine
