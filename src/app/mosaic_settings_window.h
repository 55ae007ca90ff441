#pragma once

#include <filesystem>
#include <functional>

#include "app/dialogs.h"
#include "app/tool_window.h"
#include "imaging/cancel.h"
#include "imaging/progress_host.h"
#include "imaging/working_image.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/tile_library.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace tesserine {

class HsvBox;
class SpinEdit;

// Where the user chooses the kind of mosaic and its parameters; its controls hold the
// MosaicSettings. Apply builds a same-image mosaic at once or hands over to a tile source.
class MosaicSettingsWindow : public ToolWindow {
  Q_OBJECT

 public:
  // Runs a mosaic's body with the host that shows its progress and locks the controls.
  using MosaicBody = std::function<void(WorkingImage&, ProgressHost&)>;
  using MosaicRunner = std::function<void(const MosaicBody&)>;

  explicit MosaicSettingsWindow(const Dialogs& dialogs, QWidget* parent = nullptr);

  MosaicSettings Settings() const;

  void SetMosaicRunner(MosaicRunner runner) { run_mosaic_ = std::move(runner); }
  void SetTileSources(std::function<void()> show_folder, std::function<void()> show_web);
  void SetApplyEnabled(bool enabled);

  // After a picture was opened: the count names the picture's longer side, and the kind must be
  // chosen again (this is not a change of the user's).
  void PictureOpened(int width, int height);

  // The same-image mosaic with the current settings.
  void Calc_1();
  // The different-images mosaic with the current settings, from the tile library that a tile
  // source has just filled.
  void Calc_2();

  TileLibrary& Library() { return library_; }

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
  void RunMosaic(std::function<void(WorkingImage&, const MosaicSettings&, ProgressHost&)> mosaic);

  const Dialogs& dialogs_;
  MosaicRunner run_mosaic_;
  std::function<void()> show_folder_source_;
  std::function<void()> show_web_search_;
  bool linking_ = false;
  TileLibrary library_;
  std::filesystem::path cache_folder_;
  CancelToken cancel_;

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

inline constexpr char kKindPrompt[] = "Choisissez le type de mosaïque";
inline constexpr char kCountLabelHorizontal[] = "Nombre d'images horizontales";
inline constexpr char kCountLabelVertical[] = "Nombre d'images verticales";
inline constexpr char kPlacementLabel[] = "Placement des vignettes";
inline constexpr char kRepeatDistanceLabel[] = "Distance sans répétition";

}  // namespace tesserine
