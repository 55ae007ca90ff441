#include <QLibraryInfo>
#include <QTranslator>

#include "app/application.h"
#include "app/program.h"
#include "imaging/codecs/file_io.h"
#include "imaging/image.h"

int main(int argc, char* argv[]) {
  tesserine::ReturnLargeBlocksWhenFreed();
  tesserine::InstallSignalCleanup();
  tesserine::Application application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tesserine"));
  QApplication::setApplicationVersion(QStringLiteral("1.4.4"));
  // Windows are hidden and shown for the program's whole life; only the main window ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  // The dialogs and buttons that Qt draws speak French like the rest.
  QTranslator qt_french;
  if (qt_french.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_french);
  }
  tesserine::SetProgramFont();

  tesserine::Program program;
  return QApplication::exec();
}
