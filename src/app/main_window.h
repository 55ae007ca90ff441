#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QWidget>

#include "app/dialogs.h"
#include "app/mosaic_settings_window.h"
#include "tiles/credits.h"

class QFrame;
class QToolButton;

namespace tesserine {

class AboutWindow;
class FilterWindow;
class FolderSourceWindow;
class Gauge;
class PictureView;
class StatusBar;
class WindowProgressHost;

// The command bar, the view of the working image and the status bar with its gauge.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(const Dialogs& dialogs, QWidget* parent = nullptr);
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

  PictureView& View() { return *ImageEn1; }
  Gauge& Progress() { return *Gauge1; }
  StatusBar& Status() { return *statusBar; }

  // A filter enables undo; a tile source starting its mosaic disables it.
  void SetUndoEnabled(bool enabled);

  // Runs a mosaic on the working image: controls locked, progress shown, the view fitted and
  // the save button enabled at the end. A failure unlocks everything it locked and is passed on.
  void RunMosaic(const MosaicSettingsWindow::MosaicBody& body);

  // The credits the picture owes the authors of its tiles, written beside it when it is saved.
  // Opening a picture and making another mosaic forget them.
  void SetPictureCredits(std::vector<TileCredit> credits) { picture_credits_ = std::move(credits); }
  const std::vector<TileCredit>& PictureCredits() const { return picture_credits_; }

 signals:
  // While a mosaic runs; the settings window's Apply button follows it.
  void MosaicLocked(bool locked);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void btnOpenClick();
  void btnSaveClick();
  void btnUndoClick();
  void btnFiltersClick();
  void btnMosaiqueClick();
  void btnFitClick();
  void btnAboutClick();
  void btnHelpClick();
  void ImageEn1Paint();
  void LockForMosaic(bool locked);
  void FlattenIfLayered();
  QToolButton* AddButton(const char* name, int left, int width, const char* hint,
                         const char* theme_icon, const char* own_picture,
                         void (MainWindow::*command)());

  const Dialogs& dialogs_;
  ToolWindows tools_;
  std::function<void()> end_program_;
  std::map<QObject*, QString> status_texts_;
  std::unique_ptr<WindowProgressHost> host_;
  std::vector<TileCredit> picture_credits_;

  QWidget* coolBar;
  QToolButton* btnOpen;
  QToolButton* btnSave;
  QFrame* Shape1;
  QToolButton* btnFilters;
  QToolButton* btnMosaique;
  QToolButton* btnUndo;
  QFrame* Shape2;
  QToolButton* btnFit;
  QFrame* Shape3;
  QToolButton* btnAbout;
  QToolButton* btnHelp;
  PictureView* ImageEn1;
  StatusBar* statusBar;
  Gauge* Gauge1;
};

}  // namespace tesserine
