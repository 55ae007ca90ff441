// Drives the desktop program through a same-image mosaic of a picture and saves pictures of the
// main window with the mosaic and of the mosaic settings window.
//
//   take_screenshots PICTURE OUTPUT_FOLDER
//
// Meant to run on a real display (bench/screenshots.sh starts a virtual one), so the windows are
// drawn by the platform the program normally runs on.
#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLibraryInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include "app/hsv_box.h"
#include "app/main_window.h"
#include "app/mosaic_settings_window.h"
#include "app/picture_view.h"
#include "app/program.h"
#include "app/spin_edit.h"

namespace {

// Finds a descendant by object name and control type. A name that is missing or belongs to another
// type ends the run with status 1, so callers use the result without a null check.
template <typename Control = QWidget>
Control* Named(QWidget& window, const char* name) {
  auto* control = window.findChild<Control*>(QString::fromLatin1(name));
  if (!control) {
    std::fprintf(stderr, "take_screenshots: no control %s\n", name);
    std::exit(1);
  }
  return control;
}

// Selecting the old text first makes the typed characters replace it: 60 typed over 100 gives 60,
// not a longer number.
void Type(QWidget& window, const char* box, const char* text) {
  auto* edit = Named<tesserine::SpinEdit>(window, box);
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromLatin1(text));
}

// Draws the widget into a pixmap and writes it in the format named by the path's suffix, PNG for
// both calls below.
void Save(QWidget& window, const QString& path) {
  if (!window.grab().save(path)) {
    std::fprintf(stderr, "take_screenshots: cannot write %s\n", path.toLocal8Bit().constData());
    std::exit(1);
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: take_screenshots PICTURE OUTPUT_FOLDER\n");
    return 2;
  }
  const QString picture = QString::fromLocal8Bit(argv[1]);
  const QDir output(QString::fromLocal8Bit(argv[2]));
  QTranslator qt_french;
  if (qt_french.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_french);
  }
  tesserine::SetProgramFont();
  // Every run starts as a first run, with settings of its own: the pictures never depend on what
  // the user's program remembers, nor change it.
  const QTemporaryDir settings_folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder.path());

  tesserine::ProgramOptions options;
  options.splash_interval_ms = 300;
  options.dialogs.AskOpenFileName = [&](QWidget*) { return picture; };
  options.dialogs.ShowError = [](QWidget*, const QString& message) {
    std::fprintf(stderr, "take_screenshots: %s\n", message.toUtf8().constData());
    std::exit(1);
  };
  tesserine::Program program(options);
  tesserine::MainWindow& main = program.Main();
  tesserine::MosaicSettingsWindow& settings = program.MosaicSettings();
  while (!main.isVisible()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!QTest::qWaitForWindowExposed(&main)) return 1;

  QTest::mouseClick(Named(main, "btnOpen"), Qt::LeftButton);
  QTest::mouseClick(Named(main, "btnMosaique"), Qt::LeftButton);
  if (!QTest::qWaitForWindowExposed(&settings)) return 1;
  auto* kinds = Named<QComboBox>(settings, "ComboBox1");
  QTest::keyClick(kinds, Qt::Key_Home);
  Type(settings, "SpinEdit1", "60");
  Type(settings, "SpinEdit2", "24");
  Type(settings, "SpinEdit5", "1");
  QTest::mouseClick(Named(settings, "CheckBox1"), Qt::LeftButton);
  auto* colours = Named<tesserine::HsvBox>(settings, "HSVBox1");
  QTest::mouseClick(colours, Qt::LeftButton, {}, colours->HueBar().center());
  QTest::mouseClick(colours, Qt::LeftButton, {}, colours->Field().bottomLeft() + QPoint(40, -12));
  // Best match from a folder, so that its options show enabled, at their first values; the
  // mosaic is then made of the picture itself.
  QTest::keyClick(kinds, Qt::Key_Down);
  QTest::keyClick(Named<QComboBox>(settings, "ComboBox2"), Qt::Key_End);
  QTest::qWait(200);
  // The virtual screen is shorter than the window, whose controls then scroll: their page is
  // taken whole, as a taller screen shows it.
  Save(*Named(settings, "SettingsPage"),
       output.filePath(QStringLiteral("screenshot-settings.png")));
  QTest::keyClick(kinds, Qt::Key_Home);

  QTest::mouseClick(Named<QPushButton>(settings, "Button1"), Qt::LeftButton);
  QTest::qWait(500);  // the smooth picture once the view has settled
  Save(main, output.filePath(QStringLiteral("screenshot-main.png")));
  return 0;
}
