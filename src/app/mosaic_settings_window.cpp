#include "app/mosaic_settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <memory>

#include "app/document_adapter.h"
#include "app/hsv_box.h"
#include "app/spin_edit.h"
#include "mosaic/analysis_cache.h"
#include "mosaic/mosaic_grid.h"

namespace tesserine {
namespace {

// Kept in the program's settings file, beside the other mosaic settings.
constexpr char kPlacementKey[] = "mosaic/placement";
constexpr char kRepeatDistanceKey[] = "mosaic/repeatDistance";
// Set to false to analyse the tile pictures afresh every time.
constexpr char kUseCacheKey[] = "tiles/useCache";
constexpr std::size_t kUnreadableShown = 10;

constexpr const char* kApplyCaptions[] = {
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Créer la mosaïque"),
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Choisir un dossier contenant des images"),
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Chercher des images sur le web")};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int top,
                  int width = 170) {
  auto* label = Place(new QLabel(text, parent), name, 8, top, width, 22);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

}  // namespace

MosaicSettingsWindow::MosaicSettingsWindow(DocumentAdapter& document, ProgressHost& host,
                                           const Dialogs& dialogs, QWidget* parent)
    : ToolWindow(tr("Mosaïque d'images"), QSize(266, 492), parent),
      document_(document),
      host_(host),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("MosaicSettingsWindow"));

  ComboBox1 = Place(new QComboBox(this), "ComboBox1", 8, 8, 250, 21);
  ComboBox1->setPlaceholderText(tr(kKindPrompt));
  RadioGroup1 = Place(new QGroupBox(tr("Colorimétrie"), this), "RadioGroup1", 8, 35, 250, 70);
  // The option buttons lie over the frame without belonging to it, so they stay usable while the
  // frame is disabled.
  RadioButton1 = Place(new QRadioButton(tr("Couleur"), this), "RadioButton1", 24, 56, 113, 17);
  RadioButton1->setChecked(true);
  RadioButton2 =
      Place(new QRadioButton(tr("Niveaux de gris"), this), "RadioButton2", 24, 79, 113, 17);

  Label1 = MakeLabel(this, "Label1", tr(kCountLabelHorizontal), 111);
  SpinEdit1 = Place(new SpinEdit(kMinTileCount, kInitialMaxTileCount, 80, this), "SpinEdit1", 200,
                    111, 58, 22);
  Label2 = MakeLabel(this, "Label2", tr("Nombre de pixels par image"), 139);
  SpinEdit2 = Place(new SpinEdit(kMinTileSize, kInitialMaxTileSize, 40, this), "SpinEdit2", 200,
                    139, 58, 22);
  Label3 = MakeLabel(this, "Label3", tr("Superposition de l'mage d'origine (%)"), 167, 186);
  SpinEdit6 = Place(new SpinEdit(0, 100, 30, this), "SpinEdit6", 200, 167, 58, 22);
  SpinEdit3 = Place(new SpinEdit(0, 255, 76, this), "SpinEdit3", 104, 167, 42, 22);
  SpinEdit3->setVisible(false);
  TrackBar1 = Place(new QSlider(Qt::Horizontal, this), "TrackBar1", 8, 188, 250, 25);
  TrackBar1->setRange(kMinOverlayPercent, kMaxOverlayPercent);
  TrackBar1->setValue(30);
  TrackBar1->setTickInterval(5);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setPageStep(5);
  Label5 = MakeLabel(this, "Label5", tr("Marge"), 219);
  SpinEdit5 = Place(new SpinEdit(kMinMargin, kMaxMargin, 0, this), "SpinEdit5", 200, 219, 58, 22);
  Label4 = MakeLabel(this, "Label4", tr("Inclinaison"), 247);
  SpinEdit4 = Place(new SpinEdit(kMinTilt, kMaxTilt, 0, this), "SpinEdit4", 200, 247, 58, 22);
  CheckBox1 = Place(new QCheckBox(tr("Aléatoire"), this), "CheckBox1", 200, 269, 65, 17);
  Label6 = MakeLabel(this, "Label6", tr("Couleur d'arrière plan"), 292);
  Shape1 = Place(new QLabel(this), "Shape1", 200, 292, 58, 22);
  Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Shape1->setAutoFillBackground(true);
  HSVBox1 = Place(new HsvBox(this), "HSVBox1", 8, 320, 250, 81);
  Button1 = Place(new QPushButton(tr("Appliquer"), this), "Button1", 8, 407, 250, 25);
  // Below the rest, so that nothing above moves.
  Label7 = MakeLabel(this, "Label7", kPlacementLabel, 438, 120);
  ComboBox2 = Place(new QComboBox(this), "ComboBox2", 130, 438, 128, 21);
  ComboBox2->addItems({tr("Au hasard"), tr("Meilleure correspondance")});
  Label8 = MakeLabel(this, "Label8", kRepeatDistanceLabel, 464);
  SpinEdit7 =
      Place(new SpinEdit(kMinRepeatDistance, kMaxRepeatDistance, kDefaultRepeatDistance, this),
            "SpinEdit7", 200, 464, 58, 22);
  {
    // The user's last choice, from the previous run.
    const QSettings remembered;
    const int placement = remembered.value(kPlacementKey, 0).toInt();
    ComboBox2->setCurrentIndex(placement == 1 ? 1 : 0);
    SpinEdit7->SetValue(
        std::clamp(remembered.value(kRepeatDistanceKey, kDefaultRepeatDistance).toInt(),
                   kMinRepeatDistance, kMaxRepeatDistance));
  }

  // FormCreate
  HSVBox1Change(HSVBox1->Colour());
  ComboBox1->addItems({tr("Même image"), tr("Images différentes"), tr("Recherche web")});
  ComboBox1->setCurrentIndex(-1);
  RadioGroup1->setEnabled(false);
  EnableParameters(false);

  connect(ComboBox1, &QComboBox::activated, this, &MosaicSettingsWindow::ComboBox1Change);
  connect(Button1, &QPushButton::clicked, this,
          [this] { RunCommand(dialogs_, this, [this] { Button1Click(); }); });
  connect(SpinEdit1, &SpinEdit::Changed, this, &MosaicSettingsWindow::SpinEdit1Change);
  connect(SpinEdit2, &SpinEdit::Changed, this, &MosaicSettingsWindow::SpinEdit2Change);
  connect(SpinEdit5, &SpinEdit::Changed, this, &MosaicSettingsWindow::SpinEdit5Change);
  connect(TrackBar1, &QSlider::valueChanged, this, &MosaicSettingsWindow::TrackBar1Change);
  connect(HSVBox1, &HsvBox::Changed, this, &MosaicSettingsWindow::HSVBox1Change);
  connect(CheckBox1, &QCheckBox::clicked, this, &MosaicSettingsWindow::CheckBox1Click);
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, &MosaicSettingsWindow::ComboBox2Change);
  connect(SpinEdit7, &SpinEdit::Changed, this, &MosaicSettingsWindow::RememberPlacement);
  connect(&document_, &DocumentAdapter::Opened, this, [this] {
    PictureOpened(document_.Doc().PictureWidth(), document_.Doc().PictureHeight());
  });
  connect(&document_, &DocumentAdapter::BusyChanged, this,
          [this](bool busy) { SetApplyEnabled(!busy); });
  LoadSettings();
}

void MosaicSettingsWindow::LoadSettings() {
  QSettings stored;
  stored.beginGroup(QStringLiteral("mosaic"));
  if (!stored.contains(QStringLiteral("tile_count"))) return;
  RadioButton2->setChecked(stored.value(QStringLiteral("gray")).toBool());
  RadioButton1->setChecked(!RadioButton2->isChecked());
  // The size first: it bounds the count and the margin.
  SpinEdit2->SetValue(stored.value(QStringLiteral("tile_size"), SpinEdit2->Value()).toInt());
  SpinEdit1->SetValue(stored.value(QStringLiteral("tile_count"), SpinEdit1->Value()).toInt());
  SpinEdit5->SetValue(stored.value(QStringLiteral("margin"), SpinEdit5->Value()).toInt());
  SpinEdit4->SetValue(stored.value(QStringLiteral("tilt"), SpinEdit4->Value()).toInt());
  CheckBox1->setChecked(stored.value(QStringLiteral("random_tilt")).toBool());
  TrackBar1->setValue(stored.value(QStringLiteral("overlay"), TrackBar1->value()).toInt());
  const QColor colour(stored.value(QStringLiteral("background")).toString());
  if (colour.isValid()) {
    HSVBox1->SetColour(colour);
    HSVBox1Change(colour);
  }
}

void MosaicSettingsWindow::SaveSettings() const {
  const MosaicSettings settings = Settings();
  QSettings stored;
  stored.beginGroup(QStringLiteral("mosaic"));
  stored.setValue(QStringLiteral("gray"), settings.GrayLevels);
  stored.setValue(QStringLiteral("tile_count"), settings.TileCount);
  stored.setValue(QStringLiteral("tile_size"), settings.TileSize);
  stored.setValue(QStringLiteral("margin"), settings.Margin);
  stored.setValue(QStringLiteral("tilt"), settings.Tilt);
  stored.setValue(QStringLiteral("random_tilt"), settings.RandomTilt);
  stored.setValue(QStringLiteral("overlay"), settings.OverlayPercent);
  stored.setValue(QStringLiteral("background"), HSVBox1->Colour().name());
}

MosaicSettings MosaicSettingsWindow::Settings() const {
  MosaicSettings settings;
  settings.Kind = static_cast<MosaicKind>(ComboBox1->currentIndex());
  settings.GrayLevels = RadioButton2->isChecked();
  settings.TileCount = SpinEdit1->Value();
  settings.TileSize = SpinEdit2->Value();
  settings.Margin = SpinEdit5->Value();
  settings.Tilt = SpinEdit4->Value();
  settings.RandomTilt = CheckBox1->isChecked();
  settings.OverlayPercent = TrackBar1->value();
  settings.OverlayOpacity = SpinEdit3->Value();
  const QColor colour = HSVBox1->Colour();
  settings.BackgroundColour =
      MakeColour(static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                 static_cast<std::uint8_t>(colour.blue()));
  settings.Placement =
      ComboBox2->currentIndex() == 1 ? TilePlacement::kBestMatch : TilePlacement::kRandom;
  settings.RepeatDistance = SpinEdit7->Value();
  return settings;
}

void MosaicSettingsWindow::SetTileSources(std::function<void()> show_folder,
                                          std::function<void()> show_web) {
  show_folder_source_ = std::move(show_folder);
  show_web_search_ = std::move(show_web);
}

void MosaicSettingsWindow::SetApplyEnabled(bool enabled) {
  Button1->setEnabled(enabled);
}

void MosaicSettingsWindow::PictureOpened(int width, int height) {
  Label1->setText(tr(IsPortrait(width, height) ? kCountLabelVertical : kCountLabelHorizontal));
  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->setCurrentIndex(-1);
}

void MosaicSettingsWindow::EnableParameters(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           RadioGroup1, SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4, SpinEdit6, TrackBar1, CheckBox1,
           HSVBox1, SpinEdit5, Button1}) {
    control->setEnabled(enabled);
  }
  EnablePlacement();
}

void MosaicSettingsWindow::EnablePlacement() {
  const int kind = ComboBox1->currentIndex();
  const bool from_library = kind == static_cast<int>(MosaicKind::kDifferentImages) ||
                            kind == static_cast<int>(MosaicKind::kWebSearch);
  ComboBox2->setEnabled(from_library);
  SpinEdit7->setEnabled(from_library && ComboBox2->currentIndex() == 1);
}

void MosaicSettingsWindow::ComboBox2Change(int) {
  EnablePlacement();
  RememberPlacement();
}

void MosaicSettingsWindow::RememberPlacement() const {
  QSettings remembered;
  remembered.setValue(kPlacementKey, ComboBox2->currentIndex());
  remembered.setValue(kRepeatDistanceKey, SpinEdit7->Value());
}

void MosaicSettingsWindow::ComboBox1Change(int index) {
  if (index < 0) {
    EnableParameters(false);
    return;
  }
  Button1->setText(tr(kApplyCaptions[index]));
  // The tilt box comes back even with "Aléatoire" ticked; only a click on the tick box hides it.
  EnableParameters(true);
}

void MosaicSettingsWindow::Button1Click() {
  if (ComboBox1->currentIndex() == 0) {
    Button1->setEnabled(false);
    try {
      Calc_1();
    } catch (...) {
      Button1->setEnabled(true);
      throw;
    }
  }
  if (ComboBox1->currentIndex() == 1) {
    hide();
    if (show_folder_source_) show_folder_source_();
  }
  if (ComboBox1->currentIndex() == 2) {
    hide();
    if (show_web_search_) show_web_search_();
  }
}

void MosaicSettingsWindow::RunMosaic(MosaicKind kind) {
  MosaicSettings settings = Settings();
  settings.Kind = kind;
  hide();
  document_.Doc().MakeMosaic(settings, host_);
}

void MosaicSettingsWindow::Calc_1() {
  RunMosaic(MosaicKind::kSameImage);
}

void MosaicSettingsWindow::Calc_2(const Document::LibraryFill& fill) {
  std::unique_ptr<AnalysisCache> cache;
  const bool use_cache = QSettings().value(kUseCacheKey, true).toBool();
  if (!cache_folder_.empty() && use_cache) {
    // A cache that cannot be used only costs time; the mosaic is made all the same.
    cache = std::make_unique<AnalysisCache>(cache_folder_);
  }
  // Whichever tile source filled the library, its tiles are laid the same way.
  MosaicSettings settings = Settings();
  settings.Kind = MosaicKind::kDifferentImages;
  hide();
  document_.Doc().MakeMosaic(settings, host_, {cache.get(), &host_.Cancellation()}, fill);
  const TileLibrary& library = document_.Doc().Library();
  const std::vector<std::string> unreadable = library.UnreadableNames();
  QString text;
  if (!unreadable.empty()) {
    text = unreadable.size() == 1
               ? tr("1 image sur %1 n'a pas pu être lue ; un point d'interrogation la remplace :")
                     .arg(library.Count())
               : tr("%1 images sur %2 n'ont pas pu être lues ; un point d'interrogation les "
                    "remplace :")
                     .arg(unreadable.size())
                     .arg(library.Count());
    for (std::size_t i = 0; i < unreadable.size() && i < kUnreadableShown; ++i) {
      text += QLatin1Char('\n') + QString::fromStdString(unreadable[i]);
    }
    if (unreadable.size() > kUnreadableShown) text += QStringLiteral("\n…");
  }
  // A cache that cannot serve is told once in the program's run: it only costs time.
  const QString cache_text = cache ? CacheProblemText(*cache) : QString();
  if (!cache_text.isEmpty() && !cache_problem_told_) {
    cache_problem_told_ = true;
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    text += cache_text;
  }
  if (!text.isEmpty()) dialogs_.ShowMessage(this, text);
}

QString MosaicSettingsWindow::CacheProblemText(const AnalysisCache& cache) {
  const QString folder = QFile::decodeName(QByteArray::fromStdString(cache.Folder().string()));
  switch (cache.Problem()) {
    case CacheProblem::kUnusable:
      return tr("Le cache des analyses d'images (%1) ne peut pas être utilisé : les images sont "
                "analysées à chaque mosaïque.")
          .arg(folder);
    case CacheProblem::kNotWritten:
      return tr("Le cache des analyses d'images (%1) ne peut pas être écrit (dossier en lecture "
                "seule ou disque plein) : les analyses de cette mosaïque n'y sont pas gardées.")
          .arg(folder);
    case CacheProblem::kNone:
    case CacheProblem::kRemade:
      // A damaged cache made anew works again: nothing for the user to do.
      break;
  }
  return {};
}

void MosaicSettingsWindow::ApplyLinkedLimits(void (LinkedLimits::*handler)()) {
  // The model follows the chain of change events itself; the boxes only show its outcome.
  if (linking_) return;
  LinkedLimits limits;
  limits.count = {SpinEdit1->Value(), SpinEdit1->Minimum(), SpinEdit1->Maximum()};
  limits.size = {SpinEdit2->Value(), SpinEdit2->Minimum(), SpinEdit2->Maximum()};
  limits.margin = {SpinEdit5->Value(), SpinEdit5->Minimum(), SpinEdit5->Maximum()};
  const LinkedLimits before = limits;
  (limits.*handler)();
  linking_ = true;
  const auto show = [](SpinEdit* box, const NumericBox& was, const NumericBox& now) {
    box->SetMaximum(now.maximum);
    // A box the user is typing in keeps its text unless the limits really moved its value.
    if (now.value != was.value) box->SetValue(now.value);
  };
  show(SpinEdit1, before.count, limits.count);
  show(SpinEdit2, before.size, limits.size);
  show(SpinEdit5, before.margin, limits.margin);
  linking_ = false;
}

void MosaicSettingsWindow::SpinEdit1Change() {
  ApplyLinkedLimits(&LinkedLimits::OnCountChanged);
}

void MosaicSettingsWindow::SpinEdit2Change() {
  ApplyLinkedLimits(&LinkedLimits::OnSizeChanged);
}

void MosaicSettingsWindow::SpinEdit5Change() {
  ApplyLinkedLimits(&LinkedLimits::OnMarginChanged);
}

void MosaicSettingsWindow::TrackBar1Change(int position) {
  SpinEdit6->SetValue(position);
  SpinEdit3->SetValue(OpacityFromPercent(position));
}

void MosaicSettingsWindow::HSVBox1Change(const QColor& colour) {
  QPalette palette = Shape1->palette();
  palette.setColor(QPalette::Window, colour);
  Shape1->setPalette(palette);
}

void MosaicSettingsWindow::CheckBox1Click(bool checked) {
  SpinEdit4->setEnabled(!checked);
}

}  // namespace tesserine
