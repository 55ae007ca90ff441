/*
 * Puts a handler for standard exceptions around Qt's event delivery; an event that threw is
 * reported as not handled, and an empty text opens no box.
 */
#include "app/application.h"

#include <exception>

#include "app/dialogs.h"
#include "app/error_text.h"

namespace tesserine {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    const QString text = ErrorText(error);
    if (!text.isEmpty()) ShowErrorBox(nullptr, text);
  }
  return false;
}

}  // namespace tesserine
