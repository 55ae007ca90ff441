#include "app/application.h"

#include <exception>

#include <QMessageBox>

#include "app/dialogs.h"

namespace tesserine {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                    ErrorBoxText(QString::fromUtf8(error.what())), QMessageBox::Ok);
    box.exec();
  }
  return false;
}

}  // namespace tesserine
