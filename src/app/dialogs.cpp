#include "app/dialogs.h"

#include <exception>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

#include "app/error_text.h"
#include "app/file_dialogs.h"

namespace tesserine {
namespace {

// Every box of the program: its caption, above the tool windows, over the window the user is in.
void ShowBox(QMessageBox::Icon icon, QWidget* parent, const QString& text,
             const QString& reason = {}) {
  QMessageBox box(icon, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok,
                  DialogParent(parent));
  box.setInformativeText(reason);
  KeepAboveToolWindows(box);
  box.exec();
}

}  // namespace

void ShowErrorBox(QWidget* parent, const QString& message) {
  ShowBox(QMessageBox::Critical, parent, message);
}

Dialogs DesktopDialogs() {
  Dialogs dialogs;
  dialogs.AskOpenFileName = RunOpenDialog;
  dialogs.AskSaveFileName = RunSaveDialog;
  dialogs.AskPosterFileName = RunPosterDialog;
  dialogs.ShowError = ShowErrorBox;
  dialogs.ShowMessage = [](QWidget* parent, const QString& text) {
    ShowBox(QMessageBox::Warning, parent, text);
  };
  dialogs.ShowWarning = [](QWidget* parent, const QString& text, const QString& reason) {
    ShowBox(QMessageBox::Warning, parent, text, reason);
  };
  // Whether a browser could be started is not the program's concern: it reports nothing.
  dialogs.OpenUrl = [](const QUrl& address) { QDesktopServices::openUrl(address); };
  dialogs.Beep = [] { QApplication::beep(); };
  return dialogs;
}

QString ErrorBoxText(const QString& message) {
  if (message.endsWith(QLatin1Char('.'))) return message;
  return message + QLatin1Char('.');
}

QWidget* DialogParent(QWidget* parent) {
  // The window the user is in, when it is one of the program's: a dialog over it is seen.
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  return parent;
}

void KeepAboveToolWindows(QWidget& dialog) {
  // The tool windows stay on top of the others; a dialog must stay on top of them.
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void RunCommand(const Dialogs& dialogs, QWidget* parent, const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    const QString text = ErrorText(error);
    // Work the user stopped is no failure.
    if (!text.isEmpty()) dialogs.ShowError(parent, text);
  }
}

}  // namespace tesserine
