#pragma once

#include <functional>

#include <QString>
#include <QUrl>

#include "imaging/codecs/poster_writer.h"

class QWidget;

namespace tesserine {

// The file a poster goes to, and the compression of a TIFF poster's tiles that the chosen type of
// file sets.
struct PosterFileChoice {
  QString path;  // empty when cancelled
  TiffCompression tiff_compression = TiffCompression::kJpeg;
};

// Everything that would open a modal dialog, leave the program or make a sound. The program
// installs the desktop's versions; tests install functions that answer at once, so every command
// runs without a dialog on screen.
struct Dialogs {
  // The open and save dialogs: a path, empty when cancelled. The save dialog may change the JPEG
  // quality for this save through its format options (kept as it was when cancelled).
  std::function<QString(QWidget* parent)> AskOpenFileName;
  std::function<QString(QWidget* parent, int& jpeg_quality)> AskSaveFileName;
  // The save dialog of a poster, which lists the formats posters are written in alone.
  std::function<PosterFileChoice(QWidget* parent)> AskPosterFileName;
  // The standard error box, given the finished message: an error icon and an OK button.
  std::function<void(QWidget* parent, const QString& message)> ShowError;
  // The program's own message box about a problem the work met: a warning icon and an OK button.
  std::function<void(QWidget* parent, const QString& text)> ShowMessage;
  // The same box when the text alone does not say what went wrong: `reason` is shown below it.
  std::function<void(QWidget* parent, const QString& text, const QString& reason)> ShowWarning;
  // Hands an address to the desktop's web browser.
  std::function<void(const QUrl& address)> OpenUrl;
  // The desktop's default beep.
  std::function<void()> Beep;
};

// Starts the desktop's web browser on an address; `failed` runs, at once or once the browser's
// launcher has ended, when none could show it.
using BrowserStart = std::function<void(const QUrl& address, std::function<void()> failed)>;

// The desktop's: xdg-open for a local page, whose exit status says whether a program could show
// it (QDesktopServices only says whether it started xdg-open), else QDesktopServices.
void StartDesktopBrowser(const QUrl& address, std::function<void()> failed);

// File dialogs, message boxes and the browser of the desktop. A local page that no browser could
// show, the help page first of all, is shown in the program's own help window; for any other
// address a warning box says that no browser opened.
Dialogs DesktopDialogs(BrowserStart start_browser = StartDesktopBrowser);

// The desktop's error box of the program, as ShowError shows it, for a failure that reached the
// event loop where no Dialogs are at hand.
void ShowErrorBox(QWidget* parent, const QString& message);

// Caption of the program's message boxes.
inline constexpr char kApplicationTitle[] = "TESSERINE Free Edition";

// The error box's text: the message, with a full stop added when it lacks one.
QString ErrorBoxText(const QString& message);

// The parent of a dialog asked for by `parent`: the window the user is in when there is one.
QWidget* DialogParent(QWidget* parent);
// Makes a dialog stay above the tool windows, which stay above the program's other windows.
void KeepAboveToolWindows(QWidget& dialog);

// Runs a command; an exception that leaves it is shown in the error box, worded in French from
// its kind, and the program goes on. Work the user stopped shows nothing.
void RunCommand(const Dialogs& dialogs, QWidget* parent, const std::function<void()>& command);

}  // namespace tesserine
