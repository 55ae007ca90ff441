#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>

#include <QMargins>
#include <QPalette>
#include <QPoint>

#include "app/dialogs.h"
#include "app/tool_window.h"
#include "document/document.h"
#include "imaging/progress_host.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/print_size.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;

namespace tesserine {

class AnalysisCache;
class DocumentAdapter;
class HsvBox;
class PictureView;
class PreviewMaker;
class ProgressHost;
class SpinEdit;

// Where the user chooses the kind of mosaic and its parameters; its controls hold the
// MosaicSettings, remembered between runs. Apply builds a same-image mosaic of the document at
// once or hands over to a tile source. While it is shown over a picture, the main window's view
// shows a preview of the mosaic that follows every change of the settings.
class MosaicSettingsWindow : public ToolWindow {
  Q_OBJECT

 public:
  // The mosaics replace the document's picture; `host` shows their progress and stops them.
  MosaicSettingsWindow(DocumentAdapter& document, ProgressHost& host, const Dialogs& dialogs,
                       QWidget* parent = nullptr);

  MosaicSettings Settings() const;
  // Keeps the parameters for the next run of the program.
  void SaveSettings() const;

  void SetTileSources(std::function<void()> show_folder, std::function<void()> show_web);
  void SetApplyEnabled(bool enabled);

  // After a picture was opened: the count names the picture's longer side; the kind stays chosen.
  void PictureOpened(int width, int height);

  // Shows the preview over `view`, and places this window against the right edge of
  // `main_window` whenever it is shown, so that it covers as little of the view as it can, until
  // the user moves it; the preview keeps to the part of the view it leaves uncovered.
  void ShowPreviewOver(PictureView& view, QWidget& main_window);
  // Null until ShowPreviewOver.
  PreviewMaker* Preview() const { return preview_; }
  // The settings a preview shows, within the boxes' limits; none before a kind is chosen.
  std::optional<MosaicSettings> PreviewSettings() const;
  // The line that tells the mosaic's size in pixels and on paper (or why the print cannot make it).
  QString FactsLine() const;

  void setVisible(bool visible) override;

  // Keeps the window, frame included, within the height of `available` (a screen's free area):
  // when its controls are taller, they scroll. Each showing and each placement beside the main
  // window fits it to the screen it goes on.
  void FitInto(const QRect& available);

  // The same-image mosaic with the current settings.
  void MakeSameImageMosaic();
  // The different-images mosaic with the current settings, from the document's tile library
  // that a tile source has just filled, or that `fill` fills inside the mosaic's job; a poster
  // when the settings make one. `item_credits[i]`, when given, is the credit of the library's
  // item i: the mosaic keeps those of the tiles it laid for its save, the poster writes them.
  // `started` runs right before the job does, once a poster's file has been chosen; a cancelled
  // file dialog does nothing at all.
  void MakeDifferentImagesMosaic(const Document::LibraryFill& fill = {},
                                 const std::vector<TileCredit>& item_credits = {},
                                 const std::function<void()>& started = {});

  // What is done with a poster once it is written: the main window shows it.
  void SetPosterMade(std::function<void(const Document::PosterMade& made)> made) {
    poster_made_ = std::move(made);
  }

  // Where the window tells, in a line, how much of the library a best-match mosaic laid.
  void SetTellStatus(std::function<void(const QString& text)> tell) {
    tell_status_ = std::move(tell);
  }

  // Where the different-images mosaic keeps its tile analyses; empty keeps none.
  void SetCacheFolder(std::filesystem::path folder) { cache_folder_ = std::move(folder); }

  // Whether Apply makes a poster: a kind is chosen and the print size makes the mosaic longer
  // than 9500 pixels (Apply of "Même image" then reads "Créer le poster").
  bool MakesPoster() const;

 protected:
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onKindChosen(int index);
  void onApplyClicked();
  void onTileCountChanged();
  void onTileSizeChanged();
  void onMarginChanged();
  void onOverlayChanged(int position);
  void onBackgroundChanged(const QColor& colour);
  void onRandomTiltClicked(bool checked);
  // Whether the mosaic is made of the picture shown, or made again of the photo behind the
  // mosaic shown: the document is told, and the choice remembered.
  void onShownPictureToggled(bool of_shown_picture);
  // Any setting changed: the preview follows.
  void PreviewChanged();
  // Against the main window's right edge, outside it when the screen has room there, else inside,
  // level with the top of its view and on the screen.
  void PlaceBesideMainWindow();
  // Placed again when a window manager framed it after it was placed, so that its title bar and
  // border are inside the screen too.
  void PlaceAgainOnceFramed();
  // Whether the user has moved this window since it was last placed beside the main window.
  bool UserMoved();
  void onPlacementChosen(int index);
  // The placement controls count only for the kinds that take tiles from a library, the best
  // match's only for best match.
  void EnablePlacement();
  void RememberPlacement() const;
  // Carries linked-limits handlers out on the three boxes, then works the print out again.
  void ApplyLinkedLimits(std::initializer_list<void (LinkedLimits::*)()> handlers);
  void EnableParameters(bool enabled);
  // Apply is enabled when the window wants it (a kind chosen, no job running) and the print size,
  // when it is on, can make the mosaic; its caption says whether it makes a poster.
  void ShowApply();

  // The print size: on, it sets the tile count or the tile size (the derived box), and the boxes
  // take a poster's limits.
  bool PrintOn() const;
  PrintUnit Unit() const;
  PrintDerives Derives() const;
  SpinEdit* DerivedBox() const;
  void onPrintToggled(bool on);
  void onPrintUnitChosen(int index);
  void onPrintLengthChanged();
  void onPrintDerivesChosen(int index);
  // The boxes' limits after the print size was turned on or off, or its derived box changed.
  void LimitForPrint();
  // Works the print out again: the derived box, the facts line, Apply.
  void UpdatePrint();
  // The settings as the boxes will hold them once left (typing may pass their limits for a while).
  MosaicSettings SettingsInRange() const;
  QString FactsText(const PrintFacts& facts, int dpi) const;
  QString RefusalText(const PrintRefusal& refusal) const;
  void LoadPrintSettings();
  void RememberPrint() const;
  // Hides this window and runs the mosaic with the settings read now.
  void RunMosaic(MosaicKind kind);
  // Asks for the poster's file, then hides this window and writes the poster of the settings read
  // now; false when the dialog was cancelled, and nothing was done.
  bool RunPoster(MosaicKind kind, Document::PosterRequest request,
                 const std::function<void()>& started = {});
  // After a mosaic or poster of the library: the pictures that could not be read, and a cache
  // that could not serve.
  void TellLibraryProblems(const AnalysisCache* cache);
  // After a best-match mosaic: how many of the library's photos it laid, and the most uses of one.
  void TellTileUse(const MosaicSettings& settings);
  void LoadSettings();
  // The words for a cache that could not serve; empty when it served or was only made anew.
  static QString CacheProblemText(const AnalysisCache& cache);

  DocumentAdapter& document_;
  ProgressHost& host_;
  const Dialogs& dialogs_;
  std::function<void()> show_folder_source_;
  std::function<void()> show_web_search_;
  std::function<void(const Document::PosterMade&)> poster_made_;
  std::function<void(const QString&)> tell_status_;
  bool linking_ = false;
  // While the print sets the derived box, or the unit converts the lengths.
  bool printing_ = false;
  // The picture the facts are worked out for: a square before any picture.
  int picture_width_ = 1;
  int picture_height_ = 1;
  // Set when the print cannot make the mosaic.
  std::optional<PrintRefusal> print_refusal_;
  // Whether Apply would be enabled without the print size.
  bool apply_wanted_ = false;
  // The print's sides as last typed, in centimetres, so that going to inches and back gives them
  // again.
  double print_width_cm_ = 60;
  double print_height_cm_ = 90;
  QPalette facts_palette_;
  std::filesystem::path cache_folder_;
  bool cache_problem_told_ = false;
  PreviewMaker* preview_ = nullptr;
  QWidget* main_window_ = nullptr;
  PictureView* view_ = nullptr;
  // Where this window was last placed beside the main window, and whether the user has moved it
  // since (it then stays where the user left it).
  std::optional<QPoint> placed_beside_;
  // The frame it was placed with: none before a window manager framed it.
  QMargins placed_frame_;
  bool user_placed_ = false;

  // The controls lie on a page of the window's full size, which scrolls on a short screen.
  QScrollArea* scroll_;
  QWidget* page_;
  QComboBox* kindBox_;
  QGroupBox* colourGroup_;
  QRadioButton* colourButton_;
  QRadioButton* grayButton_;
  QLabel* countLabel_;
  SpinEdit* tileCountBox_;
  QLabel* sizeLabel_;
  SpinEdit* tileSizeBox_;
  QLabel* overlayLabel_;
  SpinEdit* overlayPercentBox_;
  SpinEdit* overlayOpacityBox_;
  QSlider* overlaySlider_;
  QLabel* marginLabel_;
  SpinEdit* marginBox_;
  QLabel* tiltLabel_;
  SpinEdit* tiltBox_;
  QCheckBox* randomTiltBox_;
  QLabel* backgroundLabel_;
  QLabel* backgroundSwatch_;
  HsvBox* backgroundPicker_;
  QPushButton* applyButton_;
  QLabel* placementLabel_;
  QComboBox* placementBox_;
  QLabel* repeatDistanceLabel_;
  SpinEdit* repeatDistanceBox_;
  QGroupBox* bestMatchGroup_;
  QLabel* harmonyLabel_;
  SpinEdit* harmonyBox_;
  QCheckBox* fineShiftBox_;
  QLabel* maxUsesLabel_;
  SpinEdit* maxUsesBox_;
  QCheckBox* useAllBox_;
  QGroupBox* printGroup_;
  QDoubleSpinBox* printWidthBox_;
  QLabel* printTimesLabel_;
  QDoubleSpinBox* printHeightBox_;
  QComboBox* printUnitBox_;
  QLabel* printDpiLabel_;
  SpinEdit* printDpiBox_;
  QComboBox* printDerivesBox_;
  QLabel* printFactsLabel_;
  QCheckBox* shownPictureBox_;
};

inline constexpr char kKindPrompt[] =
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Choisissez le type de mosaïque");
inline constexpr char kCountLabelHorizontal[] =
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Nombre d'images horizontales");
inline constexpr char kCountLabelVertical[] =
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Nombre d'images verticales");
inline constexpr char kPlacementLabel[] =
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Placement des vignettes");
inline constexpr char kRepeatDistanceLabel[] =
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Distance sans répétition");

}  // namespace tesserine
