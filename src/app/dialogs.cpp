#include "app/dialogs.h"

#include <exception>
#include <memory>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include "app/error_text.h"
#include "app/file_dialogs.h"
#include "app/help_window.h"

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

// What the copies of the desktop's dialogs share: the help window, made when first needed.
struct BrowserFallback {
  std::unique_ptr<HelpWindow> window;
};

void ShowWhereNoBrowserOpened(BrowserFallback& fallback, const QUrl& address) {
  if (address.isLocalFile()) {
    if (!fallback.window) {
      fallback.window = std::make_unique<HelpWindow>(
          [](const QUrl& outside) { QDesktopServices::openUrl(outside); });
    }
    fallback.window->ShowPage(address);
    return;
  }
  ShowBox(QMessageBox::Warning, nullptr,
          HelpWindow::tr("Aucun navigateur web n'a pu être ouvert pour afficher cette adresse."),
          address.toDisplayString());
}

}  // namespace

void StartDesktopBrowser(const QUrl& address, std::function<void()> failed) {
  const QString xdg_open = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (!address.isLocalFile() || xdg_open.isEmpty()) {
    if (!QDesktopServices::openUrl(address)) failed();
    return;
  }
  // Parented to the application, so it outlives the command; it deletes itself once ended.
  auto* launcher = new QProcess(QCoreApplication::instance());
  QObject::connect(launcher, &QProcess::finished, launcher,
                   [launcher, failed](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || code != 0) failed();
                     launcher->deleteLater();
                   });
  QObject::connect(launcher, &QProcess::errorOccurred, launcher,
                   [launcher, failed](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     failed();
                     launcher->deleteLater();
                   });
  launcher->start(xdg_open, {address.toString()});
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  ShowBox(QMessageBox::Critical, parent, message);
}

Dialogs DesktopDialogs(BrowserStart start_browser) {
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
  const auto fallback = std::make_shared<BrowserFallback>();
  dialogs.OpenUrl = [start_browser = std::move(start_browser), fallback](const QUrl& address) {
    // A launcher may end after the dialogs are gone: it then shows nothing.
    const std::weak_ptr<BrowserFallback> still = fallback;
    start_browser(address, [still, address] {
      if (const auto alive = still.lock()) ShowWhereNoBrowserOpened(*alive, address);
    });
  };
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
