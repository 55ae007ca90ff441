#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/application.h"
#include "app/program.h"
#include "imaging/image.h"

int main(int argc, char* argv[]) {
  tesserine::ReturnLargeBlocksWhenFreed();
  tesserine::Application application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("tesserine"));
  QApplication::setApplicationName(QStringLiteral("tesserine"));
  QApplication::setApplicationVersion(QStringLiteral(TESSERINE_VERSION));
  // Windows are hidden and shown for the program's whole life; only the main window ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  // The dialogs and buttons that Qt draws speak French like the rest.
  QTranslator qt_french;
  if (qt_french.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_french);
  }
  tesserine::SetProgramFont();

  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("picture to open"));
  parser.process(application);

  tesserine::ProgramOptions options;
  if (!parser.positionalArguments().isEmpty()) {
    options.open_at_start = parser.positionalArguments().front();
  }
  tesserine::Program program(std::move(options));
  return QApplication::exec();
}
