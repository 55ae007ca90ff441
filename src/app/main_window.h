#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QMargins>
#include <QWidget>

#include "app/dialogs.h"
#include "document/document.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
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

// The menu bar, the command bar, the view of the document's picture and the status bar with its
// gauge. Every command is one action carrying its picture, menu text, hint, hover text, shortcut
// and enabled state, shared by the menu and the command bar.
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

  // The open command's steps for a path chosen by any means (dialog, drop, recent files, command
  // line): a picture with unsaved changes is saved first or let go at the user's word, then the
  // file is read; a failure is shown in the error box.
  void OpenFile(const QString& path);
  // Asks the running job to stop, the document's and any other (a web search).
  void Stop();
  // A job the document does not run (a web search): the stop button, Escape and closing the
  // window reach it through `stop` while `running` holds.
  void SetOtherJob(bool running, std::function<void()> stop);

  // Shows the poster just written instead of the picture, with the strip that tells of it, and
  // tells in the status bar that it was written.
  void ShowPoster(const Document::PosterMade& made);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The hint panel's words once the user stopped a job.
  static QString StoppedText();

  void onOpen();
  void onSave();
  void onSaveAs();
  void onActualSize();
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
  void UpdateEmptyHint();
  void UpdateRecentMenu();
  void AddMenus();
  QAction* AddAction(const char* name, const QString& menu_text, const QString& hint,
                     const QString& status_tip, const QList<QKeySequence>& keys,
                     void (MainWindow::*command)());
  QToolButton* AddButton(QAction* action, const char* name, int left, int width,
                         const char* theme_icon, const char* own_picture);

  // Reads the file into the document; a failure is shown in the error box.
  void ReadFile(const QString& path);
  // Whether the picture may give way (to another picture, to the end of the program): it has no
  // unsaved changes, or the user had them saved, or let them go.
  bool MayLetPictureGo();
  // Saves the picture; false when nothing was written (the dialog cancelled, a failure shown in
  // the error box, the user stopped it). `ask_name` always asks for the file.
  bool SavePicture(bool ask_name);
  bool WritePicture(bool ask_name);
  // Whether the picture shown is a mosaic, for the name the save dialog suggests.
  bool ShowsMosaic() const;

  // Where the window goes: over the free area of its screen as designed, where it was left at
  // the last run (brought back inside the screens of now), or wherever the user has put it since.
  enum class Placement { kFill, kKeepInside, kLeftToUser };
  // Places the window's frame (title bar and borders included) by `placement_`.
  void Place();
  // Places the window again once the window manager's frame is known, or changed from the one
  // the window was placed with.
  void KeepPlaced();
  QMargins FrameMargins() const;
  // Whether the view shows the whole picture (or poster), fitted to it.
  bool ShowsFitted() const;

  DocumentAdapter& document_;
  const Dialogs& dialogs_;
  ToolWindows tools_;
  std::function<void()> end_program_;
  bool other_job_ = false;
  std::function<void()> stop_other_job_;
  std::map<QObject*, QString> status_texts_;
  std::unique_ptr<WindowProgressHost> host_;
  // The photo last opened, whose name and folder the save dialog suggests.
  QString photo_;
  // For each picture of the history from the photo opened on (the photo first, then each change
  // in turn): whether it is a mosaic or was made from one; `shown_` is the picture shown. The
  // document's history runs undo and redo through this window alone, so this follows it.
  std::vector<bool> mosaics_;
  std::size_t shown_ = 0;
  bool stepping_ = false;
  bool picture_changed_ = false;
  // The file this window last wrote, while the document's file is that one: Enregistrer writes
  // it again without asking.
  std::filesystem::path saved_here_;
  // The user asked a running job to stop: the hint panel tells once it has ended.
  bool stop_asked_ = false;
  // The window was closed during a job with unsaved changes: once the job has stopped, it is
  // closed again, which asks about them.
  bool close_when_idle_ = false;

  Placement placement_ = Placement::kFill;
  // The frame the window was last placed with; none until the window manager's is known.
  QMargins placed_frame_;
  int placements_ = 0;
  // The window was placed anew while the view showed its picture fitted: fitted again once the
  // view has its new size, as when the picture was opened.
  bool fit_after_placement_ = false;
  bool watching_window_ = false;

  QAction* openAction_;
  QAction* saveAction_;
  QAction* saveAsAction_;
  QAction* quitAction_;
  QAction* actualSizeAction_;
  QAction* clearRecentAction_;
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

  QMenuBar* menuBar_;
  QMenu* recentMenu_;
  QWidget* commandBar_;
  PosterStrip* posterStrip_;
  PictureView* view_;
  QLabel* emptyHint_;
  StatusBar* statusBar_ = nullptr;
  Gauge* gauge_;
  QToolButton* stopButton_;
};

}  // namespace tesserine
