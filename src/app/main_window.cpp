#include "app/main_window.h"

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/about_window.h"
#include "app/button_picture.h"
#include "app/document_adapter.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/gauge.h"
#include "app/help_address.h"
#include "app/logo.h"
#include "app/mosaic_settings_window.h"
#include "app/picture_view.h"
#include "app/poster_strip.h"
#include "app/status_bar.h"
#include "app/window_progress_host.h"
#include "imaging/zoom.h"
#include "tiles/credits.h"

namespace tesserine {
namespace {

constexpr int kCommandBarHeight = 75;
constexpr int kButtonTop = 5;
constexpr int kButtonHeight = 60;
constexpr QSize kPictureSize(54, 55);
constexpr int kZoomPanel = 2;
constexpr int kHintPanel = 0;
constexpr int kStopButtonSide = 17;
constexpr char kGeometryKey[] = "window/geometry";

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

std::filesystem::path FilePath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The one local file a drag carries, or an empty string.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

MainWindow::MainWindow(DocumentAdapter& document, const Dialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      document_(document),
      dialogs_(dialogs),
      end_program_([] { QCoreApplication::exit(0); }) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowIcon(QIcon(Logo()));
  setAcceptDrops(true);
  resize(741, 377);

  openAction_ = AddAction(tr("Charger une image"), tr("Chargez votre image"), {QKeySequence::Open},
                          &MainWindow::onOpen);
  saveAction_ = AddAction(tr("Sauver la mosaïque"), tr("Enregistrez votre image"),
                          {QKeySequence::Save}, &MainWindow::onSave);
  filtersAction_ = AddAction(tr("Appliquer un filtre"), tr("Appliquez un filtre à votre image"), {},
                             &MainWindow::onFilters);
  mosaicAction_ = AddAction(tr("Créer la mosaïque"), tr("Créez votre mosaïque d'images"), {},
                            &MainWindow::onMosaic);
  undoAction_ = AddAction(tr("Annuler la dernière action"), tr("Annulez la dernière opération"),
                          {QKeySequence(Qt::CTRL | Qt::Key_Z)}, &MainWindow::onUndo);
  redoAction_ = AddAction(
      tr("Rétablir"), tr("Rétablissez l'opération annulée"),
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
      &MainWindow::onRedo);
  fitAction_ = AddAction(tr("Ajuster la taille de l'image"), tr("Ajuster la taille de l'image"),
                         {QKeySequence(Qt::CTRL | Qt::Key_0)}, &MainWindow::onFit);
  zoomInAction_ = AddAction(
      tr("Zoomer"), {},
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, nullptr);
  connect(zoomInAction_, &QAction::triggered, this, [this] { onZoom(true); });
  zoomOutAction_ = AddAction(tr("Dézoomer"), {}, {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, nullptr);
  connect(zoomOutAction_, &QAction::triggered, this, [this] { onZoom(false); });
  aboutAction_ =
      AddAction(tr("A propos de TESSERINE"), tr("A propos de TESSERINE"), {}, &MainWindow::onAbout);
  helpAction_ =
      AddAction(tr("Aide en ligne"), tr("Ouvrir la page d'aide dans votre navigateur web"),
                {QKeySequence(Qt::Key_F1)}, &MainWindow::onHelp);
  stopAction_ = AddAction(tr("Arrêter"), tr("Arrêtez le travail en cours"),
                          {QKeySequence(Qt::Key_Escape)}, &MainWindow::Stop);
  // Escape stops the work whichever of the program's windows has the focus.
  stopAction_->setShortcutContext(Qt::ApplicationShortcut);

  commandBar_ = new QWidget(this);
  commandBar_->setObjectName(QStringLiteral("coolBar"));
  commandBar_->setFixedHeight(kCommandBarHeight);
  AddButton(openAction_, "btnOpen", 5, 60, "document-open", "open.png");
  AddButton(saveAction_, "btnSave", 71, 60, "document-save", "save.png");
  AddSeparator(commandBar_, "Shape1", 145);
  AddButton(filtersAction_, "btnFilters", 162, 60, "applications-graphics", "filters.png");
  AddButton(mosaicAction_, "btnMosaique", 228, 60, "view-grid", "mosaic.png");
  AddButton(undoAction_, "btnUndo", 294, 59, "edit-undo", "undo.png");
  AddSeparator(commandBar_, "Shape2", 368);
  AddButton(fitAction_, "btnFit", 385, 60, "zoom-fit-best", "fit.png");
  AddSeparator(commandBar_, "Shape3", 459);
  AddButton(aboutAction_, "btnAbout", 476, 60, "help-about", "about.png");
  AddButton(helpAction_, "btnHelp", 542, 60, "help-browser", "help.png");
  redoAction_->setIcon(ButtonPicture(QStringLiteral("edit-redo"), QStringLiteral("redo.png")));
  stopAction_->setIcon(ButtonPicture(QStringLiteral("process-stop"), QStringLiteral("stop.png")));

  posterStrip_ = new PosterStrip(dialogs_, this);
  posterStrip_->hide();
  view_ = new PictureView(document_, this);
  view_->setObjectName(QStringLiteral("ImageEn1"));
  statusBar_ = new StatusBar(this);
  statusBar_->setObjectName(QStringLiteral("statusBar"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(commandBar_);
  layout->addWidget(posterStrip_);
  layout->addWidget(view_, 1);
  layout->addWidget(statusBar_);

  status_texts_[view_] = tr("Utilisez la molette de votre souris pour zoomer et dézoomer");
  for (const auto& [control, text] : status_texts_) control->installEventFilter(this);
  connect(view_, &PictureView::Painted, this, &MainWindow::ShowZoom);
  connect(posterStrip_, &PosterStrip::PictureWanted, view_, &PictureView::ShowPicture);
  connect(view_, &PictureView::ShowingChanged, this,
          [this] { posterStrip_->setVisible(view_->ShowsPoster()); });
  connect(view_, &PictureView::PosterUnreadable, this, [this](const QString& message) {
    statusBar_->SetPanelText(kHintPanel, tr("Le poster ne peut plus être lu : %1").arg(message));
  });

  gauge_ = new Gauge(statusBar_);
  gauge_->setObjectName(QStringLiteral("Gauge1"));
  gauge_->setGeometry(StatusBar::kPanelWidths[0], 1, StatusBar::kPanelWidths[1] - 1, 17);
  // The stop button lies beside the gauge, at the right end of the zoom panel, while work runs.
  stopButton_ = new QToolButton(statusBar_);
  stopButton_->setObjectName(QStringLiteral("stopButton"));
  stopButton_->setDefaultAction(stopAction_);
  stopButton_->setAutoRaise(true);
  stopButton_->setIconSize(QSize(kStopButtonSide - 4, kStopButtonSide - 4));
  stopButton_->setGeometry(StatusBar::kPanelWidths[0] + StatusBar::kPanelWidths[1] +
                               StatusBar::kPanelWidths[2] - kStopButtonSide - 3,
                           1, kStopButtonSide, kStopButtonSide);
  stopButton_->hide();

  host_ = std::make_unique<WindowProgressHost>(*statusBar_, *gauge_);

  connect(&document_, &DocumentAdapter::HistoryChanged, this, &MainWindow::UpdateActions);
  connect(&document_, &DocumentAdapter::PictureReplaced, this, &MainWindow::UpdateActions);
  connect(&document_, &DocumentAdapter::FileNameChanged, this, &MainWindow::UpdateTitle);
  connect(&document_, &DocumentAdapter::MosaicMade, this, [this] {
    save_enabled_ = true;
    UpdateActions();
  });
  connect(&document_, &DocumentAdapter::BusyChanged, this, [this](bool busy) {
    commandBar_->setEnabled(!busy);
    posterStrip_->setEnabled(!busy);
    view_->setEnabled(!busy);
    stopButton_->setVisible(busy || other_job_);
    UpdateActions();
    // The tool window that started the work hides itself; without a window manager to pass the
    // focus on, no window of the program would be active and no shortcut (Escape, Ctrl+Z) would
    // reach it.
    const QWidget* active = QApplication::activeWindow();
    if (isVisible() && (active == nullptr || !active->isVisible())) activateWindow();
  });
  UpdateActions();
  UpdateTitle();

  QSettings settings;
  if (!restoreGeometry(settings.value(QString::fromLatin1(kGeometryKey)).toByteArray())) {
    FitToScreen();
  } else {
    placed_ = true;
  }
}

MainWindow::~MainWindow() = default;

ProgressHost& MainWindow::Host() {
  return *host_;
}

QAction* MainWindow::AddAction(const QString& text, const QString& status_tip,
                               const QList<QKeySequence>& keys, void (MainWindow::*command)()) {
  auto* action = new QAction(text, this);
  action->setToolTip(text);
  action->setStatusTip(status_tip);
  action->setShortcuts(keys);
  addAction(action);
  if (command) {
    connect(action, &QAction::triggered, this, [this, command] {
      RunCommand(dialogs_, this, [this, command] { (this->*command)(); });
    });
  }
  return action;
}

QToolButton* MainWindow::AddButton(QAction* action, const char* name, int left, int width,
                                   const char* theme_icon, const char* own_picture) {
  action->setIcon(ButtonPicture(QString::fromLatin1(theme_icon), QString::fromLatin1(own_picture)));
  auto* button = new QToolButton(commandBar_);
  button->setObjectName(QString::fromLatin1(name));
  button->setDefaultAction(action);
  button->setGeometry(left, kButtonTop, width, kButtonHeight);
  button->setIconSize(kPictureSize);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(false);
  status_texts_[button] = action->statusTip();
  return button;
}

void MainWindow::UpdateActions() {
  const Document& document = document_.Doc();
  const bool idle = !document.Busy();
  const bool picture = !document.Empty();
  openAction_->setEnabled(idle);
  aboutAction_->setEnabled(idle);
  helpAction_->setEnabled(idle);
  saveAction_->setEnabled(idle && save_enabled_);
  for (QAction* action :
       {filtersAction_, mosaicAction_, fitAction_, zoomInAction_, zoomOutAction_}) {
    action->setEnabled(idle && picture);
  }
  undoAction_->setEnabled(idle && document.CanUndo());
  redoAction_->setEnabled(idle && document.CanRedo());
  stopAction_->setEnabled(!idle || other_job_);
}

void MainWindow::UpdateTitle() {
  const QString name = document_.FileName();
  setWindowTitle(name.isEmpty() ? QStringLiteral("TESSERINE")
                                : name + QStringLiteral(" - TESSERINE"));
}

void MainWindow::FitToScreen() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect free = screen->availableGeometry();
  // The frame is known once the window is on screen; until then it counts as nothing and the
  // window is placed again when first shown.
  const QMargins frame(
      geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
      frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
  move(free.left() + 2, free.top() + 2);
  resize(free.width() - 4 - frame.left() - frame.right(),
         free.height() - 4 - frame.top() - frame.bottom());
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!placed_) {
    placed_ = true;
    QTimer::singleShot(0, this, &MainWindow::FitToScreen);
  }
}

void MainWindow::OpenFile(const QString& path) {
  RunCommand(dialogs_, this, [&] {
    // A progressive photo is shown from its first scan while the rest is read.
    document_.Doc().Open(FilePath(path), *host_, [this](const Image& reduced) {
      if (!reduced.Empty()) view_->DrawFrom(reduced);
      view_->repaint();
    });
  });
}

void MainWindow::ShowPoster(const Document::PosterMade& made) {
  posterStrip_->Tell(made.path, made.width, made.height);
  posterStrip_->show();
  // The strip takes its room now, so that the poster is fitted into what the view has left.
  layout()->activate();
  view_->ShowPoster(made.path, made.width, made.height, made.reduced);
  const auto name = [](const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
  };
  statusBar_->SetPanelText(
      kHintPanel, made.credits_file
                      ? tr("Poster enregistré : %1 ; crédits des images enregistrés dans %2")
                            .arg(name(made.path), name(*made.credits_file))
                      : tr("Poster enregistré : %1").arg(name(made.path)));
}

void MainWindow::Stop() {
  host_->Cancellation().Cancel();
  if (other_job_ && stop_other_job_) stop_other_job_();
}

void MainWindow::SetOtherJob(bool running, std::function<void()> stop) {
  other_job_ = running;
  stop_other_job_ = std::move(stop);
  stopButton_->setVisible(running || document_.Doc().Busy());
  UpdateActions();
}

void MainWindow::onOpen() {
  const QString path = dialogs_.AskOpenFileName(this);
  if (path.isEmpty()) return;
  OpenFile(path);
}

void MainWindow::onSave() {
  Document& document = document_.Doc();
  int quality = document.JpegQuality();
  const QString path = dialogs_.AskSaveFileName(this, quality);
  if (path.isEmpty()) return;
  document.SetJpegQuality(quality);
  if (document.Save(FilePath(path), *host_) && !document.PictureCredits().empty()) {
    const std::filesystem::path credits =
        WriteCreditsFile(FilePath(path), document.PictureCredits());
    statusBar_->SetPanelText(kHintPanel, tr("Crédits des images enregistrés dans %1")
                                             .arg(QString::fromStdString(credits.filename())));
  }
}

void MainWindow::onUndo() {
  document_.Doc().Undo();
  view_->FitToWindow();
}

void MainWindow::onRedo() {
  document_.Doc().Redo();
}

void MainWindow::onFilters() {
  document_.Doc().FlattenLayers();
  if (tools_.mosaic_settings) tools_.mosaic_settings->hide();
  if (tools_.about) tools_.about->hide();
  if (tools_.filters) tools_.filters->show();
}

void MainWindow::onMosaic() {
  document_.Doc().FlattenLayers();
  if (tools_.filters) tools_.filters->hide();
  if (tools_.about) tools_.about->hide();
  if (tools_.mosaic_settings) tools_.mosaic_settings->show();
}

void MainWindow::onFit() {
  view_->FitToWindow();
}

void MainWindow::onZoom(bool in) {
  const double zoom = view_->ZoomPercent();
  view_->ZoomAbout(in ? ClickZoomIn(zoom) : ClickZoomOut(zoom), view_->ViewportCentre());
}

void MainWindow::onAbout() {
  if (tools_.filters) tools_.filters->hide();
  if (tools_.mosaic_settings) tools_.mosaic_settings->hide();
  if (tools_.about) tools_.about->show();
  if (tools_.folder_source) tools_.folder_source->hide();
}

void MainWindow::onHelp() {
  for (QWidget* window : std::initializer_list<QWidget*>{
           tools_.filters, tools_.about, tools_.mosaic_settings, tools_.folder_source}) {
    if (window) window->hide();
  }
  dialogs_.OpenUrl(HelpAddress());
}

void MainWindow::ShowZoom() {
  statusBar_->SetPanelText(kZoomPanel, tr("Zoom : %1%").arg(ZoomReadout(view_->ZoomPercent())));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    const auto text = status_texts_.find(watched);
    if (text != status_texts_.end()) {
      statusBar_->SetPanelText(kHintPanel,
                               event->type() == QEvent::Enter ? text->second : QString());
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!document_.Doc().Busy() && !DraggedFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  if (path.isEmpty() || document_.Doc().Busy()) return;
  event->acceptProposedAction();
  // Opened once the drop has returned, so the source program is not held by an error box.
  QTimer::singleShot(0, this, [this, path] { OpenFile(path); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QSettings().setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
  // A running job stops at its next step; the program ends once it has unwound.
  Stop();
  QWidget::closeEvent(event);
  if (end_program_) end_program_();
}

}  // namespace tesserine
