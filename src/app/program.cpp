#include "app/program.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include "app/about_window.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/main_window.h"
#include "app/mosaic_settings_window.h"
#include "app/web_search_window.h"

namespace tesserine {

void SetProgramFont() {
  // The windows are laid out in Tahoma's measures; Wine's free Tahoma stands in where the
  // desktop has none.
  if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
  }
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  QApplication::setFont(font);
}

Program::Program(ProgramOptions options) : options_(std::move(options)) {
  splash_ = std::make_unique<SplashWindow>(options_.splash_interval_ms);
  main_ = std::make_unique<MainWindow>(options_.dialogs);
  // Connected before the splash window shows: creating the other windows can let its timer fire.
  QObject::connect(splash_.get(), &SplashWindow::Finished, main_.get(), &QWidget::show);
  splash_->show();
  filters_ = std::make_unique<FilterWindow>(options_.dialogs);
  mosaic_settings_ = std::make_unique<MosaicSettingsWindow>(options_.dialogs);
  about_ = std::make_unique<AboutWindow>();
  folder_source_ = std::make_unique<FolderSourceWindow>(options_.dialogs);
  web_search_ = std::make_unique<WebSearchWindow>(options_.dialogs);

  const auto splash_rectangle = [this] { return splash_->frameGeometry(); };
  for (ToolWindow* window :
       std::initializer_list<ToolWindow*>{filters_.get(), mosaic_settings_.get(), about_.get(),
                                          folder_source_.get(), web_search_.get()}) {
    window->SetAnchor(splash_rectangle);
  }

  main_->SetToolWindows(
      {filters_.get(), mosaic_settings_.get(), about_.get(), folder_source_.get()});
  main_->SetEndProgram(options_.end_program);
  filters_->SetMainWindow(main_.get());
  QObject::connect(main_.get(), &MainWindow::MosaicLocked, mosaic_settings_.get(),
                   [this](bool locked) { mosaic_settings_->SetApplyEnabled(!locked); });
  mosaic_settings_->SetMosaicRunner(
      [this](const MosaicSettingsWindow::MosaicBody& body) { main_->RunMosaic(body); });
  TileSourceMosaic mosaic{&mosaic_settings_->Library(),
                          [this] { main_->SetUndoEnabled(false); },
                          [this] { mosaic_settings_->Calc_2(); },
                          {}};
  folder_source_->SetMosaic(mosaic);
  mosaic.credit_picture = [this](std::vector<TileCredit> laid) {
    main_->SetPictureCredits(std::move(laid));
  };
  web_search_->SetMosaic(mosaic);
  web_search_->SetShowSettings([this] { mosaic_settings_->show(); });
  mosaic_settings_->SetTileSources([this] { folder_source_->show(); },
                                   [this] { web_search_->show(); });
}

Program::~Program() = default;

}  // namespace tesserine
