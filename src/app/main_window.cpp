#include "app/main_window.h"

#include <filesystem>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/about_window.h"
#include "app/button_picture.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/gauge.h"
#include "app/help_address.h"
#include "app/logo.h"
#include "app/picture_view.h"
#include "app/status_bar.h"
#include "app/window_progress_host.h"
#include "imaging/zoom.h"

namespace tesserine {
namespace {

constexpr int kCoolBarHeight = 75;
constexpr int kButtonTop = 5;
constexpr int kButtonHeight = 60;
constexpr QSize kPictureSize(54, 55);
constexpr int kZoomPanel = 2;
constexpr int kHintPanel = 0;

QFrame* AddSeparator(QWidget* bar, const char* name, int left) {
  auto* separator = new QFrame(bar);
  separator->setObjectName(QString::fromLatin1(name));
  separator->setGeometry(left, kButtonTop, 3, kButtonHeight);
  separator->setFrameStyle(QFrame::Box | QFrame::Plain);
  separator->setLineWidth(1);
  QPalette palette = separator->palette();
  palette.setColor(QPalette::WindowText, Qt::gray);
  separator->setPalette(palette);
  return separator;
}

// A load or save shows its per cent on the gauge, which returns to 0 when it ends, however it
// ends.
class GaugeProgress {
 public:
  explicit GaugeProgress(Gauge& gauge) : gauge_(gauge) {}
  GaugeProgress(const GaugeProgress&) = delete;
  GaugeProgress& operator=(const GaugeProgress&) = delete;
  ~GaugeProgress() { gauge_.SetPosition(0); }
  ProgressFn Report() {
    return [this](int percent) { gauge_.SetPosition(percent); };
  }

 private:
  Gauge& gauge_;
};

std::filesystem::path FilePath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

MainWindow::MainWindow(const Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), end_program_([] { QCoreApplication::exit(0); }) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("TESSERINE"));
  setWindowIcon(QIcon(Logo()));
  resize(741, 377);

  coolBar = new QWidget(this);
  coolBar->setObjectName(QStringLiteral("coolBar"));
  coolBar->setFixedHeight(kCoolBarHeight);
  btnOpen = AddButton("btnOpen", 5, 60, "Charger une image", "document-open", "open.png",
                      &MainWindow::btnOpenClick);
  btnSave = AddButton("btnSave", 71, 60, "Sauver la mosaïque", "document-save", "save.png",
                      &MainWindow::btnSaveClick);
  Shape1 = AddSeparator(coolBar, "Shape1", 145);
  btnFilters = AddButton("btnFilters", 162, 60, "Appliquer un filtre", "applications-graphics",
                         "filters.png", &MainWindow::btnFiltersClick);
  btnMosaique = AddButton("btnMosaique", 228, 60, "Créer la mosaïque", "view-grid", "mosaic.png",
                          &MainWindow::btnMosaiqueClick);
  btnUndo = AddButton("btnUndo", 294, 59, "Annuler la dernière action", "edit-undo", "undo.png",
                      &MainWindow::btnUndoClick);
  Shape2 = AddSeparator(coolBar, "Shape2", 368);
  btnFit = AddButton("btnFit", 385, 60, "Ajuster la taille de l'image", "zoom-fit-best", "fit.png",
                     &MainWindow::btnFitClick);
  Shape3 = AddSeparator(coolBar, "Shape3", 459);
  btnAbout = AddButton("btnAbout", 476, 60, "A propos de TESSERINE", "help-about", "about.png",
                       &MainWindow::btnAboutClick);
  btnHelp = AddButton("btnHelp", 542, 60, "Aide en ligne", "help-browser", "help.png",
                      &MainWindow::btnHelpClick);

  ImageEn1 = new PictureView(this);
  ImageEn1->setObjectName(QStringLiteral("ImageEn1"));
  statusBar = new StatusBar(this);
  statusBar->setObjectName(QStringLiteral("statusBar"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(coolBar);
  layout->addWidget(ImageEn1, 1);
  layout->addWidget(statusBar);

  status_texts_ = {
      {btnOpen, QStringLiteral("Chargez votre image")},
      {btnSave, QStringLiteral("Enregistrez votre image")},
      {btnUndo, QStringLiteral("Annulez la dernière opération")},
      {btnFilters, QStringLiteral("Appliquez un filtre à votre image")},
      {btnMosaique, QStringLiteral("Créez votre mosaïque d'images")},
      {btnFit, QStringLiteral("Ajuster la taille de l'image")},
      {btnAbout, QStringLiteral("A propos de TESSERINE")},
      {btnHelp, QStringLiteral("Ouvrir la page d'aide dans votre navigateur web")},
      {ImageEn1, QStringLiteral("Utilisez la molette de votre souris pour zoomer et dézoomer")},
  };
  for (const auto& [control, text] : status_texts_) {
    control->installEventFilter(this);
  }
  connect(ImageEn1, &PictureView::Painted, this, &MainWindow::ImageEn1Paint);

  // FormCreate
  for (QToolButton* button : {btnSave, btnFilters, btnMosaique, btnUndo, btnFit}) {
    button->setEnabled(false);
  }
  Gauge1 = new Gauge(statusBar);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setGeometry(StatusBar::kPanelWidths[0], 1, StatusBar::kPanelWidths[1] - 1, 17);

  const QScreen* screen = QGuiApplication::primaryScreen();
  move(2, 2);
  resize(screen->virtualGeometry().width() - 4, screen->availableGeometry().height() - 4);

  host_ = std::make_unique<WindowProgressHost>(
      *statusBar, *Gauge1, [this](bool locked) { LockForMosaic(locked); },
      [this] {
        ImageEn1->PictureChanged();
        ImageEn1->FitToWindow();
      });
}

MainWindow::~MainWindow() = default;

QToolButton* MainWindow::AddButton(const char* name, int left, int width, const char* hint,
                                   const char* theme_icon, const char* own_picture,
                                   void (MainWindow::*command)()) {
  auto* button = new QToolButton(coolBar);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(left, kButtonTop, width, kButtonHeight);
  button->setIcon(ButtonPicture(QString::fromLatin1(theme_icon), QString::fromLatin1(own_picture)));
  button->setIconSize(kPictureSize);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(false);
  button->setToolTip(QString::fromUtf8(hint));
  connect(button, &QToolButton::clicked, this,
          [this, command] { RunCommand(dialogs_, this, [this, command] { (this->*command)(); }); });
  return button;
}

void MainWindow::SetUndoEnabled(bool enabled) {
  btnUndo->setEnabled(enabled);
}

void MainWindow::LockForMosaic(bool locked) {
  coolBar->setEnabled(!locked);
  ImageEn1->setEnabled(!locked);
  emit MosaicLocked(locked);
  if (!locked) btnSave->setEnabled(true);
}

void MainWindow::RunMosaic(const MosaicSettingsWindow::MosaicBody& body) {
  const bool save_was_enabled = btnSave->isEnabled();
  try {
    body(ImageEn1->Working(), *host_);
  } catch (...) {
    // Nothing was made that could be saved.
    btnSave->setEnabled(save_was_enabled);
    ImageEn1->PictureChanged();
    throw;
  }
  picture_credits_.clear();
}

void MainWindow::FlattenIfLayered() {
  LayeredImage& picture = ImageEn1->Working().Picture();
  if (picture.LayerCount() > 1) {
    picture.FlattenLayers();
    ImageEn1->PictureChanged();
  }
}

void MainWindow::btnOpenClick() {
  const QString path = dialogs_.AskOpenFileName(this);
  if (path.isEmpty()) return;
  WorkingImage& working = ImageEn1->Working();
  working.Picture().KeepBaseLayerOnly();
  {
    GaugeProgress progress(*Gauge1);
    // A progressive photo is shown, fitted, from its first scan while the rest is read; the
    // picture and zoom it replaced come back if the file turns out to be broken.
    Image replaced;
    bool previewed = false;
    const double zoom = working.ZoomPercent();
    auto show_rough = [&](const Image& rough) {
      replaced = std::move(working.Picture().Base());
      working.Picture().Base() = rough;
      previewed = true;
      ImageEn1->PictureChanged();
      ImageEn1->FitToWindow();
      ImageEn1->repaint();
    };
    try {
      working.LoadPicture(FilePath(path), progress.Report(), show_rough);
    } catch (...) {
      if (previewed) {
        working.Picture().Base() = std::move(replaced);
        ImageEn1->PictureChanged();
        ImageEn1->ZoomAbout(zoom, ImageEn1->ViewportCentre());
      }
      throw;
    }
  }
  ImageEn1->PictureChanged();
  ImageEn1->FitToWindow();
  working.TakeUndoSnapshot();
  if (tools_.mosaic_settings) {
    tools_.mosaic_settings->PictureOpened(working.PictureWidth(), working.PictureHeight());
  }
  for (QToolButton* button : {btnFilters, btnMosaique, btnFit}) button->setEnabled(true);
  picture_credits_.clear();
}

void MainWindow::btnSaveClick() {
  int quality = ImageEn1->Working().JpegQuality();
  const QString path = dialogs_.AskSaveFileName(this, quality);
  if (path.isEmpty()) return;
  ImageEn1->Working().SetJpegQuality(quality);
  FlattenIfLayered();
  GaugeProgress progress(*Gauge1);
  const bool saved = ImageEn1->Working().SavePicture(FilePath(path), progress.Report());
  if (saved && !picture_credits_.empty()) {
    const std::filesystem::path credits = WriteCreditsFile(FilePath(path), picture_credits_);
    statusBar->SetPanelText(kHintPanel, tr("Crédits des images enregistrés dans %1")
                                            .arg(QString::fromStdString(credits.filename())));
  }
}

void MainWindow::btnUndoClick() {
  WorkingImage& working = ImageEn1->Working();
  if (working.SnapshotCount() > 0) {
    working.UndoLast();
    ImageEn1->PictureChanged();
    btnUndo->setEnabled(false);
  }
  ImageEn1->FitToWindow();
}

void MainWindow::btnFiltersClick() {
  FlattenIfLayered();
  if (tools_.mosaic_settings) tools_.mosaic_settings->hide();
  if (tools_.about) tools_.about->hide();
  if (tools_.filters) tools_.filters->show();
}

void MainWindow::btnMosaiqueClick() {
  FlattenIfLayered();
  if (tools_.filters) tools_.filters->hide();
  if (tools_.about) tools_.about->hide();
  if (tools_.mosaic_settings) tools_.mosaic_settings->show();
}

void MainWindow::btnFitClick() {
  ImageEn1->FitToWindow();
}

void MainWindow::btnAboutClick() {
  if (tools_.filters) tools_.filters->hide();
  if (tools_.mosaic_settings) tools_.mosaic_settings->hide();
  if (tools_.about) tools_.about->show();
  if (tools_.folder_source) tools_.folder_source->hide();
}

void MainWindow::btnHelpClick() {
  for (QWidget* window : std::initializer_list<QWidget*>{
           tools_.filters, tools_.about, tools_.mosaic_settings, tools_.folder_source}) {
    if (window) window->hide();
  }
  dialogs_.OpenUrl(HelpAddress());
}

void MainWindow::ImageEn1Paint() {
  statusBar->SetPanelText(kZoomPanel,
                          QStringLiteral("Zoom : %1%").arg(ZoomReadout(ImageEn1->ZoomPercent())));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    const auto text = status_texts_.find(watched);
    if (text != status_texts_.end()) {
      statusBar->SetPanelText(kHintPanel,
                              event->type() == QEvent::Enter ? text->second : QString());
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (end_program_) end_program_();
}

}  // namespace tesserine
