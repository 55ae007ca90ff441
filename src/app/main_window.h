#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QWidget>

#include "app/dialogs.h"
#include "document/document.h"

class QAction;
class QFrame;
class QToolButton;

namespace tesserine {

class AboutWindow;
class DocumentAdapter;
class FilterWindow;
class FolderSourceWindow;
class Gauge;
class MosaicSettingsWindow;
class PictureView;
class PosterStrip;
class ProgressHost;
class StatusBar;
class WindowProgressHost;

// The command bar, the view of the document's picture and the status bar with its gauge. Every
// command is an action carrying its picture, hint, hover text, shortcut and enabled state.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(DocumentAdapter& document, const Dialogs& dialogs, QWidget* parent = nullptr);
  ~MainWindow() override;

  struct ToolWindows {
    FilterWindow* filters = nullptr;
    MosaicSettingsWindow* mosaic_settings = nullptr;
    AboutWindow* about = nullptr;
    FolderSourceWindow* folder_source = nullptr;
  };
  void SetToolWindows(const ToolWindows& windows) { tools_ = windows; }
  // What closing this window does: end the program.
  void SetEndProgram(std::function<void()> end_program) { end_program_ = std::move(end_program); }

  PictureView& View() { return *view_; }
  Gauge& Progress() { return *gauge_; }
  StatusBar& Status() { return *statusBar_; }
  // Shows the progress of the document's long jobs; its token stops them.
  ProgressHost& Host();

  // The open command's steps for a path chosen by any means (dialog, drop, command line); a
  // failure is shown in the error box.
  void OpenFile(const QString& path);
  // Asks the running job to stop, the document's and any other (a web search).
  void Stop();
  // A job the document does not run (a web search): the stop button, Escape and closing the
  // window reach it through `stop` while `running` holds.
  void SetOtherJob(bool running, std::function<void()> stop);

  // Shows the poster just written instead of the picture, with the strip that tells of it, and
  // tells in the status bar that it was written.
  void ShowPoster(const Document::PosterMade& made);

  // Places the window over the screen's free area, its frame included, 2 pixels in.
  void FitToScreen();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void onOpen();
  void onSave();
  void onUndo();
  void onRedo();
  void onFilters();
  void onMosaic();
  void onFit();
  void onZoom(bool in);
  void onAbout();
  void onHelp();
  void ShowZoom();
  void UpdateActions();
  void UpdateTitle();
  QAction* AddAction(const QString& text, const QString& status_tip,
                     const QList<QKeySequence>& keys, void (MainWindow::*command)());
  QToolButton* AddButton(QAction* action, const char* name, int left, int width,
                         const char* theme_icon, const char* own_picture);

  DocumentAdapter& document_;
  const Dialogs& dialogs_;
  ToolWindows tools_;
  std::function<void()> end_program_;
  bool other_job_ = false;
  std::function<void()> stop_other_job_;
  std::map<QObject*, QString> status_texts_;
  std::unique_ptr<WindowProgressHost> host_;
  bool save_enabled_ = false;
  bool placed_ = false;

  QAction* openAction_;
  QAction* saveAction_;
  QAction* filtersAction_;
  QAction* mosaicAction_;
  QAction* undoAction_;
  QAction* redoAction_;
  QAction* fitAction_;
  QAction* zoomInAction_;
  QAction* zoomOutAction_;
  QAction* aboutAction_;
  QAction* helpAction_;
  QAction* stopAction_;

  QWidget* commandBar_;
  PosterStrip* posterStrip_;
  PictureView* view_;
  StatusBar* statusBar_;
  Gauge* gauge_;
  QToolButton* stopButton_;
};

}  // namespace tesserine
