#include "app/about_window.h"

#include <QLabel>
#include <QPushButton>

#include "app/logo.h"

namespace tesserine {

AboutWindow::AboutWindow(QWidget* parent)
    : ToolWindow(tr("A propos de"), QSize(kLogoSide, 473), parent) {
  setObjectName(QStringLiteral("AboutWindow"));

  logoImage = new QLabel(this);
  logoImage->setObjectName(QStringLiteral("logoImage"));
  logoImage->setGeometry(0, 0, kLogoSide, kLogoSide);
  logoImage->setPixmap(Logo());

  Label1 = new QLabel(tr("Des mosaïques de photos faites de vos photos"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(0, kLogoSide, kLogoSide, 20);
  Label1->setAlignment(Qt::AlignCenter);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);

  Label2 = new QLabel(tr("Version %1 fr").arg(QStringLiteral(TESSERINE_VERSION)), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(0, kLogoSide + 20, kLogoSide, 20);
  Label2->setAlignment(Qt::AlignCenter);
  QFont large = Label2->font();
  large.setPixelSize(17);
  Label2->setFont(large);

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(8, height() - 8 - 25, width() - 16, 25);
  connect(Button1, &QPushButton::clicked, this, &AboutWindow::Button1Click);
}

void AboutWindow::Button1Click() {
  hide();
}

}  // namespace tesserine
