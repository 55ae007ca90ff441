/*
 * Builds the window where the user sets up a mosaic, keeps those choices in QSettings, and starts
 * a mosaic or a poster file from them. Count, size, margin and print changes meet in UpdatePrint,
 * which fits the tiles to the paper, writes the facts line, then has ShowApply and PreviewChanged
 * refresh the button and the preview. The flags linking_ and printing_ keep a box filled by code
 * from setting off its handler's work again. The constructor connects the signals before
 * LoadSettings, because loading leans on those handlers. ShowPreviewOver must be called before the
 * window can follow the main window or drive a preview.
 */
#include "app/mosaic_settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/document_adapter.h"
#include "app/figures.h"
#include "app/hsv_box.h"
#include "app/picture_view.h"
#include "app/preview_maker.h"
#include "app/spin_edit.h"
#include "imaging/codecs/deep_zoom.h"
#include "imaging/error.h"
#include "mosaic/analysis_cache.h"
#include "mosaic/mosaic_grid.h"

namespace tesserine {
namespace {

// Kept in the program's settings file, beside the other mosaic settings.
constexpr char kPlacementKey[] = "mosaic/placement";
constexpr char kRepeatDistanceKey[] = "mosaic/repeatDistance";
constexpr char kHarmonyKey[] = "mosaic/harmony";
constexpr char kFineShiftKey[] = "mosaic/fineShift";
constexpr char kMaxUsesKey[] = "mosaic/maxUses";
constexpr char kUseAllKey[] = "mosaic/useAll";
// Set to false to analyse the tile pictures afresh every time.
constexpr char kUseCacheKey[] = "tiles/useCache";
// Names listed in the message about unreadable pictures before an ellipsis stands for the rest.
constexpr std::size_t kUnreadableShown = 10;
// A slash in a QSettings key opens a group, so these share the "mosaic" group with the plain names
// LoadSettings and SaveSettings use, such as "tile_count". A new name must differ from both sets.
constexpr char kPrintOnKey[] = "mosaic/print_on";
constexpr char kPrintWidthKey[] = "mosaic/print_width";
constexpr char kPrintHeightKey[] = "mosaic/print_height";
constexpr char kPrintUnitKey[] = "mosaic/print_unit";
constexpr char kPrintDpiKey[] = "mosaic/dpi";
constexpr char kPrintDerivesKey[] = "mosaic/print_derives";
// The units as remembered: the same words whatever the program's language.
constexpr char kUnitWords[][3] = {"cm", "in"};

// Below the controls of earlier versions, which keep their places: the print size's group, then
// its facts line.
constexpr int kPrintGroupTop = 516;
constexpr int kPrintGroupHeight = 106;
// 516 + 106 + 6 puts the facts line at 628. Each later block starts from the end of the one before
// it, so changing one height moves everything below it.
constexpr int kFactsTop = kPrintGroupTop + kPrintGroupHeight + 6;
constexpr int kFactsHeight = 72;
// Then whether a mosaic made again is made of the picture shown.
constexpr int kShownPictureTop = kFactsTop + kFactsHeight + 4;
constexpr int kShownPictureHeight = 17;
// Then best match's options in rows 28 pixels apart, as above, but for the most uses of a
// picture: its label takes two lines, so that its box has the room to show "Sans limite".
constexpr int kBestMatchTop = kShownPictureTop + kShownPictureHeight + 6;
constexpr int kHarmonyRow = 20;
constexpr int kFineShiftRow = kHarmonyRow + 28;
constexpr int kMaxUsesRow = kFineShiftRow + 28;
constexpr int kMaxUsesRowHeight = 28;
constexpr int kUseAllRow = kMaxUsesRow + kMaxUsesRowHeight + 6;
// The last row starts at 20 + 28 + 28 + 28 + 6 = 110; with its 22 pixels and 8 of margin the group
// is 140 high.
constexpr int kBestMatchHeight = kUseAllRow + 22 + 8;
constexpr int kWindowWidth = 266;
// With the group's top at 727 and its height of 140, this comes to 727 + 140 + 8 = 875 pixels.
// FitInto compares the room on the screen with this height to decide whether the page must scroll.
constexpr int kWindowHeight = kBestMatchTop + kBestMatchHeight + 8;
constexpr char kShownPictureKey[] = "mosaic/of_shown_picture";
// A tile too small to make out in print, or a print that cannot make the mosaic.
const QColor kWarningColour(176, 0, 0);
// A tile count no print can pass: a poster's side made of the smallest tiles.
constexpr int kMaxPrintTileCount = kMaxPosterSide / kMinTileSize;

// Indexed by the kind list's current index, so the order must stay that of the items added to
// kindBox_. The macro only marks the texts for translation; ShowApply passes them through tr()
// when it shows one.
constexpr const char* kApplyCaptions[] = {
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Créer la mosaïque"),
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Choisir un dossier contenant des images"),
    QT_TRANSLATE_NOOP("tesserine::MosaicSettingsWindow", "Chercher des images sur le web")};

// Puts a caption in the left column, 8 pixels in and as high as the number boxes. The default
// width ends at 178, short of the boxes that start at 200; a longer caption must pass its own
// width.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int top,
                  int width = 170) {
  auto* label = Place(new QLabel(text, parent), name, 8, top, width, 22);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

}  // namespace

// Works in stages whose order matters: the controls are made with their defaults, the placement
// choices are restored while nothing is connected, the signals are connected, and then the
// remaining settings are loaded so that their handlers bring limits, print and facts into line.
MosaicSettingsWindow::MosaicSettingsWindow(DocumentAdapter& document, ProgressHost& host,
                                           const Dialogs& dialogs, QWidget* parent)
    : ToolWindow(tr("Mosaïque d'images"), QSize(kWindowWidth, kWindowHeight), parent),
      document_(document),
      host_(host),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("MosaicSettingsWindow"));
  scroll_ = Place(new QScrollArea(this), "SettingsScroll", 0, 0, kWindowWidth, kWindowHeight);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes no focus, so that the kind's list still does at a showing; the focus
  // moving on with Tab scrolls the control it reaches into view.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // Made without a parent because setWidget hands it to the scroll area, which then owns it. The
  // controls are children of the page, so they move with it when it scrolls.
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("SettingsPage"));
  // The page keeps its full size even when FitInto makes the window shorter; that difference is
  // what gives the scroll area something to scroll.
  page_->setFixedSize(kWindowWidth, kWindowHeight);
  scroll_->setWidget(page_);

  kindBox_ = Place(new QComboBox(page_), "ComboBox1", 8, 8, 250, 21);
  kindBox_->setPlaceholderText(tr(kKindPrompt));
  colourGroup_ = Place(new QGroupBox(tr("Colorimétrie"), page_), "RadioGroup1", 8, 35, 250, 70);
  // The option buttons lie over the frame without belonging to it, so they stay usable while the
  // frame is disabled.
  colourButton_ = Place(new QRadioButton(tr("Couleur"), page_), "RadioButton1", 24, 56, 113, 17);
  colourButton_->setChecked(true);
  grayButton_ =
      Place(new QRadioButton(tr("Niveaux de gris"), page_), "RadioButton2", 24, 79, 113, 17);

  countLabel_ = MakeLabel(page_, "Label1", tr(kCountLabelHorizontal), 111);
  tileCountBox_ = Place(new SpinEdit(kMinTileCount, kInitialMaxTileCount, 80, page_), "SpinEdit1",
                        200, 111, 58, 22);
  sizeLabel_ = MakeLabel(page_, "Label2", tr("Nombre de pixels par image"), 139);
  tileSizeBox_ = Place(new SpinEdit(kMinTileSize, kInitialMaxTileSize, 40, page_), "SpinEdit2", 200,
                       139, 58, 22);
  overlayLabel_ = MakeLabel(page_, "Label3", tr("Superposition de l'mage d'origine (%)"), 167, 186);
  overlayPercentBox_ = Place(new SpinEdit(0, 100, 30, page_), "SpinEdit6", 200, 167, 58, 22);
  // Holds the same overlay as the slider on a scale of 255: 30 percent of 255 is 76.5, hence 76.
  // The starting values are written by hand because onOverlayChanged, which keeps them in step, is
  // not connected yet.
  overlayOpacityBox_ = Place(new SpinEdit(0, 255, 76, page_), "SpinEdit3", 104, 167, 42, 22);
  overlayOpacityBox_->setVisible(false);
  overlaySlider_ = Place(new QSlider(Qt::Horizontal, page_), "TrackBar1", 8, 188, 250, 25);
  overlaySlider_->setRange(kMinOverlayPercent, kMaxOverlayPercent);
  overlaySlider_->setValue(30);
  overlaySlider_->setTickInterval(5);
  overlaySlider_->setTickPosition(QSlider::TicksBelow);
  overlaySlider_->setPageStep(5);
  marginLabel_ = MakeLabel(page_, "Label5", tr("Marge"), 219);
  marginBox_ = Place(new SpinEdit(kMinMargin, kMaxMargin, 0, page_), "SpinEdit5", 200, 219, 58, 22);
  tiltLabel_ = MakeLabel(page_, "Label4", tr("Inclinaison"), 247);
  tiltBox_ = Place(new SpinEdit(kMinTilt, kMaxTilt, 0, page_), "SpinEdit4", 200, 247, 58, 22);
  randomTiltBox_ = Place(new QCheckBox(tr("Aléatoire"), page_), "CheckBox1", 197, 269, 68, 17);
  backgroundLabel_ = MakeLabel(page_, "Label6", tr("Couleur d'arrière plan"), 292);
  backgroundSwatch_ = Place(new QLabel(page_), "Shape1", 200, 292, 58, 22);
  backgroundSwatch_->setFrameStyle(QFrame::Box | QFrame::Plain);
  backgroundSwatch_->setAutoFillBackground(true);
  backgroundPicker_ = Place(new HsvBox(page_), "HSVBox1", 8, 320, 250, 81);
  applyButton_ = Place(new QPushButton(tr("Appliquer"), page_), "Button1", 8, 407, 250, 25);
  // Below the rest, so that nothing above moves.
  placementLabel_ = MakeLabel(page_, "Label7", tr(kPlacementLabel), 438, 120);
  // The list under its label: beside it, "Meilleure correspondance" would not fit the window.
  placementBox_ = Place(new QComboBox(page_), "ComboBox2", 8, 462, 250, 21);
  placementBox_->addItems({tr("Au hasard"), tr("Meilleure correspondance")});
  repeatDistanceLabel_ = MakeLabel(page_, "Label8", tr(kRepeatDistanceLabel), 488);
  repeatDistanceBox_ =
      Place(new SpinEdit(kMinRepeatDistance, kMaxRepeatDistance, kDefaultRepeatDistance, page_),
            "SpinEdit7", 200, 488, 58, 22);
  printGroup_ = Place(new QGroupBox(tr("Taille d'impression"), page_), "PrintGroup", 8,
                      kPrintGroupTop, 250, kPrintGroupHeight);
  // Unticking a checkable group box disables its children, so the print's boxes need no switching
  // of their own. Anything that must stay readable with the print off has to be a child of the
  // page instead.
  printGroup_->setCheckable(true);
  printGroup_->setChecked(false);
  // Positions here are relative to the group: the first box spans 8 to 78, the multiplication sign
  // 78 to 94, and the second box 94 to 164, which leaves 6 pixels before the unit list.
  const auto length_box = [this](const char* name, int left, double value) {
    auto* box = Place(new QDoubleSpinBox(printGroup_), name, left, 20, 70, 22);
    box->setDecimals(1);
    // Decimals, then range, then value: a QDoubleSpinBox starts with a range up to 99.99 and
    // rounds to its decimals, so a value set earlier could be cut to limits that are not the
    // print's.
    box->setRange(PrintSideLimits(PrintUnit::kCentimetre).minimum,
                  PrintSideLimits(PrintUnit::kCentimetre).maximum);
    box->setValue(value);
    return box;
  };
  printWidthBox_ = length_box("PrintWidthBox", 8, print_width_cm_);
  printTimesLabel_ =
      Place(new QLabel(QStringLiteral("×"), printGroup_), "PrintTimesLabel", 78, 20, 16, 22);
  printTimesLabel_->setAlignment(Qt::AlignCenter);
  printHeightBox_ = length_box("PrintHeightBox", 94, print_height_cm_);
  printUnitBox_ = Place(new QComboBox(printGroup_), "PrintUnitBox", 170, 20, 72, 21);
  printUnitBox_->addItems({tr("cm"), tr("pouces")});
  printDpiLabel_ =
      Place(new QLabel(tr("Résolution (ppp)"), printGroup_), "PrintDpiLabel", 8, 48, 160, 22);
  printDpiBox_ = Place(new SpinEdit(kMinDpi, kMaxDpi, kDefaultDpi, printGroup_), "PrintDpiBox", 184,
                       48, 58, 22);
  printDerivesBox_ = Place(new QComboBox(printGroup_), "PrintDerivesBox", 8, 76, 234, 21);
  printDerivesBox_->addItems(
      {tr("Le nombre de vignettes suit la taille"), tr("La taille des vignettes suit le nombre")});
  // A child of the page and not of the print group, since it also tells the mosaic's size on paper
  // while the print is off and must not be greyed then.
  printFactsLabel_ = Place(new QLabel(page_), "PrintFactsLabel", 8, kFactsTop, 250, kFactsHeight);
  printFactsLabel_->setWordWrap(true);
  printFactsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Kept so that UpdatePrint can start from the ordinary colours each time and lose the warning
  // red once its reason is gone.
  facts_palette_ = printFactsLabel_->palette();
  shownPictureBox_ = Place(new QCheckBox(tr("Mosaïque de l'image affichée"), page_),
                           "ShownPictureBox", 8, kShownPictureTop, 250, kShownPictureHeight);
  // The options start from the core's defaults, whatever those become.
  const MosaicSettings defaults;
  bestMatchGroup_ = Place(new QGroupBox(tr("Meilleure correspondance"), page_), "BestMatchGroup", 8,
                          kBestMatchTop, 250, kBestMatchHeight);
  // Tick boxes 17 pixels high sit in the middle of a 22-pixel row.
  const auto option_tick = [&](const QString& text, const char* name, int top) {
    return Place(new QCheckBox(text, bestMatchGroup_), name, 8, top + 2, 234, 17);
  };
  harmonyLabel_ =
      MakeLabel(bestMatchGroup_, "HarmonyLabel", tr("Harmonie des couleurs (%)"), kHarmonyRow, 174);
  harmonyBox_ = Place(new SpinEdit(kMinHarmonyPercent, kMaxHarmonyPercent, defaults.HarmonyPercent,
                                   bestMatchGroup_),
                      "HarmonyBox", 184, kHarmonyRow, 58, 22);
  fineShiftBox_ = option_tick(tr("Ajustement fin des couleurs"), "FineShiftBox", kFineShiftRow);
  fineShiftBox_->setChecked(defaults.FineShift);
  maxUsesLabel_ = Place(new QLabel(tr("Utilisation maximale d'une image"), bestMatchGroup_),
                        "MaxUsesLabel", 8, kMaxUsesRow, 124, kMaxUsesRowHeight);
  maxUsesLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  maxUsesLabel_->setWordWrap(true);
  // Centred on its taller row: (28 - 22) / 2 moves the box 3 pixels down beside the two-line
  // label.
  maxUsesBox_ = Place(new SpinEdit(kMinMaxUses, kMaxMaxUses, defaults.MaxUses, bestMatchGroup_),
                      "MaxUsesBox", 162, kMaxUsesRow + (kMaxUsesRowHeight - 22) / 2, 80, 22);
  maxUsesBox_->SetSpecialValueText(tr("Sans limite"));
  useAllBox_ = option_tick(tr("Utiliser chaque image au moins une fois"), "UseAllBox", kUseAllRow);
  useAllBox_->setChecked(defaults.UseAll);

  {
    // The user's last choice, from the previous run.
    const QSettings remembered;
    // Anything but 1, including a missing or unreadable entry that toInt turns into 0, selects
    // random placement. Restoring happens before the connections below, as RememberPlacement
    // writes all the placement entries at once and would overwrite the ones not yet read.
    const int placement = remembered.value(kPlacementKey, 0).toInt();
    placementBox_->setCurrentIndex(placement == 1 ? 1 : 0);
    // A settings file can hold any number, so each one is clamped to its box's limits. Text that
    // is not a number reads as 0 and ends at the nearest limit.
    repeatDistanceBox_->SetValue(
        std::clamp(remembered.value(kRepeatDistanceKey, kDefaultRepeatDistance).toInt(),
                   kMinRepeatDistance, kMaxRepeatDistance));
    harmonyBox_->SetValue(std::clamp(remembered.value(kHarmonyKey, defaults.HarmonyPercent).toInt(),
                                     kMinHarmonyPercent, kMaxHarmonyPercent));
    fineShiftBox_->setChecked(remembered.value(kFineShiftKey, defaults.FineShift).toBool());
    maxUsesBox_->SetValue(std::clamp(remembered.value(kMaxUsesKey, defaults.MaxUses).toInt(),
                                     kMinMaxUses, kMaxMaxUses));
    useAllBox_->setChecked(remembered.value(kUseAllKey, defaults.UseAll).toBool());
  }

  // The state the window starts in.
  onBackgroundChanged(backgroundPicker_->Colour());
  kindBox_->addItems({tr("Même image"), tr("Images différentes"), tr("Recherche web")});
  // Filling an empty list can select its first item, so the index is put back to -1 after the
  // items are added. No kind is then chosen, the prompt shows, and Apply stays off until the user
  // picks one.
  kindBox_->setCurrentIndex(-1);
  colourGroup_->setEnabled(false);
  EnableParameters(false);

  // QComboBox emits activated when the user picks an item, even the one already shown, and not
  // when code sets the index. The parameters are therefore switched on by a real choice.
  connect(kindBox_, &QComboBox::activated, this, &MosaicSettingsWindow::onKindChosen);
  connect(applyButton_, &QPushButton::clicked, this,
          [this] { RunCommand(dialogs_, this, [this] { onApplyClicked(); }); });
  connect(tileCountBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::onTileCountChanged);
  connect(tileSizeBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::onTileSizeChanged);
  connect(marginBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::onMarginChanged);
  connect(overlaySlider_, &QSlider::valueChanged, this, &MosaicSettingsWindow::onOverlayChanged);
  connect(backgroundPicker_, &HsvBox::Changed, this, &MosaicSettingsWindow::onBackgroundChanged);
  // Listens to clicked and not toggled, so restoring the tick in LoadSettings leaves the tilt box
  // usable. The preview listens to toggled further down, as it must follow both.
  connect(randomTiltBox_, &QCheckBox::clicked, this, &MosaicSettingsWindow::onRandomTiltClicked);
  connect(placementBox_, &QComboBox::currentIndexChanged, this,
          &MosaicSettingsWindow::onPlacementChosen);
  connect(repeatDistanceBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::RememberPlacement);
  for (SpinEdit* box : {harmonyBox_, maxUsesBox_}) {
    connect(box, &SpinEdit::Changed, this, &MosaicSettingsWindow::RememberPlacement);
    connect(box, &SpinEdit::Changed, this, &MosaicSettingsWindow::PreviewChanged);
  }
  for (QCheckBox* box : {fineShiftBox_, useAllBox_}) {
    connect(box, &QCheckBox::toggled, this, &MosaicSettingsWindow::RememberPlacement);
    connect(box, &QCheckBox::toggled, this, &MosaicSettingsWindow::PreviewChanged);
  }
  connect(printGroup_, &QGroupBox::toggled, this, &MosaicSettingsWindow::onPrintToggled);
  connect(printUnitBox_, &QComboBox::currentIndexChanged, this,
          &MosaicSettingsWindow::onPrintUnitChosen);
  connect(printWidthBox_, &QDoubleSpinBox::valueChanged, this,
          &MosaicSettingsWindow::onPrintLengthChanged);
  connect(printHeightBox_, &QDoubleSpinBox::valueChanged, this,
          &MosaicSettingsWindow::onPrintLengthChanged);
  // Unlike the lengths, the resolution needs no conversion, so it goes straight to a new fit. A
  // resolution changed while the print is off still alters the facts line, which gives the size on
  // paper either way.
  connect(printDpiBox_, &SpinEdit::Changed, this, [this] {
    UpdatePrint();
    RememberPrint();
  });
  connect(printDerivesBox_, &QComboBox::currentIndexChanged, this,
          &MosaicSettingsWindow::onPrintDerivesChosen);
  connect(&document_, &DocumentAdapter::Opened, this, [this] {
    PictureOpened(document_.Doc().PictureWidth(), document_.Doc().PictureHeight());
  });
  // Goes through SetApplyEnabled and not to the button itself, so the end of a task cannot switch
  // Apply on while no kind is chosen or the print is refused.
  connect(&document_, &DocumentAdapter::BusyChanged, this,
          [this](bool busy) { SetApplyEnabled(!busy); });
  connect(shownPictureBox_, &QCheckBox::toggled, this,
          &MosaicSettingsWindow::onShownPictureToggled);
  // Whatever the preview shows follows every setting.
  connect(kindBox_, &QComboBox::currentIndexChanged, this, &MosaicSettingsWindow::PreviewChanged);
  // The two colour buttons exclude each other as children of the same page, so one of them
  // toggling tells of a change either way. Count, size and margin are missing from this list
  // because their handlers reach PreviewChanged through UpdatePrint.
  connect(grayButton_, &QRadioButton::toggled, this, &MosaicSettingsWindow::PreviewChanged);
  connect(tiltBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::PreviewChanged);
  connect(randomTiltBox_, &QCheckBox::toggled, this, &MosaicSettingsWindow::PreviewChanged);
  connect(overlaySlider_, &QSlider::valueChanged, this, &MosaicSettingsWindow::PreviewChanged);
  connect(backgroundPicker_, &HsvBox::Changed, this, &MosaicSettingsWindow::PreviewChanged);
  connect(placementBox_, &QComboBox::currentIndexChanged, this,
          &MosaicSettingsWindow::PreviewChanged);
  connect(repeatDistanceBox_, &SpinEdit::Changed, this, &MosaicSettingsWindow::PreviewChanged);
  // Must stay after the connections: setting the size has to raise the linked limits' handler
  // before the count and margin are set, and moving the slider has to fill the two overlay boxes.
  LoadSettings();
  shownPictureBox_->setChecked(QSettings().value(kShownPictureKey, false).toBool());
  // A box that is already unticked emits no toggled signal when unticked again, so the document is
  // told directly for that case. When the box was ticked above, this repeats what the handler has
  // just said.
  document_.Doc().SetRemakesMosaics(!shownPictureBox_->isChecked());
  // LoadSettings returns early when no mosaic settings were saved, and nothing may have changed on
  // the way; this makes sure that the facts line and the button are filled in all the same.
  UpdatePrint();
}

// The document holds the opposite of the tick: ticked means that the next mosaic is made from the
// picture shown, so making the earlier mosaic again is turned off.
void MosaicSettingsWindow::onShownPictureToggled(bool of_shown_picture) {
  document_.Doc().SetRemakesMosaics(!of_shown_picture);
  QSettings().setValue(kShownPictureKey, of_shown_picture);
  // The preview's picture is the next mosaic's, which may have changed.
  if (preview_) preview_->PictureChanged();
}

// Does nothing until ShowPreviewOver has made the preview, so the handlers may run during
// construction and loading.
void MosaicSettingsWindow::PreviewChanged() {
  if (preview_) preview_->SettingsChanged();
}

// Gives nothing while no kind is chosen, because Settings would then turn the list's -1 into a
// kind. Numbers are brought into range since the user may be halfway through typing one.
std::optional<MosaicSettings> MosaicSettingsWindow::PreviewSettings() const {
  if (kindBox_->currentIndex() < 0) return std::nullopt;
  return SettingsInRange();
}

QString MosaicSettingsWindow::FactsLine() const {
  return printFactsLabel_->text();
}

// Ties this window to the main window and its picture view. Call it once: each call makes another
// PreviewMaker as a child of this window. Both widgets are used later for placing, so they must
// still exist whenever this window is shown or moved.
void MosaicSettingsWindow::ShowPreviewOver(PictureView& view, QWidget& main_window) {
  view_ = &view;
  main_window_ = &main_window;
  main_window.installEventFilter(this);
  // Placed beside the main window whenever it shows, not centred where the splash window was.
  SetAnchor({});
  preview_ = new PreviewMaker(document_, view, this);
  // Given as functions, so the preview can read the settings, facts and position as they stand
  // when it needs them. A hidden window gives an empty rectangle, which means that it covers
  // nothing of the view.
  preview_->SetSources([this] { return PreviewSettings(); }, [this] { return FactsLine(); },
                       [this] { return isVisible() ? frameGeometry() : QRect(); });
  preview_->SetActive(isVisible());
}

// Compares the present position with the one left by the last automatic placing. The answer stays
// true once reached, so the window is not placed automatically again. It can only be worked out
// while the window is visible.
bool MosaicSettingsWindow::UserMoved() {
  // Moved since it was placed: the user's place is kept from now on. A window manager that
  // framed the window since moved it, not the user.
  const bool framed_since = windowHandle() && windowHandle()->frameMargins() != placed_frame_;
  if (!user_placed_ && isVisible() && placed_beside_ && !framed_since) {
    // Differences across and down are added: a shift of 1 and 1 makes 2 and is ignored as
    // rounding, while 2 and 1 makes 3 and counts as a move by the user.
    user_placed_ = (pos() - *placed_beside_).manhattanLength() > 2;
  }
  return user_placed_;
}

// Decides before showing whether the window is to be placed beside the main window, which needs
// that window to be visible and the user not to have chosen a place. Otherwise the position is
// kept and just the size is fitted to the screen.
void MosaicSettingsWindow::setVisible(bool visible) {
  const bool showing = visible && !isVisible();
  // Must come before the window is hidden: UserMoved looks only at a visible window, so a move
  // made since the last check would otherwise be lost and undone at the next showing.
  if (!visible) UserMoved();
  const bool place = showing && !user_placed_ && main_window_ && main_window_->isVisible();
  if (showing && !place) {
    const QScreen* on = main_window_ ? main_window_->screen() : screen();
    FitInto(on ? on->availableGeometry() : QRect());
  }
  // Placed before it appears so that it does not flash up elsewhere first.
  if (place) PlaceBesideMainWindow();
  ToolWindow::setVisible(visible);
  // Again once its frame is known, which the platform may add only when it shows.
  if (place) PlaceBesideMainWindow();
  if (preview_) preview_->SetActive(visible);
}

bool MosaicSettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  // It follows the main window's edge until the user moves it.
  if (watched == main_window_ &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() &&
      !UserMoved()) {
    // UserMoved is asked last, after the check that the window is visible, and it also records a
    // move it discovers. The event is not swallowed: it still goes to the base class and on to the
    // main window.
    PlaceBesideMainWindow();
  }
  return ToolWindow::eventFilter(watched, event);
}

// Some platforms add the frame after the window has appeared, and a move event is where that can
// be noticed. Placing comes before the preview is told, so that it can take the final position.
void MosaicSettingsWindow::moveEvent(QMoveEvent* event) {
  ToolWindow::moveEvent(event);
  PlaceAgainOnceFramed();
  // The preview keeps to the part of the view this window leaves uncovered.
  if (preview_) preview_->CoveredChanged();
}

// Shortens the window when the screen cannot hold its 875 pixels. With 768 available and a frame
// of 30 above and 8 below, the room is 730, so the window becomes 730 high and wider by the scroll
// bar. Without a valid screen area it keeps its full size.
void MosaicSettingsWindow::FitInto(const QRect& available) {
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const int room = available.height() - frame.top() - frame.bottom();
  const bool scrolls = available.isValid() && room < kWindowHeight;
  // The scroll bar takes room of its own beside the page, so that no control is cut on the right.
  const int bar = scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
  // At least 1 pixel high, since a frame taller than the available area would make the room zero
  // or negative.
  const QSize size(kWindowWidth + bar, scrolls ? std::max(room, 1) : kWindowHeight);
  setFixedSize(size);
  scroll_->setGeometry(QRect(QPoint(), size));
}

// Puts the window against the main window's right edge, its top level with the picture view.
// FitInto comes first because the width and height used below depend on whether the page scrolls.
// Needs main_window_ to be set; the callers check that.
void MosaicSettingsWindow::PlaceBesideMainWindow() {
  QScreen* screen = main_window_->screen();
  const QRect free = screen ? screen->availableGeometry() : QRect();
  FitInto(free);
  const QRect main = main_window_->frameGeometry();
  const QSize size = frameGeometry().size();
  int left = main.right() + 1;
  // QRect's right() is the last column inside, hence the ones added and taken away. On a screen
  // ending at column 1919, a main window ending at 1799 gives left 1800; a window 280 wide would
  // end at 2079, so it goes to 1520, just inside the main window's edge.
  if (free.isValid() && left + size.width() - 1 > free.right())
    left = main.right() + 1 - size.width();
  int top = view_ ? view_->mapToGlobal(QPoint(0, 0)).y() : main.top();
  if (free.isValid()) {
    // The inner max keeps the upper bound from falling below the lower one when the window is
    // larger than the free area; std::clamp is undefined for such bounds. The top left corner then
    // stays on the screen.
    left = std::clamp(left, free.left(), std::max(free.left(), free.right() + 1 - size.width()));
    top = std::clamp(top, free.top(), std::max(free.top(), free.bottom() + 1 - size.height()));
  }
  // The frame's corner where asked: move() places the frame of a shown window.
  placed_frame_ = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  move(QPoint(left, top));
  // Read back and not taken from the wanted corner, because the platform may have put the window
  // elsewhere; otherwise UserMoved would take that difference for a move by the user.
  placed_beside_ = pos();
}

// Places the window again when its frame differs from the one known at the last placing.
// PlaceBesideMainWindow stores the new frame before it calls move(), so the move event this causes
// finds equal frames here and the two do not call each other without end.
void MosaicSettingsWindow::PlaceAgainOnceFramed() {
  if (!placed_beside_ || user_placed_ || main_window_ == nullptr || !isVisible() ||
      windowHandle() == nullptr || windowHandle()->frameMargins() == placed_frame_) {
    return;
  }
  PlaceBesideMainWindow();
}

// Restores what SaveSettings stored, through the controls, so that the connected handlers apply
// limits and fill dependent boxes. The kind is not among the stored values and has to be chosen
// afresh in each run.
void MosaicSettingsWindow::LoadSettings() {
  // The print first: when it is on, the boxes take a poster's limits before their values.
  LoadPrintSettings();
  QSettings stored;
  stored.beginGroup(QStringLiteral("mosaic"));
  // The count stands for the whole set: without it nothing has been saved yet, and the defaults
  // from the constructor stay.
  if (!stored.contains(QStringLiteral("tile_count"))) return;
  grayButton_->setChecked(stored.value(QStringLiteral("gray")).toBool());
  colourButton_->setChecked(!grayButton_->isChecked());
  // The size first: it bounds the count and the margin.
  tileSizeBox_->SetValue(stored.value(QStringLiteral("tile_size"), tileSizeBox_->Value()).toInt());
  tileCountBox_->SetValue(
      stored.value(QStringLiteral("tile_count"), tileCountBox_->Value()).toInt());
  marginBox_->SetValue(stored.value(QStringLiteral("margin"), marginBox_->Value()).toInt());
  tiltBox_->SetValue(stored.value(QStringLiteral("tilt"), tiltBox_->Value()).toInt());
  randomTiltBox_->setChecked(stored.value(QStringLiteral("random_tilt")).toBool());
  // Moving the slider also fills the percentage and opacity boxes through onOverlayChanged, so
  // those two are not stored on their own.
  overlaySlider_->setValue(
      stored.value(QStringLiteral("overlay"), overlaySlider_->value()).toInt());
  const QColor colour(stored.value(QStringLiteral("background")).toString());
  // A missing or unreadable colour makes an invalid QColor, and the picker then keeps its own. The
  // swatch is painted directly, so it matches without relying on a signal from the picker.
  if (colour.isValid()) {
    backgroundPicker_->SetColour(colour);
    onBackgroundChanged(colour);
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
  stored.setValue(QStringLiteral("background"), backgroundPicker_->Colour().name());
}

// Reads the controls as they stand. Count, size and margin may be out of range while the user
// types; SettingsInRange bounds them. With no kind chosen, Kind is made from -1, so the callers
// that make a mosaic set it themselves.
MosaicSettings MosaicSettingsWindow::Settings() const {
  MosaicSettings settings;
  // The list's order must match the values of MosaicKind, since the index is cast directly.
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
  settings.BackgroundColour =
      MakeColour(static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                 static_cast<std::uint8_t>(colour.blue()));
  settings.Placement =
      placementBox_->currentIndex() == 1 ? TilePlacement::kBestMatch : TilePlacement::kRandom;
  settings.RepeatDistance = repeatDistanceBox_->Value();
  // Typing may pass the boxes' limits for a while.
  settings.HarmonyPercent =
      std::clamp(harmonyBox_->Value(), kMinHarmonyPercent, kMaxHarmonyPercent);
  settings.FineShift = fineShiftBox_->isChecked();
  settings.MaxUses = std::clamp(maxUsesBox_->Value(), kMinMaxUses, kMaxMaxUses);
  settings.UseAll = useAllBox_->isChecked();
  settings.Dpi = std::clamp(printDpiBox_->Value(), kMinDpi, kMaxDpi);
  return settings;
}

void MosaicSettingsWindow::SetTileSources(std::function<void()> show_folder,
                                          std::function<void()> show_web) {
  show_folder_source_ = std::move(show_folder);
  show_web_search_ = std::move(show_web);
}

// Records what the caller wants apart from what the button shows. If the print is refused and then
// corrected, ShowApply can turn the button on again without anybody asking for it a second time.
void MosaicSettingsWindow::SetApplyEnabled(bool enabled) {
  apply_wanted_ = enabled;
  ShowApply();
}

// Picks the count label by the picture's orientation and keeps its size for the print. A width or
// height of zero or less leaves the former size in place, so the print's sums still have a usable
// one.
void MosaicSettingsWindow::PictureOpened(int width, int height) {
  countLabel_->setText(tr(IsPortrait(width, height) ? kCountLabelVertical : kCountLabelHorizontal));
  if (width > 0 && height > 0) {
    picture_width_ = width;
    picture_height_ = height;
  }
  UpdatePrint();
}

void MosaicSettingsWindow::EnableParameters(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           colourGroup_, tileCountBox_, tileSizeBox_, overlayOpacityBox_, tiltBox_,
           overlayPercentBox_, overlaySlider_, randomTiltBox_, backgroundPicker_, marginBox_,
           printGroup_}) {
    control->setEnabled(enabled);
  }
  // The loop has just enabled both tile boxes, so the one that the print works out must be turned
  // off again afterwards.
  if (enabled && PrintOn()) DerivedBox()->setEnabled(false);
  EnablePlacement();
  SetApplyEnabled(enabled);
}

// The single place that sets the button's text and state. It runs after anything that can change
// them: a kind chosen, a task begun or ended, or a print fitted or refused.
void MosaicSettingsWindow::ShowApply() {
  const int kind = kindBox_->currentIndex();
  if (kind >= 0) {
    applyButton_->setText(kind == static_cast<int>(MosaicKind::kSameImage) && MakesPoster()
                              ? tr("Créer le poster")
                              : tr(kApplyCaptions[kind]));
  }
  // Without a kind Apply would do nothing at all: it waits for one, whatever ended before.
  applyButton_->setEnabled(apply_wanted_ && kind >= 0 && !(PrintOn() && print_refusal_));
}

// True only when the print is on, accepted, and makes a mosaic that IsPoster counts as a poster. A
// print that is not one goes the ordinary way through RunMosaic.
bool MosaicSettingsWindow::MakesPoster() const {
  return kindBox_->currentIndex() >= 0 && PrintOn() && !print_refusal_ &&
         IsPoster(SettingsInRange());
}

// Placement matters only when tiles come from a library of pictures, as for the second and third
// kinds; with one image repeated there is nothing to choose. The repeat distance and the options
// group also need best match to be selected.
void MosaicSettingsWindow::EnablePlacement() {
  const int kind = kindBox_->currentIndex();
  const bool from_library = kind == static_cast<int>(MosaicKind::kDifferentImages) ||
                            kind == static_cast<int>(MosaicKind::kWebSearch);
  placementBox_->setEnabled(from_library);
  const bool best_match = from_library && placementBox_->currentIndex() == 1;
  repeatDistanceBox_->setEnabled(best_match);
  bestMatchGroup_->setEnabled(best_match);
}

void MosaicSettingsWindow::onPlacementChosen(int) {
  EnablePlacement();
  RememberPlacement();
}

// Writes all the placement entries whichever of them changed, so every control shown here must
// hold its final value before it is connected to this.
void MosaicSettingsWindow::RememberPlacement() const {
  QSettings remembered;
  remembered.setValue(kPlacementKey, placementBox_->currentIndex());
  remembered.setValue(kRepeatDistanceKey, repeatDistanceBox_->Value());
  remembered.setValue(kHarmonyKey, harmonyBox_->Value());
  remembered.setValue(kFineShiftKey, fineShiftBox_->isChecked());
  remembered.setValue(kMaxUsesKey, maxUsesBox_->Value());
  remembered.setValue(kUseAllKey, useAllBox_->isChecked());
}

void MosaicSettingsWindow::onKindChosen(int index) {
  if (index < 0) {
    EnableParameters(false);
    return;
  }
  // The tilt box comes back even with "Aléatoire" ticked; only a click on the tick box hides it.
  EnableParameters(true);
}

// Makes the mosaic or poster at once for the first kind. For the other two it only hides the
// window and opens the chosen source of tiles; no mosaic is made in this call.
void MosaicSettingsWindow::onApplyClicked() {
  if (kindBox_->currentIndex() == 0 && MakesPoster()) {
    RunPoster(MosaicKind::kSameImage, {});
    return;
  }
  if (kindBox_->currentIndex() == 0) {
    // Turned off before the work so that a second click cannot start another mosaic. On an error
    // it is turned on again and the error passed on; after a success that is left to BusyChanged
    // or to a new choice of kind.
    SetApplyEnabled(false);
    try {
      MakeSameImageMosaic();
    } catch (...) {
      SetApplyEnabled(true);
      throw;
    }
  }
  if (kindBox_->currentIndex() == 1) {
    hide();
    if (show_folder_source_) show_folder_source_();
  }
  if (kindBox_->currentIndex() == 2) {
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

// Returns false, with nothing begun or hidden, when the user gives no file name. The started
// callback runs only once a name is given, so a caller can leave its own window open if the dialog
// is cancelled. The quality, compression and viewer folder in the request are replaced here.
bool MosaicSettingsWindow::RunPoster(MosaicKind kind, Document::PosterRequest request,
                                     const std::function<void()>& started) {
  const PosterFileChoice choice = dialogs_.AskPosterFileName(this);
  if (choice.path.isEmpty()) return false;
  if (started) started();
  MosaicSettings settings = Settings();
  settings.Kind = kind;
  Document& document = document_.Doc();
  request.options.quality = document.JpegQuality();
  request.options.tiff_compression = choice.tiff_compression;
  request.options.viewer_folder = DeepZoomViewerFolder();
  hide();
  const Document::PosterMade made = document.MakePoster(
      settings, std::filesystem::path(QFile::encodeName(choice.path).toStdString()), host_,
      request);
  // Reached only if MakePoster returns; an exception from it goes to the caller and nothing is
  // announced.
  if (poster_made_) poster_made_(made);
  return true;
}

void MosaicSettingsWindow::MakeSameImageMosaic() {
  RunMosaic(MosaicKind::kSameImage);
}

// Makes a mosaic or a poster from library tiles, using fill to provide them. The kind list is not
// consulted for the kind laid: tiles from a folder and from the web are both laid as different
// images.
void MosaicSettingsWindow::MakeDifferentImagesMosaic(const Document::LibraryFill& fill,
                                                     const std::vector<TileCredit>& item_credits,
                                                     const std::function<void()>& started) {
  // Declared at the top because the analysis options hold a plain pointer to it: it must live
  // until the mosaic is made and its problems have been told. It stays null when caching is turned
  // off or no folder is set.
  std::unique_ptr<AnalysisCache> cache;
  const bool use_cache = QSettings().value(kUseCacheKey, true).toBool();
  if (!cache_folder_.empty() && use_cache) {
    // A cache that cannot be used only costs time; the mosaic is made all the same.
    cache = std::make_unique<AnalysisCache>(cache_folder_);
  }
  const AnalysisOptions analysis{cache.get(), &host_.Cancellation()};
  if (MakesPoster()) {
    Document::PosterRequest request;
    request.analysis = analysis;
    request.fill = fill;
    request.item_credits = item_credits;
    // A poster carries the credits in its request, while an ordinary mosaic gets them after it is
    // made. If the file dialog is cancelled the library was not used, so there are no problems to
    // tell.
    if (RunPoster(MosaicKind::kDifferentImages, std::move(request), started)) {
      TellLibraryProblems(cache.get());
    }
    return;
  }
  // Whichever tile source filled the library, its tiles are laid the same way.
  MosaicSettings settings = Settings();
  settings.Kind = MosaicKind::kDifferentImages;
  if (started) started();
  hide();
  Document& document = document_.Doc();
  document.MakeMosaic(settings, host_, analysis, fill);
  // The picture now owes its credits to the authors of the tiles the mosaic laid.
  if (!item_credits.empty()) {
    // Has to follow MakeMosaic, which decides the tiles laid. Only the pictures that were really
    // used are credited, not the whole library.
    document.SetPictureCredits(LaidCredits(item_credits, document.Library().LaidItems()));
  }
  TellTileUse(settings);
  TellLibraryProblems(cache.get());
}

// Says nothing for random placement or when no status receiver is set. Runs after the mosaic is
// made, as the figures are those of the tiles it laid.
void MosaicSettingsWindow::TellTileUse(const MosaicSettings& settings) {
  if (!tell_status_ || settings.Placement != TilePlacement::kBestMatch) return;
  const TileLibrary& library = document_.Doc().Library();
  // The three figures go in one call to arg, which replaces the markers together; chained calls
  // would look for markers again in text already put in.
  tell_status_(tr("Meilleure correspondance : %1 photos sur %2 utilisées, la plus utilisée %3 fois")
                   .arg(Figures(static_cast<double>(library.LaidItems().size())),
                        Figures(library.Count()), Figures(library.MostLaid())));
}

// Gathers unreadable pictures and a cache problem into one message, and shows none when there is
// neither. A null cache means that caching was not in use.
void MosaicSettingsWindow::TellLibraryProblems(const AnalysisCache* cache) {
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
    // With 12 unreadable pictures, the heading says 12, ten names follow, and this line stands for
    // the last two.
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

// Returns an empty text when the user need not be told, and TellLibraryProblems then leaves its
// once-per-run flag unset, so a real problem later on is still reported.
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

// Copies the three boxes into LinkedLimits, runs the given handlers in order, and writes the
// results back. An empty list is valid with the print on, as both tile handlers run then anyway.
// It always goes on to UpdatePrint unless it is stopped by one of the guards.
void MosaicSettingsWindow::ApplyLinkedLimits(
    std::initializer_list<void (LinkedLimits::*)()> handlers) {
  // The model follows the chain of change events itself; the boxes only show its outcome.
  if (linking_ || printing_) return;
  const bool print = PrintOn();
  LinkedLimits limits = print ? LinkedLimits::ForPosters() : LinkedLimits{};
  limits.count = {tileCountBox_->Value(), tileCountBox_->Minimum(), tileCountBox_->Maximum()};
  limits.size = {tileSizeBox_->Value(), tileSizeBox_->Minimum(), tileSizeBox_->Maximum()};
  limits.margin = {marginBox_->Value(), marginBox_->Minimum(), marginBox_->Maximum()};
  if (print) {
    // The print sets the derived box whatever it holds now: the other boxes are bounded as if it
    // were at its least, and each handler runs so that both bounds are up to date.
    NumericBox& derived = DerivedBox() == tileCountBox_ ? limits.count : limits.size;
    derived.value = derived.minimum;
  }
  const LinkedLimits before = limits;
  for (const auto handler : handlers) (limits.*handler)();
  if (print) {
    limits.OnCountChanged();
    limits.OnSizeChanged();
  }
  // Writing a maximum or a value makes the box report a change, which would come back here with
  // some boxes new and others old. The flag covers all three boxes and is cleared before
  // UpdatePrint.
  linking_ = true;
  const auto show = [&](SpinEdit* box, const NumericBox& was, const NumericBox& now) {
    // The derived box was put at its least only for the sums; showing that would replace the
    // number that the print gives. LimitForPrint sets its maximum and UpdatePrint its value.
    if (print && box == DerivedBox()) return;
    box->SetMaximum(now.maximum);
    // A box the user is typing in keeps its text unless the limits really moved its value.
    if (now.value != was.value) box->SetValue(now.value);
  };
  show(tileCountBox_, before.count, limits.count);
  show(tileSizeBox_, before.size, limits.size);
  show(marginBox_, before.margin, limits.margin);
  linking_ = false;
  UpdatePrint();
}

void MosaicSettingsWindow::onTileCountChanged() {
  ApplyLinkedLimits({&LinkedLimits::OnCountChanged});
}

void MosaicSettingsWindow::onTileSizeChanged() {
  ApplyLinkedLimits({&LinkedLimits::OnSizeChanged});
}

void MosaicSettingsWindow::onMarginChanged() {
  ApplyLinkedLimits({&LinkedLimits::OnMarginChanged});
}

bool MosaicSettingsWindow::PrintOn() const {
  return printGroup_->isChecked();
}

PrintUnit MosaicSettingsWindow::Unit() const {
  return printUnitBox_->currentIndex() == 1 ? PrintUnit::kInch : PrintUnit::kCentimetre;
}

PrintDerives MosaicSettingsWindow::Derives() const {
  return printDerivesBox_->currentIndex() == 1 ? PrintDerives::kTileSize : PrintDerives::kTileCount;
}

// The box whose number is worked out from the paper; the other one is the user's. LimitForPrint,
// ApplyLinkedLimits and UpdatePrint all ask here, so they agree on which is which.
SpinEdit* MosaicSettingsWindow::DerivedBox() const {
  return Derives() == PrintDerives::kTileCount ? tileCountBox_ : tileSizeBox_;
}

void MosaicSettingsWindow::onPrintToggled(bool) {
  LimitForPrint();
  RememberPrint();
}

void MosaicSettingsWindow::onPrintDerivesChosen(int) {
  LimitForPrint();
  RememberPrint();
}

// Runs when the print is switched on or off, or when the other tile box becomes the derived one.
// It settles which boxes can be edited, then their limits, and ends in UpdatePrint through
// ApplyLinkedLimits.
void MosaicSettingsWindow::LimitForPrint() {
  // EnableParameters switches the print group together with the other controls, so its state tells
  // whether they are in use at all; without this, loading would enable the tile boxes before a
  // kind is chosen.
  const bool parameters = printGroup_->isEnabled();
  const bool print = PrintOn();
  for (SpinEdit* box : {tileCountBox_, tileSizeBox_}) {
    box->setEnabled(parameters && !(print && box == DerivedBox()));
  }
  if (print) {
    // The derived box takes whatever the print makes of it.
    SpinEdit* derived = DerivedBox();
    // Raised before the fit, since a limit left from the screen mosaic could cut the number that
    // the print needs.
    derived->SetMaximum(derived == tileCountBox_ ? kMaxPrintTileCount : kMaxPosterTileSize);
    ApplyLinkedLimits({});
  } else if (Derives() == PrintDerives::kTileCount) {
    // Back within the main window's bound, keeping the box the user set: the other one gives way,
    // then both maxima are those of that bound.
    ApplyLinkedLimits({&LinkedLimits::OnSizeChanged, &LinkedLimits::OnCountChanged});
  } else {
    // The same with the roles exchanged: the size was derived, so the count is the user's and is
    // applied first, and the size gives way to it.
    ApplyLinkedLimits({&LinkedLimits::OnCountChanged, &LinkedLimits::OnSizeChanged});
  }
}

// Shows the same paper in the new unit. It converts from the centimetres kept aside and not from
// the boxes, which round to one decimal: 10 cm shows as 3.9 in and comes back as 10.0, where
// converting 3.9 in would give 9.9.
void MosaicSettingsWindow::onPrintUnitChosen(int) {
  const PrintUnit unit = Unit();
  const PrintSideRange range = PrintSideLimits(unit);
  {
    const bool was_printing = printing_;
    printing_ = true;
    // The lengths' handler must stay silent here: Unit() already gives the new unit while the
    // boxes still hold numbers of the old one, so it would store wrong centimetres, and the new
    // range may cut those numbers too.
    const QSignalBlocker quiet_width(printWidthBox_);
    const QSignalBlocker quiet_height(printHeightBox_);
    for (QDoubleSpinBox* box : {printWidthBox_, printHeightBox_}) {
      box->setRange(range.minimum, range.maximum);
    }
    printWidthBox_->setValue(ConvertLength(print_width_cm_, PrintUnit::kCentimetre, unit));
    printHeightBox_->setValue(ConvertLength(print_height_cm_, PrintUnit::kCentimetre, unit));
    // Put back as it was and not simply cleared, so a call made while the flag was already set
    // leaves that guard standing. It must be restored before UpdatePrint, which returns at once
    // while it is set.
    printing_ = was_printing;
  }
  UpdatePrint();
  RememberPrint();
}

// Keeps both lengths in centimetres whatever the unit, as onPrintUnitChosen starts from them. Both
// are read again even when one changed, so both then match the rounded numbers shown.
void MosaicSettingsWindow::onPrintLengthChanged() {
  if (printing_) return;
  print_width_cm_ = ConvertLength(printWidthBox_->value(), Unit(), PrintUnit::kCentimetre);
  print_height_cm_ = ConvertLength(printHeightBox_->value(), Unit(), PrintUnit::kCentimetre);
  UpdatePrint();
  RememberPrint();
}

MosaicSettings MosaicSettingsWindow::SettingsInRange() const {
  MosaicSettings settings = Settings();
  const auto in_range = [](int value, const SpinEdit* box) {
    // The upper bound is never allowed below the lower one, as std::clamp needs: with a minimum of
    // 10 and a maximum of 4, the result is 10.
    return std::clamp(value, box->Minimum(), std::max(box->Minimum(), box->Maximum()));
  };
  settings.TileCount = in_range(settings.TileCount, tileCountBox_);
  settings.TileSize = in_range(settings.TileSize, tileSizeBox_);
  settings.Margin = in_range(settings.Margin, marginBox_);
  return settings;
}

// Fits the tiles to the print, fills the derived box, writes the facts or the refusal, then
// refreshes the button and the preview. With the print off it still tells what the mosaic measures
// on paper. Both later steps depend on print_refusal_, so they come last.
void MosaicSettingsWindow::UpdatePrint() {
  if (printing_) return;
  MosaicSettings settings = SettingsInRange();
  QString text;
  print_refusal_.reset();
  if (PrintOn()) {
    try {
      // FitToPrint changes the count or size inside settings, and the box and the facts below use
      // the result. On a refusal, the derived box keeps the number it had.
      print_refusal_ =
          FitToPrint(settings, {printWidthBox_->value(), printHeightBox_->value(), Unit()},
                     settings.Dpi, Derives(), picture_width_, picture_height_);
    } catch (const Error& e) {
      // The boxes keep every number in range, so this is not expected; it is shown all the same.
      print_refusal_ = PrintRefusal{};
      // The empty refusal set above has no reason to explain, but its presence keeps Apply off.
      // The error's own text is used, and as it is not empty RefusalText is skipped.
      text = QString::fromStdString(e.what());
    }
    if (!print_refusal_) {
      // Filling the derived box reports a change like typing does; the flag makes
      // ApplyLinkedLimits ignore it, which would otherwise lead straight back here.
      printing_ = true;
      DerivedBox()->SetValue(Derives() == PrintDerives::kTileCount ? settings.TileCount
                                                                   : settings.TileSize);
      printing_ = false;
    } else if (text.isEmpty()) {
      text = RefusalText(*print_refusal_);
    }
  }
  bool warning = print_refusal_.has_value();
  if (!print_refusal_) {
    const PrintFacts facts =
        FactsOnPaper(settings, picture_width_, picture_height_, Unit(), settings.Dpi);
    text = FactsText(facts, settings.Dpi);
    warning = facts.SmallTiles;
  }
  printFactsLabel_->setText(text);
  // Starts from the saved palette, so a fit that is good again loses the red of the one before.
  QPalette palette = facts_palette_;
  if (warning) palette.setColor(QPalette::WindowText, kWarningColour);
  printFactsLabel_->setPalette(palette);
  ShowApply();
  PreviewChanged();
}

// Small tiles use a longer text with the same seven markers, so a single list of arguments serves
// both. The unit's marker appears twice and both places are filled by the one argument.
QString MosaicSettingsWindow::FactsText(const PrintFacts& facts, int dpi) const {
  const bool inches = Unit() == PrintUnit::kInch;
  const QString unit = inches ? tr("po") : tr("cm");
  // A hundredth of an inch: tiles are often under half an inch.
  const QString tile = Figures(facts.TileSide, inches ? 2 : 1);
  const QString line =
      facts.SmallTiles
          ? tr("Mosaïque : %1 × %2 px — %3 × %4 %5 à %6 ppp — vignettes de %7 %5 : moins de 1 cm, "
               "peu lisibles imprimées")
          : tr("Mosaïque : %1 × %2 px — %3 × %4 %5 à %6 ppp — vignettes de %7 %5");
  return line.arg(Figures(facts.PixelWidth), Figures(facts.PixelHeight),
                  Figures(facts.PaperWidth, 1), Figures(facts.PaperHeight, 1), unit, Figures(dpi),
                  tile);
}

// The meaning of r.Allowed depends on the reason: the largest tile size for too few tiles, the
// highest count for tiles too small, the lowest count for tiles too large, and the longest side
// for a mosaic too long.
QString MosaicSettingsWindow::RefusalText(const PrintRefusal& r) const {
  const auto n = [](std::int64_t value) { return Figures(static_cast<double>(value)); };
  const QString too_small =
      tr("Impossible : l'impression ne donne que %1 px au grand côté de la mosaïque, trop peu pour "
         "%2 vignettes de %3 px. Choisissez une impression plus grande ou une résolution plus "
         "haute.")
          .arg(n(r.TargetSide), n(kMinTileCount), n(kMinTileSize));
  switch (r.Reason) {
    case PrintRefusalReason::kTooFewTiles:
      // If even the largest size that would fit is below the smallest tile, the advice would name
      // a range that runs backwards. The general text is given instead, since only a larger print
      // or a finer resolution can help; the next case does the same for counts.
      if (r.Allowed < kMinTileSize) return too_small;
      return tr("Impossible : seules %1 vignettes de %2 px tiennent sur les %3 px que l'impression "
                "donne au grand côté ; il en faut au moins %4. Choisissez des vignettes de %5 à "
                "%6 px, ou une impression plus grande.")
          .arg(n(r.TileCount), n(r.TileSize), n(r.TargetSide), n(kMinTileCount), n(kMinTileSize),
               n(r.Allowed));
    case PrintRefusalReason::kTilesTooSmall:
      if (r.Allowed < kMinTileCount) return too_small;
      return tr("Impossible : %1 vignettes sur les %2 px que l'impression donne au grand côté "
                "feraient %3 px chacune, moins de %4. Choisissez de %5 à %6 vignettes, ou une "
                "impression plus grande.")
          .arg(n(r.TileCount), n(r.TargetSide), n(r.TileSize), n(kMinTileSize), n(kMinTileCount),
               n(r.Allowed));
    case PrintRefusalReason::kTilesTooLarge:
      return tr("Impossible : %1 vignettes sur les %2 px que l'impression donne au grand côté "
                "feraient %3 px chacune, plus de %4. Choisissez au moins %5 vignettes, ou une "
                "impression plus petite.")
          .arg(n(r.TileCount), n(r.TargetSide), n(r.TileSize), n(kMaxPosterTileSize), n(r.Allowed));
    case PrintRefusalReason::kMosaicTooLong:
      return tr("Impossible : %1 vignettes de %2 px font une mosaïque de %3 px de long, au-delà de "
                "la limite de %4 px des posters. Choisissez une impression plus petite ou une "
                "résolution plus basse.")
          .arg(n(r.TileCount), n(r.TileSize), n(r.MosaicSide), n(r.Allowed));
  }
  return {};
}

void MosaicSettingsWindow::LoadPrintSettings() {
  // Read before anything is set: each control remembers the whole print when it changes.
  const QSettings remembered;
  // The unit is read before the lengths, which were stored in it. A missing or unknown word means
  // centimetres.
  const bool inches = remembered.value(kPrintUnitKey).toString() == QLatin1String(kUnitWords[1]);
  const PrintUnit unit = inches ? PrintUnit::kInch : PrintUnit::kCentimetre;
  const PrintSideRange range = PrintSideLimits(unit);
  const auto length = [&](const char* key, double centimetres) {
    bool ok = false;
    const double value = remembered.value(key).toDouble(&ok);
    // A missing or unreadable length falls back to the starting one, converted to the unit. The
    // finite test is needed because "nan" can be read as a number and would pass through
    // std::clamp unchanged.
    if (!ok || !std::isfinite(value))
      return ConvertLength(centimetres, PrintUnit::kCentimetre, unit);
    return std::clamp(value, range.minimum, range.maximum);
  };
  const double width = length(kPrintWidthKey, print_width_cm_);
  const double height = length(kPrintHeightKey, print_height_cm_);
  const int dpi = std::clamp(remembered.value(kPrintDpiKey, kDefaultDpi).toInt(), kMinDpi, kMaxDpi);
  const int derives = remembered.value(kPrintDerivesKey, 0).toInt() == 1 ? 1 : 0;
  const bool on = remembered.value(kPrintOnKey, false).toBool();

  // The unit goes first so that the boxes have its range before they are given lengths in it;
  // otherwise centimetre limits would be applied to inches.
  printUnitBox_->setCurrentIndex(inches ? 1 : 0);
  printWidthBox_->setValue(width);
  printHeightBox_->setValue(height);
  // Set again by hand because a box given the number it already shows emits nothing. If 10 cm was
  // shown as 3.9 in and 3.9 is loaded, the stored length would remain 10 and not the 9.906 cm that
  // the box stands for.
  print_width_cm_ = ConvertLength(printWidthBox_->value(), unit, PrintUnit::kCentimetre);
  print_height_cm_ = ConvertLength(printHeightBox_->value(), unit, PrintUnit::kCentimetre);
  printDpiBox_->SetValue(dpi);
  printDerivesBox_->setCurrentIndex(derives);
  // Last, so that switching the print on fits the tiles with the loaded paper, resolution and
  // derived box in place.
  printGroup_->setChecked(on);
}

// Writes the lengths in the unit shown, together with that unit; the two belong together and
// LoadPrintSettings reads them as a pair.
void MosaicSettingsWindow::RememberPrint() const {
  QSettings remembered;
  remembered.setValue(kPrintOnKey, PrintOn());
  remembered.setValue(kPrintWidthKey, printWidthBox_->value());
  remembered.setValue(kPrintHeightKey, printHeightBox_->value());
  remembered.setValue(kPrintUnitKey, QLatin1String(kUnitWords[Unit() == PrintUnit::kInch ? 1 : 0]));
  remembered.setValue(kPrintDpiKey, printDpiBox_->Value());
  remembered.setValue(kPrintDerivesKey, printDerivesBox_->currentIndex());
}

void MosaicSettingsWindow::onOverlayChanged(int position) {
  overlayPercentBox_->SetValue(position);
  overlayOpacityBox_->SetValue(OpacityFromPercent(position));
}

// The swatch fills its background from the palette's window colour, which works because the
// constructor turned on setAutoFillBackground for it.
void MosaicSettingsWindow::onBackgroundChanged(const QColor& colour) {
  QPalette palette = backgroundSwatch_->palette();
  palette.setColor(QPalette::Window, colour);
  backgroundSwatch_->setPalette(palette);
}

// Random tilt takes the place of a fixed angle, so the angle's box is turned off but keeps its
// number for when the tick is removed.
void MosaicSettingsWindow::onRandomTiltClicked(bool checked) {
  tiltBox_->setEnabled(!checked);
}

}  // namespace tesserine
