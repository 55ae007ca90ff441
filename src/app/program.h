#pragma once

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include "app/dialogs.h"
#include "app/splash_window.h"
#include "document/document.h"

namespace tesserine {

class AboutWindow;
class DocumentAdapter;
class FilterWindow;
class FolderSourceWindow;
class MainWindow;
class MosaicSettingsWindow;
class WebSearchWindow;

struct ProgramOptions {
  Dialogs dialogs = DesktopDialogs();
  int splash_interval_ms = SplashWindow::kDefaultIntervalMs;
  // Closing the main window calls this.
  std::function<void()> end_program = [] { QCoreApplication::exit(0); };
  // A picture file to open once the main window shows (the command line's argument).
  QString open_at_start;
};

// The document and every window of the program, created once in a fixed order and wired
// together. The splash window is on screen when the constructor returns; the main window follows
// when its timer fires.
class Program {
 public:
  explicit Program(ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Document& Doc() { return document_; }
  DocumentAdapter& Adapter() { return *adapter_; }
  SplashWindow& Splash() { return *splash_; }
  MainWindow& Main() { return *main_; }
  FilterWindow& Filters() { return *filters_; }
  MosaicSettingsWindow& MosaicSettings() { return *mosaic_settings_; }
  AboutWindow& About() { return *about_; }
  FolderSourceWindow& FolderSource() { return *folder_source_; }
  WebSearchWindow& WebSearch() { return *web_search_; }

 private:
  ProgramOptions options_;
  Document document_;
  std::unique_ptr<DocumentAdapter> adapter_;
  std::unique_ptr<SplashWindow> splash_;
  std::unique_ptr<MainWindow> main_;
  std::unique_ptr<FilterWindow> filters_;
  std::unique_ptr<MosaicSettingsWindow> mosaic_settings_;
  std::unique_ptr<AboutWindow> about_;
  std::unique_ptr<FolderSourceWindow> folder_source_;
  std::unique_ptr<WebSearchWindow> web_search_;
};

// The font of every window.
void SetProgramFont();

// The program's texts and Qt's own in the language of `locale`: English for an English locale,
// French (the texts' own language) for any other. Removed again when destroyed.
class Translations {
 public:
  explicit Translations(const QLocale& locale);
  ~Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;

  bool English() const { return english_; }

 private:
  std::unique_ptr<QTranslator> program_;
  std::unique_ptr<QTranslator> qt_;
  bool english_ = false;
};

}  // namespace tesserine
