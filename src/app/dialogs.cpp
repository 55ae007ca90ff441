#include "app/dialogs.h"

#include <exception>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

#include "app/error_text.h"
#include "app/file_dialogs.h"

namespace tesserine {

Dialogs DesktopDialogs() {
  Dialogs dialogs;
  dialogs.AskOpenFileName = RunOpenDialog;
  dialogs.AskSaveFileName = RunSaveDialog;
  dialogs.AskPosterFileName = RunPosterDialog;
  dialogs.ShowError = [](QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), message,
                    QMessageBox::Ok, DialogParent(parent));
    KeepAboveToolWindows(box);
    box.exec();
  };
  dialogs.ShowMessage = [](QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), text,
                    QMessageBox::Ok, DialogParent(parent));
    KeepAboveToolWindows(box);
    box.exec();
  };
  dialogs.AskSaveChanges = AskSaveChangesBox;
  // Whether a browser could be started is not the program's concern: it reports nothing.
  dialogs.OpenUrl = [](const QUrl& address) { QDesktopServices::openUrl(address); };
  dialogs.Beep = [] { QApplication::beep(); };
  return dialogs;
}

SaveChangesAnswer AskSaveChangesBox(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle), question,
                  QMessageBox::NoButton, DialogParent(parent));
  KeepAboveToolWindows(box);
  box.setInformativeText(QCoreApplication::translate(
      "Dialogs", "Les modifications seront perdues si vous ne les enregistrez pas."));
  QPushButton* save =
      box.addButton(QCoreApplication::translate("Dialogs", "Enregistrer"), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(QCoreApplication::translate("Dialogs", "Ne pas enregistrer"),
                                       QMessageBox::DestructiveRole);
  QPushButton* cancel =
      box.addButton(QCoreApplication::translate("Dialogs", "Annuler"), QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == save) return SaveChangesAnswer::kSave;
  if (box.clickedButton() == discard) return SaveChangesAnswer::kDiscard;
  return SaveChangesAnswer::kCancel;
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
