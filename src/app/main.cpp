#include <QCommandLineParser>
#include <QLocale>

#include "app/application.h"
#include "app/program.h"
#include "imaging/codecs/file_io.h"
#include "imaging/image.h"

int main(int argc, char* argv[]) {
  tesserine::ReturnLargeBlocksWhenFreed();
  tesserine::InstallSignalCleanup();
  tesserine::Application application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("tesserine"));
  QApplication::setApplicationName(QStringLiteral("tesserine"));
  QApplication::setApplicationVersion(QStringLiteral(TESSERINE_VERSION));
  // Windows are hidden and shown for the program's whole life; only the main window ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  const tesserine::Translations translations(QLocale::system());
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
  // The folders a stopped Deep Zoom export leaves go on the pool, not on the windows' time; they
  // are all gone before the program ends.
  tesserine::RemoveTemporaryFoldersInBackground(true);
  int status = 0;
  {
    tesserine::Program program(std::move(options));
    status = QApplication::exec();
  }
  tesserine::FinishTemporaryFolderRemovals();
  return status;
}
