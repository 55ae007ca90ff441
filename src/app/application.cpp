/*
 * Wraps event delivery in a try block, so a std::exception from a handler ends in a message box
 * instead of leaving the event loop. An empty error text shows no box.
 */
#include "app/application.h"

#include <exception>

#include <QMessageBox>

#include "app/dialogs.h"
#include "app/error_text.h"

namespace tesserine {

// QApplication keeps the reference to argc, so the caller's variable must outlive this object.
Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    const QString text = ErrorText(error);
    if (!text.isEmpty()) {
      QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text,
                      QMessageBox::Ok, DialogParent(nullptr));
      KeepAboveToolWindows(box);
      box.exec();
    }
  }
  return false;
}

}  // namespace tesserine
