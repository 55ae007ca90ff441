/*
 * Builds a fixed-layout tool window whose widgets are themselves the store of the mosaic
 * parameters: Settings() reads them afresh whenever a mosaic is made or the parameters are saved.
 * Choosing a kind enables the controls, and Apply then either runs the same-image mosaic or hides
 * the window and calls one of two callbacks that show a tile source. Tile count, tile size and
 * margin limit one another through LinkedLimits, with a flag that stops the boxes' own change
 * signals from starting another round. The constructor restores the placement choice before its
 * signals are connected and the other parameters after.
 */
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
// Shares the "mosaic" group with the keys of SaveSettings, but is written by RememberPlacement as
// soon as the user changes it.
constexpr char kRepeatDistanceKey[] = "mosaic/repeatDistance";
// Set to false to analyse the tile pictures afresh every time.
constexpr char kUseCacheKey[] = "tiles/useCache";
// Limits the height of the message box: with 12 unreadable pictures, ten names are listed and a
// line with an ellipsis follows.
constexpr std::size_t kUnreadableShown = 10;

// Indexed by the position in the kind box, so the order and number of entries must match the items
// the constructor adds. The macro only marks the texts for translation; onKindChosen translates
// them.
constexpr const char* kApplyCaptions[] = {
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Créer la mosaïque"),
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Choisir un dossier contenant des images"),
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Chercher des images sur le web")};

// The default width ends at x = 178, clear of the boxes that start at 200. A caller with a longer
// text or a wider box beside it passes its own width: 186 ends at 194, and 120 ends at 128 before
// the placement box at 130.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int top,
                  int width = 170) {
  auto* label = Place(new QLabel(text, parent), name, 8, top, width, 22);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

}  // namespace

// The order matters: all widgets exist before EnableParameters touches them, and LoadSettings
// comes last because it relies on the connections.
MosaicSettingsWindow::MosaicSettingsWindow(DocumentAdapter& document, ProgressHost& host,
                                           const Dialogs& dialogs, QWidget* parent)
    : ToolWindow(tr("Mosaïque d'images"), QSize(266, 492), parent),
      document_(document),
      host_(host),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("MosaicSettingsWindow"));

  kindBox_ = Place(new QComboBox(this), "ComboBox1", 8, 8, 250, 21);
  kindBox_->setPlaceholderText(tr(kKindPrompt));
  colourGroup_ = Place(new QGroupBox(tr("Colorimétrie"), this), "RadioGroup1", 8, 35, 250, 70);
  // The option buttons lie over the frame without belonging to it, so they stay usable while the
  // frame is disabled.
  colourButton_ = Place(new QRadioButton(tr("Couleur"), this), "RadioButton1", 24, 56, 113, 17);
  colourButton_->setChecked(true);
  grayButton_ =
      Place(new QRadioButton(tr("Niveaux de gris"), this), "RadioButton2", 24, 79, 113, 17);

  countLabel_ = MakeLabel(this, "Label1", tr(kCountLabelHorizontal), 111);
  tileCountBox_ = Place(new SpinEdit(kMinTileCount, kInitialMaxTileCount, 80, this), "SpinEdit1",
                        200, 111, 58, 22);
  sizeLabel_ = MakeLabel(this, "Label2", tr("Nombre de pixels par image"), 139);
  tileSizeBox_ = Place(new SpinEdit(kMinTileSize, kInitialMaxTileSize, 40, this), "SpinEdit2", 200,
                       139, 58, 22);
  overlayLabel_ = MakeLabel(this, "Label3", tr("Superposition de l'mage d'origine (%)"), 167, 186);
  overlayPercentBox_ = Place(new SpinEdit(0, 100, 30, this), "SpinEdit6", 200, 167, 58, 22);
  // Holds the overlay strength on a 0 to 255 scale, out of the user's sight; Settings() reads it
  // as OverlayOpacity. The start value 76 is 30 % of 255, rounded down.
  overlayOpacityBox_ = Place(new SpinEdit(0, 255, 76, this), "SpinEdit3", 104, 167, 42, 22);
  overlayOpacityBox_->setVisible(false);
  overlaySlider_ = Place(new QSlider(Qt::Horizontal, this), "TrackBar1", 8, 188, 250, 25);
  overlaySlider_->setRange(kMinOverlayPercent, kMaxOverlayPercent);
  // No signal is connected yet, so this start value has to agree by hand with the 30 and the 76
  // given to the two overlay boxes above.
  overlaySlider_->setValue(30);
  overlaySlider_->setTickInterval(5);
  overlaySlider_->setTickPosition(QSlider::TicksBelow);
  overlaySlider_->setPageStep(5);
  marginLabel_ = MakeLabel(this, "Label5", tr("Marge"), 219);
  marginBox_ = Place(new SpinEdit(kMinMargin, kMaxMargin, 0, this), "SpinEdit5", 200, 219, 58, 22);
  tiltLabel_ = MakeLabel(this, "Label4", tr("Inclinaison"), 247);
  tiltBox_ = Place(new SpinEdit(kMinTilt, kMaxTilt, 0, this), "SpinEdit4", 200, 247, 58, 22);
  randomTiltBox_ = Place(new QCheckBox(tr("Aléatoire"), this), "CheckBox1", 200, 269, 65, 17);
  backgroundLabel_ = MakeLabel(this, "Label6", tr("Couleur d'arrière plan"), 292);
  backgroundSwatch_ = Place(new QLabel(this), "Shape1", 200, 292, 58, 22);
  backgroundSwatch_->setFrameStyle(QFrame::Box | QFrame::Plain);
  // Without this the label would not paint the palette colour that onBackgroundChanged sets.
  backgroundSwatch_->setAutoFillBackground(true);
  backgroundPicker_ = Place(new HsvBox(this), "HSVBox1", 8, 320, 250, 81);
  applyButton_ = Place(new QPushButton(tr("Appliquer"), this), "Button1", 8, 407, 250, 25);
  // Below the rest, so that nothing above moves.
  placementLabel_ = MakeLabel(this, "Label7", kPlacementLabel, 438, 120);
  placementBox_ = Place(new QComboBox(this), "ComboBox2", 130, 438, 128, 21);
  placementBox_->addItems({tr("Au hasard"), tr("Meilleure correspondance")});
  repeatDistanceLabel_ = MakeLabel(this, "Label8", kRepeatDistanceLabel, 464);
  repeatDistanceBox_ =
      Place(new SpinEdit(kMinRepeatDistance, kMaxRepeatDistance, kDefaultRepeatDistance, this),
            "SpinEdit7", 200, 464, 58, 22);
  {
    // The user's last choice, from the previous run.
    const QSettings remembered;
    const int placement = remembered.value(kPlacementKey, 0).toInt();
    // Any stored number other than 1, and text that is not a number, falls back to random
    // placement.
    placementBox_->setCurrentIndex(placement == 1 ? 1 : 0);
    // The stored distance may lie outside the present limits or not be a number, which toInt turns
    // into 0; the clamp brings it back into range.
    repeatDistanceBox_->SetValue(
        std::clamp(remembered.value(kRepeatDistanceKey, kDefaultRepeatDistance).toInt(),
                   kMinRepeatDistance, kMaxRepeatDistance));
  }

  // The state the window starts in.
  onBackgroundChanged(backgroundPicker_->Colour());
  kindBox_->addItems({tr("Même image"), tr("Images différentes"), tr("Recherche web")});
  // Index -1 means no kind is chosen: the box shows its prompt and the user has to pick one.
  kindBox_->setCurrentIndex(-1);
  colourGroup_->setEnabled(false);
  // Needs the kind index set just above, since EnablePlacement reads it.
  EnableParameters(false);

  // The activated signal comes only from the user's choice, so setting the index from code does
  // not run onKindChosen.
  connect(kindBox_, &QComboBox::activated, this, &MosaicSettingsWindow::onKindChosen);
  // onApplyClicked lets exceptions out, so it runs inside RunCommand, which is given the dialogs,
  // rather than directly as a slot.
  connect(applyButton_, &QPushButton::clicked, this,
          [this] { RunCommand(dialogs_, this, [this] { onApplyClicked(); }); });
  connect(tileCountBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::onTileCountChanged);
  connect(tileSizeBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::onTileSizeChanged);
  connect(marginBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::onMarginChanged);
  // This signal also fires when code moves the slider, which is how LoadSettings brings the two
  // overlay boxes into line.
  connect(overlaySlider_, &QSlider::valueChanged, this, &MosaicSettingsWindow::onOverlayChanged);
  connect(backgroundPicker_, &HsvBox::Changed, this, &MosaicSettingsWindow::onBackgroundChanged);
  // The clicked signal is not sent by setChecked, so restoring the tick in LoadSettings leaves the
  // tilt box's enabled state alone.
  connect(randomTiltBox_, &QCheckBox::clicked, this, &MosaicSettingsWindow::onRandomTiltClicked);
  // Connected after the remembered choice was put back, so that restoring it does not write it out
  // again.
  connect(placementBox_, &QComboBox::currentIndexChanged, this,
          &MosaicSettingsWindow::onPlacementChosen);
  connect(repeatDistanceBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::RememberPlacement);
  connect(&document_, &DocumentAdapter::Opened, this, [this] {
    PictureOpened(document_.Doc().PictureWidth(), document_.Doc().PictureHeight());
  });
  // Apply is off while the document works on a job and comes back when the job ends.
  connect(&document_, &DocumentAdapter::BusyChanged, this,
          [this](bool busy) { SetApplyEnabled(!busy); });
  LoadSettings();
}

void MosaicSettingsWindow::LoadSettings() {
  QSettings stored;
  stored.beginGroup(QStringLiteral("mosaic"));
  // SaveSettings writes this key, so its absence means the parameters were never saved and the
  // defaults stand. The group alone would prove nothing, because RememberPlacement writes into it
  // too.
  if (!stored.contains(QStringLiteral("tile_count"))) return;
  // A missing value reads as false, which selects colour.
  grayButton_->setChecked(stored.value(QStringLiteral("gray")).toBool());
  colourButton_->setChecked(!grayButton_->isChecked());
  // The size first: it bounds the count and the margin.
  tileSizeBox_->SetValue(stored.value(QStringLiteral("tile_size"), tileSizeBox_->Value()).toInt());
  tileCountBox_->SetValue(
      stored.value(QStringLiteral("tile_count"), tileCountBox_->Value()).toInt());
  marginBox_->SetValue(stored.value(QStringLiteral("margin"), marginBox_->Value()).toInt());
  tiltBox_->SetValue(stored.value(QStringLiteral("tilt"), tiltBox_->Value()).toInt());
  randomTiltBox_->setChecked(stored.value(QStringLiteral("random_tilt")).toBool());
  // The slider keeps the value within its own range. If the value equals the current one no signal
  // is sent, but then the overlay boxes already agree with it.
  overlaySlider_->setValue(
      stored.value(QStringLiteral("overlay"), overlaySlider_->value()).toInt());
  const QColor colour(stored.value(QStringLiteral("background")).toString());
  // A missing or malformed colour name gives an invalid colour, and the picker then keeps the one
  // it has.
  if (colour.isValid()) {
    backgroundPicker_->SetColour(colour);
    // Paints the swatch directly, so it does not depend on the picker announcing a colour set from
    // code.
    onBackgroundChanged(colour);
  }
}

// The kind is not kept, so each run starts with the prompt. The opacity is left out because it
// follows from the percentage, and the placement values have their own writer, RememberPlacement.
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
  // Written as #rrggbb, for example #000000 for black, a form that LoadSettings can hand straight
  // to QColor.
  stored.setValue(QStringLiteral("background"), backgroundPicker_->Colour().name());
}

MosaicSettings MosaicSettingsWindow::Settings() const {
  MosaicSettings settings;
  // With no kind chosen this casts -1, which is no real kind. The methods that make a mosaic
  // therefore overwrite Kind, and SaveSettings ignores it.
  settings.Kind = static_cast<MosaicKind>(kindBox_->currentIndex());
  settings.GrayLevels = grayButton_->isChecked();
  settings.TileCount = tileCountBox_->Value();
  settings.TileSize = tileSizeBox_->Value();
  settings.Margin = marginBox_->Value();
  settings.Tilt = tiltBox_->Value();
  settings.RandomTilt = randomTiltBox_->isChecked();
  settings.OverlayPercent = overlaySlider_->value();
  settings.OverlayOpacity = overlayOpacityBox_->Value();
  const QColor colour = backgroundPicker_->Colour();
  // QColor reports its channels as 0 to 255, so the narrowing casts lose nothing.
  settings.BackgroundColour =
      MakeColour(static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                 static_cast<std::uint8_t>(colour.blue()));
  settings.Placement =
      placementBox_->currentIndex() == 1 ? TilePlacement::kBestMatch : TilePlacement::kRandom;
  settings.RepeatDistance = repeatDistanceBox_->Value();
  return settings;
}

// Either function may be empty; Apply then only hides the window for that kind.
void MosaicSettingsWindow::SetTileSources(std::function<void()> show_folder,
                                          std::function<void()> show_web) {
  show_folder_source_ = std::move(show_folder);
  show_web_search_ = std::move(show_web);
}

void MosaicSettingsWindow::SetApplyEnabled(bool enabled) {
  applyButton_->setEnabled(enabled);
}

void MosaicSettingsWindow::PictureOpened(int width, int height) {
  // A picture of 600 by 800 gets the vertical label, one of 800 by 600 the horizontal one.
  countLabel_->setText(tr(IsPortrait(width, height) ? kCountLabelVertical : kCountLabelHorizontal));
  // Lasts to the end of the method, so the reset of the kind goes unannounced.
  const QSignalBlocker quiet(kindBox_);
  kindBox_->setCurrentIndex(-1);
}

void MosaicSettingsWindow::EnableParameters(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           colourGroup_, tileCountBox_, tileSizeBox_, overlayOpacityBox_, tiltBox_,
           overlayPercentBox_, overlaySlider_, randomTiltBox_, backgroundPicker_, marginBox_,
           applyButton_}) {
    control->setEnabled(enabled);
  }
  // Placement is not in the list above because it depends on the chosen kind as well; it is worked
  // out anew after each switch.
  EnablePlacement();
}

// With the same-image kind, or none, both controls are off. With a library kind the placement box
// is on, and the distance box joins it only for best match, index 1.
void MosaicSettingsWindow::EnablePlacement() {
  const int kind = kindBox_->currentIndex();
  const bool from_library = kind == static_cast<int>(MosaicKind::kDifferentImages) ||
                            kind == static_cast<int>(MosaicKind::kWebSearch);
  placementBox_->setEnabled(from_library);
  repeatDistanceBox_->setEnabled(from_library && placementBox_->currentIndex() == 1);
}

void MosaicSettingsWindow::onPlacementChosen(int) {
  EnablePlacement();
  RememberPlacement();
}

// Writes at once on every change, so the choice does not depend on SaveSettings being called.
void MosaicSettingsWindow::RememberPlacement() const {
  QSettings remembered;
  remembered.setValue(kPlacementKey, placementBox_->currentIndex());
  remembered.setValue(kRepeatDistanceKey, repeatDistanceBox_->Value());
}

void MosaicSettingsWindow::onKindChosen(int index) {
  // This test must precede the use of the index in the caption array.
  if (index < 0) {
    EnableParameters(false);
    return;
  }
  applyButton_->setText(tr(kApplyCaptions[index]));
  // The tilt box comes back even with "Aléatoire" ticked; only a click on the tick box hides it.
  EnableParameters(true);
}

// With no kind chosen the index is -1, no branch matches and nothing happens.
void MosaicSettingsWindow::onApplyClicked() {
  if (kindBox_->currentIndex() == 0) {
    // Prevents a second start while the mosaic is being made. After a normal return the button is
    // left to the document's BusyChanged signal; after a failure it is enabled here before the
    // exception goes on to RunCommand.
    applyButton_->setEnabled(false);
    try {
      MakeSameImageMosaic();
    } catch (...) {
      applyButton_->setEnabled(true);
      throw;
    }
  }
  if (kindBox_->currentIndex() == 1) {
    // No mosaic is made in this branch; the folder source is only brought up.
    hide();
    if (show_folder_source_) show_folder_source_();
  }
  if (kindBox_->currentIndex() == 2) {
    hide();
    if (show_web_search_) show_web_search_();
  }
}

// The given kind replaces the one in the box, so a caller gets its mosaic whatever the box shows.
// The window stays hidden even if MakeMosaic throws.
void MosaicSettingsWindow::RunMosaic(MosaicKind kind) {
  MosaicSettings settings = Settings();
  settings.Kind = kind;
  hide();
  document_.Doc().MakeMosaic(settings, host_);
}

void MosaicSettingsWindow::MakeSameImageMosaic() {
  RunMosaic(MosaicKind::kSameImage);
}

// Makes the mosaic first and reports afterwards, in a single message, the pictures that could not
// be read and any trouble with the cache. An exception from MakeMosaic skips the report.
void MosaicSettingsWindow::MakeDifferentImagesMosaic(const Document::LibraryFill& fill) {
  // Stays null when no folder is set or the cache is switched off. It must live to the end of the
  // method: the job gets a raw pointer to it, and its problem is read after the job.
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
  // The library is examined only after this call, because `fill` may load it during the job.
  document_.Doc().MakeMosaic(settings, host_, {cache.get(), &host_.Cancellation()}, fill);
  const TileLibrary& library = document_.Doc().Library();
  const std::vector<std::string> unreadable = library.UnreadableNames();
  QString text;
  if (!unreadable.empty()) {
    // The two texts number their markers differently: the singular has only the total, as in 1 of
    // 40, while the plural takes the unreadable count first and then the total, as in 3 of 40.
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
    // Set before the message is shown, so later mosaics from this window stay silent about the
    // cache.
    cache_problem_told_ = true;
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    text += cache_text;
  }
  if (!text.isEmpty()) dialogs_.ShowMessage(this, text);
}

QString MosaicSettingsWindow::CacheProblemText(const AnalysisCache& cache) {
  // The path's bytes are decoded as a file name, so that accented folder names appear correctly in
  // the message.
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

// Copies the three boxes into the model, lets the handler settle the limits there, then writes the
// outcome back. Because the writes can raise the boxes' change signals, which lead here again,
// `linking_` turns those nested calls away.
void MosaicSettingsWindow::ApplyLinkedLimits(void (LinkedLimits::*handler)()) {
  // The model follows the chain of change events itself; the boxes only show its outcome.
  if (linking_) return;
  LinkedLimits limits;
  limits.count = {tileCountBox_->Value(), tileCountBox_->Minimum(), tileCountBox_->Maximum()};
  limits.size = {tileSizeBox_->Value(), tileSizeBox_->Minimum(), tileSizeBox_->Maximum()};
  limits.margin = {marginBox_->Value(), marginBox_->Minimum(), marginBox_->Maximum()};
  // Must be copied before the handler runs: it is what tells a moved value from an untouched one.
  const LinkedLimits before = limits;
  (limits.*handler)();
  linking_ = true;
  const auto show = [](SpinEdit* box, const NumericBox& was, const NumericBox& now) {
    // The maximum goes first so that a value raised above the old one fits: going from 90 of at
    // most 100 to 120 of at most 150, the box must accept 150 before it gets 120. The minimum is
    // not written back, so a handler's change to it would not reach the box.
    box->SetMaximum(now.maximum);
    // A box the user is typing in keeps its text unless the limits really moved its value.
    if (now.value != was.value) box->SetValue(now.value);
  };
  show(tileCountBox_, before.count, limits.count);
  show(tileSizeBox_, before.size, limits.size);
  show(marginBox_, before.margin, limits.margin);
  linking_ = false;
}

// The handler names the box that changed, which decides how the model adjusts the others.
void MosaicSettingsWindow::onTileCountChanged() {
  ApplyLinkedLimits(&LinkedLimits::OnCountChanged);
}

void MosaicSettingsWindow::onTileSizeChanged() {
  ApplyLinkedLimits(&LinkedLimits::OnSizeChanged);
}

void MosaicSettingsWindow::onMarginChanged() {
  ApplyLinkedLimits(&LinkedLimits::OnMarginChanged);
}

// The slider is the source and the boxes follow: position 30 puts 30 in the visible box.
// Settings() takes the percentage from the slider and the opacity from the hidden box, so both
// must be updated together.
void MosaicSettingsWindow::onOverlayChanged(int position) {
  overlayPercentBox_->SetValue(position);
  overlayOpacityBox_->SetValue(OpacityFromPercent(position));
}

void MosaicSettingsWindow::onBackgroundChanged(const QColor& colour) {
  // Starts from the label's own palette so that only the background role changes.
  QPalette palette = backgroundSwatch_->palette();
  palette.setColor(QPalette::Window, colour);
  backgroundSwatch_->setPalette(palette);
}

void MosaicSettingsWindow::onRandomTiltClicked(bool checked) {
  // The fixed angle stays in the disabled box and is still passed on by Settings(), together with
  // the random flag.
  tiltBox_->setEnabled(!checked);
}

}  // namespace tesserine
