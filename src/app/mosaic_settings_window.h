#pragma once

#include <filesystem>
#include <functional>

#include "app/dialogs.h"
#include "app/tool_window.h"
#include "document/document.h"
#include "imaging/progress_host.h"
#include "mosaic/mosaic_settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace tesserine {

class AnalysisCache;
class DocumentAdapter;
class HsvBox;
class ProgressHost;
class SpinEdit;

// Where the user chooses the kind of mosaic and its parameters; its controls hold the
// MosaicSettings, remembered between runs. Apply builds a same-image mosaic of the document at
// once or hands over to a tile source.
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

  // After a picture was opened: the count names the picture's longer side, and the kind must be
  // chosen again (this is not a change of the user's).
  void PictureOpened(int width, int height);

  // The same-image mosaic with the current settings.
  void MakeSameImageMosaic();
  // The different-images mosaic with the current settings, from the document's tile library
  // that a tile source has just filled, or that `fill` fills inside the mosaic's job.
  void MakeDifferentImagesMosaic(const Document::LibraryFill& fill = {});

  // Where the different-images mosaic keeps its tile analyses; empty keeps none.
  void SetCacheFolder(std::filesystem::path folder) { cache_folder_ = std::move(folder); }

 private:
  void onKindChosen(int index);
  void onApplyClicked();
  void onTileCountChanged();
  void onTileSizeChanged();
  void onMarginChanged();
  void onOverlayChanged(int position);
  void onBackgroundChanged(const QColor& colour);
  void onRandomTiltClicked(bool checked);
  void onPlacementChosen(int index);
  // The placement controls count only for the kinds that take tiles from a library.
  void EnablePlacement();
  void RememberPlacement() const;
  // Carries one linked-limits handler out on the three boxes.
  void ApplyLinkedLimits(void (LinkedLimits::*handler)());
  void EnableParameters(bool enabled);
  // Hides this window and runs the mosaic with the settings read now.
  void RunMosaic(MosaicKind kind);
  void LoadSettings();
  // The words for a cache that could not serve; empty when it served or was only made anew.
  static QString CacheProblemText(const AnalysisCache& cache);

  DocumentAdapter& document_;
  ProgressHost& host_;
  const Dialogs& dialogs_;
  std::function<void()> show_folder_source_;
  std::function<void()> show_web_search_;
  bool linking_ = false;
  std::filesystem::path cache_folder_;
  bool cache_problem_told_ = false;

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
