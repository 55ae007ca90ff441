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
  void Calc_1();
  // The different-images mosaic with the current settings, from the document's tile library
  // that a tile source has just filled, or that `fill` fills inside the mosaic's job.
  void Calc_2(const Document::LibraryFill& fill = {});

  // Where the different-images mosaic keeps its tile analyses; empty keeps none.
  void SetCacheFolder(std::filesystem::path folder) { cache_folder_ = std::move(folder); }

 private:
  void ComboBox1Change(int index);
  void Button1Click();
  void SpinEdit1Change();
  void SpinEdit2Change();
  void SpinEdit5Change();
  void TrackBar1Change(int position);
  void HSVBox1Change(const QColor& colour);
  void CheckBox1Click(bool checked);
  void ComboBox2Change(int index);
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

  QComboBox* ComboBox1;
  QGroupBox* RadioGroup1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QLabel* Label1;
  SpinEdit* SpinEdit1;
  QLabel* Label2;
  SpinEdit* SpinEdit2;
  QLabel* Label3;
  SpinEdit* SpinEdit6;
  SpinEdit* SpinEdit3;
  QSlider* TrackBar1;
  QLabel* Label5;
  SpinEdit* SpinEdit5;
  QLabel* Label4;
  SpinEdit* SpinEdit4;
  QCheckBox* CheckBox1;
  QLabel* Label6;
  QLabel* Shape1;
  HsvBox* HSVBox1;
  QPushButton* Button1;
  QLabel* Label7;
  QComboBox* ComboBox2;
  QLabel* Label8;
  SpinEdit* SpinEdit7;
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
