#include "app/dialogs.h"

#include <exception>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

#include "app/file_dialogs.h"

namespace tesserine {

Dialogs DesktopDialogs() {
  Dialogs dialogs;
  dialogs.AskOpenFileName = RunOpenDialog;
  dialogs.AskSaveFileName = RunSaveDialog;
  dialogs.ShowError = [](QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), message,
                    QMessageBox::Ok, parent);
    box.exec();
  };
  dialogs.ShowMessage = [](QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.exec();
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

void RunCommand(const Dialogs& dialogs, QWidget* parent, const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    dialogs.ShowError(parent, ErrorBoxText(QString::fromUtf8(error.what())));
  }
}

}  // namespace tesserine
