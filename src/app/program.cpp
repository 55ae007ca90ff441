#include "app/program.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>

#include "app/about_window.h"
#include "app/document_adapter.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/main_window.h"
#include "app/mosaic_settings_window.h"
#include "app/status_bar.h"
#include "app/web_search_window.h"
#include "mosaic/analysis_cache.h"

namespace tesserine {

void SetProgramFont() {
  // The windows are laid out in Tahoma's measures; Wine's free Tahoma, built into the program,
  // stands in where the desktop has none.
  if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
    QFontDatabase::addApplicationFont(QStringLiteral(":/tesserine/fonts/tahoma.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/tesserine/fonts/tahomabd.ttf"));
  }
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  QApplication::setFont(font);
}

Translations::Translations(const QLocale& locale)
    : program_(std::make_unique<QTranslator>()), qt_(std::make_unique<QTranslator>()) {
  if (locale.language() == QLocale::English &&
      program_->load(QStringLiteral(":/tesserine/i18n/tesserine_en.qm"))) {
    english_ = true;
    QCoreApplication::installTranslator(program_.get());
    return;
  }
  // The dialogs and buttons that Qt draws speak French like the rest.
  if (qt_->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt_.get());
  }
}

Translations::~Translations() {
  QCoreApplication::removeTranslator(program_.get());
  QCoreApplication::removeTranslator(qt_.get());
}

Program::Program(ProgramOptions options) : options_(std::move(options)) {
  adapter_ = std::make_unique<DocumentAdapter>(document_);
  splash_ = std::make_unique<SplashWindow>(options_.splash_interval_ms);
  main_ = std::make_unique<MainWindow>(*adapter_, options_.dialogs);
  // Connected before the splash window shows: creating the other windows can let its timer fire.
  QObject::connect(splash_.get(), &SplashWindow::Finished, main_.get(), &QWidget::show);
  if (!options_.open_at_start.isEmpty()) {
    QObject::connect(splash_.get(), &SplashWindow::Finished, main_.get(),
                     [this] { main_->OpenFile(options_.open_at_start); });
  }
  splash_->show();
  ProgressHost& host = main_->Host();
  filters_ = std::make_unique<FilterWindow>(*adapter_, host, options_.dialogs);
  mosaic_settings_ = std::make_unique<MosaicSettingsWindow>(*adapter_, host, options_.dialogs);
  mosaic_settings_->SetCacheFolder(DefaultCacheFolder());
  about_ = std::make_unique<AboutWindow>();
  folder_source_ = std::make_unique<FolderSourceWindow>(options_.dialogs);
  web_search_ = std::make_unique<WebSearchWindow>(options_.dialogs);

  const auto splash_rectangle = [this] { return splash_->frameGeometry(); };
  for (ToolWindow* window :
       std::initializer_list<ToolWindow*>{filters_.get(), mosaic_settings_.get(), about_.get(),
                                          folder_source_.get(), web_search_.get()}) {
    window->SetAnchor(splash_rectangle);
  }
  // The settings window keeps beside the main window, whose view shows the mosaic's preview.
  mosaic_settings_->ShowPreviewOver(main_->View(), *main_);
  mosaic_settings_->SetTellStatus(
      [this](const QString& text) { main_->Status().SetPanelText(StatusBar::kHintPanel, text); });

  main_->SetToolWindows(
      {filters_.get(), mosaic_settings_.get(), about_.get(), folder_source_.get()});
  main_->SetEndProgram(options_.end_program);
  // The undo button follows the document's history: a tile source has nothing to disable.
  const TileSourceMosaic mosaic{
      &document_.Library(), [] {},
      [this](const Document::LibraryFill& fill, const std::vector<TileCredit>& item_credits,
             const std::function<void()>& started) {
        mosaic_settings_->MakeDifferentImagesMosaic(fill, item_credits, started);
      }};
  folder_source_->SetMosaic(mosaic);
  web_search_->SetMosaic(mosaic);
  mosaic_settings_->SetPosterMade(
      [this](const Document::PosterMade& made) { main_->ShowPoster(made); });
  web_search_->SetShowSettings([this] { mosaic_settings_->show(); });
  // The main window's stop button and Escape stop a search as they stop the document's jobs.
  QObject::connect(web_search_.get(), &WebSearchWindow::SearchingChanged, main_.get(),
                   [this](bool searching) {
                     main_->SetOtherJob(searching, [this] { web_search_->StopSearch(); });
                   });
  mosaic_settings_->SetTileSources([this] { folder_source_->show(); },
                                   [this] { web_search_->show(); });
}

Program::~Program() {
  mosaic_settings_->SaveSettings();
}

}  // namespace tesserine
