#include "app/main_window.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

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
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/about_window.h"
#include "app/button_picture.h"
#include "app/document_adapter.h"
#include "app/file_dialogs.h"
#include "app/filter_window.h"
#include "app/folder_source_window.h"
#include "app/gauge.h"
#include "app/help_address.h"
#include "app/logo.h"
#include "app/mosaic_settings_window.h"
#include "app/picture_view.h"
#include "app/poster_strip.h"
#include "app/recent_files.h"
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
constexpr int kHintPanel = StatusBar::kHintPanel;
constexpr int kStopButtonSide = 17;
constexpr char kGeometryKey[] = "window/geometry";

QFrame* AddSeparator(QWidget* bar, const char* name, int left) {
  auto* separator = new QFrame(bar);
  separator->setObjectName(QString::fromLatin1(name));
  separator->setGeometry(left, kButtonTop, 3, kButtonHeight);
  separator->setFrameStyle(QFrame::Box | QFrame::Plain);
  separator->setLineWidth(1);
  // The palette is copied, changed and set back, as a plain box frame draws its lines in the
  // WindowText colour.
  QPalette palette = separator->palette();
  palette.setColor(QPalette::WindowText, Qt::gray);
  separator->setPalette(palette);
  return separator;
}

// Uses the bytes QFile itself would use for the name, so accented names reach the same file
// through std::filesystem.
std::filesystem::path FilePath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString PathText(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The frame `frame` (a window's, title bar included) moved and shrunk into the free area of the
// screen that shows most of it, or of the main screen when none shows any: a monitor that is gone
// or a smaller screen than at the last run leaves no window out of reach.
QRect BroughtOnScreen(const QRect& frame) {
  const QScreen* best = QGuiApplication::screenAt(frame.center());
  if (best == nullptr) {
    qint64 most = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect common = screen->availableGeometry().intersected(frame);
      const qint64 area = qint64{common.width()} * common.height();
      if (area > most) {
        most = area;
        best = screen;
      }
    }
  }
  if (best == nullptr) best = QGuiApplication::primaryScreen();
  const QRect free = best->availableGeometry();
  QRect inside(frame.topLeft(), frame.size().boundedTo(free.size()));
  inside.moveLeft(std::clamp(inside.left(), free.left(), free.right() + 1 - inside.width()));
  inside.moveTop(std::clamp(inside.top(), free.top(), free.bottom() + 1 - inside.height()));
  return inside;
}

// The one local file a drag carries, or an empty string.
QString DraggedFile(const QMimeData* data) {
  // A drag of several files is refused as a whole; none of them is picked out.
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

  // The menus name the commands as desktop programs do; the command bar keeps its own hints.
  openAction_ = AddAction("actionOpen", tr("Ouvrir…"), tr("Charger une image"),
                          tr("Chargez votre image"), {QKeySequence::Open}, &MainWindow::onOpen);
  saveAction_ = AddAction("actionSave", tr("Enregistrer"), tr("Sauver la mosaïque"),
                          tr("Enregistrez votre image"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                          &MainWindow::onSave);
  saveAsAction_ =
      AddAction("actionSaveAs", tr("Enregistrer sous…"), tr("Enregistrer sous…"),
                tr("Enregistrez votre image sous un autre nom"),
                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, &MainWindow::onSaveAs);
  quitAction_ = AddAction("actionQuit", tr("Quitter"), tr("Quitter"), tr("Quittez TESSERINE"),
                          {QKeySequence(Qt::CTRL | Qt::Key_Q)}, nullptr);
  connect(quitAction_, &QAction::triggered, this, &QWidget::close);
  filtersAction_ = AddAction("actionFilters", tr("Appliquer un filtre…"), tr("Appliquer un filtre"),
                             tr("Appliquez un filtre à votre image"),
                             {QKeySequence(Qt::CTRL | Qt::Key_F)}, &MainWindow::onFilters);
  mosaicAction_ = AddAction("actionMosaic", tr("Créer la mosaïque…"), tr("Créer la mosaïque"),
                            tr("Créez votre mosaïque d'images"),
                            {QKeySequence(Qt::CTRL | Qt::Key_M)}, &MainWindow::onMosaic);
  undoAction_ = AddAction("actionUndo", tr("Annuler"), tr("Annuler la dernière action"),
                          tr("Annulez la dernière opération"), {QKeySequence(Qt::CTRL | Qt::Key_Z)},
                          &MainWindow::onUndo);
  redoAction_ = AddAction(
      "actionRedo", tr("Rétablir"), tr("Rétablir"), tr("Rétablissez l'opération annulée"),
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
      &MainWindow::onRedo);
  fitAction_ = AddAction("actionFit", tr("Ajuster la taille de l'image"),
                         tr("Ajuster la taille de l'image"), tr("Ajuster la taille de l'image"),
                         {QKeySequence(Qt::CTRL | Qt::Key_0)}, &MainWindow::onFit);
  zoomInAction_ = AddAction(
      "actionZoomIn", tr("Zoomer"), tr("Zoomer"), {},
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, nullptr);
  connect(zoomInAction_, &QAction::triggered, this, [this] { onZoom(true); });
  zoomOutAction_ = AddAction("actionZoomOut", tr("Dézoomer"), tr("Dézoomer"), {},
                             {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, nullptr);
  connect(zoomOutAction_, &QAction::triggered, this, [this] { onZoom(false); });
  actualSizeAction_ =
      AddAction("actionActualSize", tr("Taille réelle"), tr("Taille réelle"),
                tr("Affichez l'image à 100 %, un pixel de l'image par pixel de l'écran"),
                {QKeySequence(Qt::CTRL | Qt::Key_1)}, &MainWindow::onActualSize);
  aboutAction_ = AddAction("actionAbout", tr("A propos de TESSERINE"), tr("A propos de TESSERINE"),
                           tr("A propos de TESSERINE"), {}, &MainWindow::onAbout);
  helpAction_ = AddAction("actionHelp", tr("Aide en ligne"), tr("Aide en ligne"),
                          tr("Ouvrir la page d'aide dans votre navigateur web"),
                          {QKeySequence(Qt::Key_F1)}, &MainWindow::onHelp);
  stopAction_ =
      AddAction("actionStop", tr("Arrêter"), tr("Arrêter"), tr("Arrêtez le travail en cours"),
                {QKeySequence(Qt::Key_Escape)}, &MainWindow::Stop);
  // Escape stops the work whichever of the program's windows has the focus.
  stopAction_->setShortcutContext(Qt::ApplicationShortcut);
  clearRecentAction_ = new QAction(tr("Effacer la liste"), this);
  clearRecentAction_->setObjectName(QStringLiteral("actionClearRecent"));
  connect(clearRecentAction_, &QAction::triggered, this, [this] {
    ClearRecentFiles();
    UpdateRecentMenu();
  });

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

  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName(QStringLiteral("menuBar"));
  AddMenus();

  posterStrip_ = new PosterStrip(dialogs_, this);
  posterStrip_->hide();
  view_ = new PictureView(document_, this);
  view_->setObjectName(QStringLiteral("ImageEn1"));
  statusBar_ = new StatusBar(this);
  statusBar_->setObjectName(QStringLiteral("statusBar"));

  // Over the empty view, how to begin; the view itself is left as it is.
  emptyHint_ = new QLabel(tr("Ouvrez une photo ou déposez-la ici"), view_->viewport());
  emptyHint_->setObjectName(QStringLiteral("emptyHint"));
  emptyHint_->setAlignment(Qt::AlignCenter);
  emptyHint_->setWordWrap(true);
  emptyHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont hint_font = emptyHint_->font();
  hint_font.setPixelSize(16);
  emptyHint_->setFont(hint_font);
  view_->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menuBar_);
  layout->addWidget(commandBar_);
  layout->addWidget(posterStrip_);
  layout->addWidget(view_, 1);
  layout->addWidget(statusBar_);

  status_texts_[view_] = tr("Utilisez la molette de votre souris pour zoomer et dézoomer");
  for (const auto& [control, text] : status_texts_) control->installEventFilter(this);
  connect(view_, &PictureView::Painted, this, &MainWindow::ShowZoom);
  connect(posterStrip_, &PosterStrip::PictureWanted, view_, &PictureView::ShowPicture);
  connect(view_, &PictureView::ShowingChanged, this, [this] {
    posterStrip_->setVisible(view_->ShowsPoster());
    UpdateEmptyHint();
  });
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

  for (auto signal : {&DocumentAdapter::HistoryChanged, &DocumentAdapter::PictureReplaced,
                      &DocumentAdapter::PictureEdited, &DocumentAdapter::FileNameChanged,
                      &DocumentAdapter::Saved}) {
    connect(&document_, signal, this, &MainWindow::UpdateTitle);
  }
  connect(&document_, &DocumentAdapter::HistoryChanged, this, &MainWindow::UpdateActions);
  connect(&document_, &DocumentAdapter::PictureReplaced, this, [this] {
    UpdateActions();
    UpdateEmptyHint();
  });
  for (auto signal : {&DocumentAdapter::PictureReplaced, &DocumentAdapter::PictureEdited}) {
    connect(&document_, signal, this, [this] { picture_changed_ = true; });
  }
  connect(&document_, &DocumentAdapter::HistoryChanged, this, [this] {
    // A change of the picture recorded in the history, other than undo and redo: the new picture
    // is what the one before was (a filtered mosaic is still one) until MosaicMade says more.
    if (picture_changed_ && !stepping_ && !mosaics_.empty()) {
      mosaics_.resize(shown_ + 1);
      mosaics_.push_back(mosaics_[shown_]);
      ++shown_;
    }
    picture_changed_ = false;
  });
  connect(&document_, &DocumentAdapter::MosaicMade, this, [this] {
    if (!mosaics_.empty()) mosaics_[shown_] = true;
  });
  connect(&document_, &DocumentAdapter::Opened, this, [this] {
    photo_ = PathText(document_.Doc().FileName());
    mosaics_ = {false};
    shown_ = 0;
    saved_here_.clear();
    AddRecentFile(photo_);
    UpdateRecentMenu();
  });
  // A job that ended as it would have, though it was asked to stop at its very end, is no
  // stopped work.
  connect(&document_, &DocumentAdapter::HistoryChanged, this, [this] {
    if (statusBar_->PanelText(kHintPanel) == StoppedText()) {
      statusBar_->SetPanelText(kHintPanel, QString());
    }
  });
  connect(&document_, &DocumentAdapter::BusyChanged, this, [this](bool busy) {
    commandBar_->setEnabled(!busy);
    posterStrip_->setEnabled(!busy);
    view_->setEnabled(!busy);
    stopButton_->setVisible(busy || other_job_);
    UpdateActions();
    if (busy) {
      stop_asked_ = false;
    } else if (stop_asked_) {
      stop_asked_ = false;
      statusBar_->SetPanelText(kHintPanel, StoppedText());
    }
    if (!busy && close_when_idle_) {
      close_when_idle_ = false;
      // Once the stopped job has unwound, out of the event it was stopped from.
      QTimer::singleShot(0, this, &QWidget::close);
    }
    // The tool window that started the work hides itself; without a window manager to pass the
    // focus on, no window of the program would be active and no shortcut (Escape, Ctrl+Z) would
    // reach it.
    const QWidget* active = QApplication::activeWindow();
    if (isVisible() && (active == nullptr || !active->isVisible())) activateWindow();
  });
  UpdateActions();
  UpdateTitle();
  UpdateRecentMenu();
  UpdateEmptyHint();

  QSettings settings;
  placement_ = restoreGeometry(settings.value(QString::fromLatin1(kGeometryKey)).toByteArray())
                   ? Placement::kKeepInside
                   : Placement::kFill;
  Place();
}

MainWindow::~MainWindow() = default;

ProgressHost& MainWindow::Host() {
  return *host_;
}

QString MainWindow::StoppedText() {
  return tr("Travail arrêté");
}

QAction* MainWindow::AddAction(const char* name, const QString& menu_text, const QString& hint,
                               const QString& status_tip, const QList<QKeySequence>& keys,
                               void (MainWindow::*command)()) {
  auto* action = new QAction(menu_text, this);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(hint);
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

// Gives the action its picture and places a button for it on the command bar. The action's status
// tip is copied into the hover texts here, so it must already be set; a later change to the tip
// would not show.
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

void MainWindow::AddMenus() {
  QMenu* file = menuBar_->addMenu(tr("&Fichier"));
  file->setObjectName(QStringLiteral("menuFile"));
  file->addAction(openAction_);
  recentMenu_ = file->addMenu(tr("Fichiers récents"));
  recentMenu_->setObjectName(QStringLiteral("menuRecent"));
  recentMenu_->setToolTipsVisible(true);
  // Made when shown, so that a file gone since (a drive unplugged) shows greyed.
  connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::UpdateRecentMenu);
  file->addSeparator();
  file->addAction(saveAction_);
  file->addAction(saveAsAction_);
  file->addSeparator();
  file->addAction(quitAction_);

  QMenu* edit = menuBar_->addMenu(tr("É&dition"));
  edit->setObjectName(QStringLiteral("menuEdit"));
  edit->addAction(undoAction_);
  edit->addAction(redoAction_);
  edit->addSeparator();
  edit->addAction(stopAction_);

  QMenu* picture = menuBar_->addMenu(tr("&Image"));
  picture->setObjectName(QStringLiteral("menuPicture"));
  picture->addAction(filtersAction_);
  picture->addAction(mosaicAction_);

  QMenu* view = menuBar_->addMenu(tr("A&ffichage"));
  view->setObjectName(QStringLiteral("menuView"));
  view->addAction(fitAction_);
  view->addAction(zoomInAction_);
  view->addAction(zoomOutAction_);
  view->addAction(actualSizeAction_);

  QMenu* help = menuBar_->addMenu(tr("&Aide"));
  help->setObjectName(QStringLiteral("menuHelp"));
  help->addAction(helpAction_);
  help->addSeparator();
  help->addAction(aboutAction_);
}

void MainWindow::UpdateRecentMenu() {
  recentMenu_->clear();
  const QStringList files = RecentFiles();
  for (int i = 0; i < files.size(); ++i) {
    const QString& path = files[i];
    // "&1 photo.jpg" ... "1&0 photo.jpg": a key for each; an ampersand of the name stays one.
    const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
    QString name = QFileInfo(path).fileName();
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* entry = recentMenu_->addAction(number + QLatin1Char(' ') + name);
    entry->setToolTip(path);
    entry->setStatusTip(path);
    // A file that is gone (a drive unplugged) stays listed, greyed, until it comes back.
    entry->setEnabled(QFileInfo(path).isFile());
    // Opened once the menu has let go of the entry, which the list made anew then deletes.
    connect(
        entry, &QAction::triggered, this, [this, path] { OpenFile(path); }, Qt::QueuedConnection);
  }
  if (!files.isEmpty()) recentMenu_->addSeparator();
  recentMenu_->addAction(clearRecentAction_);
  clearRecentAction_->setEnabled(!files.isEmpty());
}

void MainWindow::UpdateActions() {
  const Document& document = document_.Doc();
  const bool idle = !document.Busy();
  const bool picture = !document.Empty();
  openAction_->setEnabled(idle);
  recentMenu_->setEnabled(idle);
  aboutAction_->setEnabled(idle);
  helpAction_->setEnabled(idle);
  for (QAction* action : {saveAction_, saveAsAction_, filtersAction_, mosaicAction_, fitAction_,
                          zoomInAction_, zoomOutAction_, actualSizeAction_}) {
    action->setEnabled(idle && picture);
  }
  undoAction_->setEnabled(idle && document.CanUndo());
  redoAction_->setEnabled(idle && document.CanRedo());
  stopAction_->setEnabled(!idle || other_job_);
}

void MainWindow::UpdateTitle() {
  const QString name = document_.FileName();
  const QString mark = document_.Doc().Modified() ? QStringLiteral("*") : QString();
  const QString shown = name + mark;
  setWindowTitle(shown.isEmpty() ? QStringLiteral("TESSERINE")
                                 : shown + QStringLiteral(" - TESSERINE"));
}

void MainWindow::UpdateEmptyHint() {
  emptyHint_->setVisible(document_.Doc().Empty() && !view_->ShowsPoster());
}

QMargins MainWindow::FrameMargins() const {
  const QWindow* window = windowHandle();
  return window ? window->frameMargins() : QMargins();
}

void MainWindow::Place() {
  if (placement_ == Placement::kLeftToUser) return;
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QMargins frame = FrameMargins();
  QRect target;
  if (placement_ == Placement::kFill) {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Left 2, top 2, the free area's width and height less 4: the frame, title bar included.
    target = screen->availableGeometry().adjusted(2, 2, -2, -2);
  } else {
    target = BroughtOnScreen(geometry().marginsAdded(frame));
  }
  placed_frame_ = frame;
  ++placements_;
  const QRect client = target.marginsRemoved(frame);
  if (client == geometry()) return;
  // A picture opened from the command line was fitted to the window before the window manager
  // framed it.
  fit_after_placement_ = ShowsFitted();
  setGeometry(client);
}

bool MainWindow::ShowsFitted() const {
  const QSize shown = view_->ShownSize();
  if (document_.Doc().Empty() || shown.isEmpty()) return false;
  const QSize room = view_->maximumViewportSize();
  const std::optional<double> fit =
      FitZoom(shown.width(), shown.height(), room.width(), room.height());
  return fit && std::abs(*fit - view_->ZoomPercent()) < 1e-9;
}

void MainWindow::KeepPlaced() {
  if (placement_ == Placement::kLeftToUser || !isVisible()) return;
  const QMargins frame = FrameMargins();
  if (frame != placed_frame_) {
    // A window manager that takes its frame away from a window as large as the screen and
    // gives it back to a smaller one would have the window placed for ever: a few times do.
    constexpr int kMostPlacements = 6;
    if (placements_ < kMostPlacements) Place();
    return;
  }
  // Placed with the frame the window manager drew: from now on the window is the user's to move.
  if (!frame.isNull()) placement_ = Placement::kLeftToUser;
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!watching_window_ && windowHandle()) {
    // The frame may first be known when the window is exposed, after the window manager framed it.
    windowHandle()->installEventFilter(this);
    watching_window_ = true;
  }
  // Placed before it is drawn, with the frame known so far (none before a window manager framed
  // the window); placed again when the frame becomes known.
  Place();
}

bool MainWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      KeepPlaced();
      break;
    case QEvent::StatusTip:
      // The menus' entries tell what they do where the buttons' hints are shown.
      if (statusBar_ == nullptr) break;
      statusBar_->SetPanelText(kHintPanel, static_cast<QStatusTipEvent*>(event)->tip());
      return true;
    default:
      break;
  }
  return QWidget::event(event);
}

void MainWindow::ReadFile(const QString& path) {
  RunCommand(dialogs_, this, [&] {
    // A progressive photo is shown from its first scan while the rest is read.
    document_.Doc().Open(FilePath(path), *host_, [this](const Image& reduced) {
      if (!reduced.Empty()) view_->DrawFrom(reduced);
      view_->repaint();
    });
  });
}

void MainWindow::OpenFile(const QString& path) {
  if (!MayLetPictureGo()) return;
  ReadFile(path);
}

bool MainWindow::MayLetPictureGo() {
  if (!document_.Doc().Modified() || !dialogs_.AskSaveChanges) return true;
  const QString name = document_.FileName();
  const QString question = name.isEmpty()
                               ? tr("Enregistrer les modifications de l'image ?")
                               : tr("Enregistrer les modifications de l'image « %1 » ?").arg(name);
  switch (dialogs_.AskSaveChanges(this, question)) {
    case SaveChangesAnswer::kSave:
      return SavePicture(false);
    case SaveChangesAnswer::kDiscard:
      return true;
    case SaveChangesAnswer::kCancel:
      break;
  }
  return false;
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
  if (document_.Doc().Busy() || other_job_) stop_asked_ = true;
  host_->Cancellation().Cancel();
  if (other_job_ && stop_other_job_) stop_other_job_();
}

void MainWindow::SetOtherJob(bool running, std::function<void()> stop) {
  other_job_ = running;
  stop_other_job_ = std::move(stop);
  stopButton_->setVisible(running || document_.Doc().Busy());
  UpdateActions();
  if (!running && stop_asked_ && !document_.Doc().Busy()) {
    stop_asked_ = false;
    statusBar_->SetPanelText(kHintPanel, StoppedText());
  }
}

void MainWindow::onOpen() {
  // Asked first, as desktop programs do: the open dialog then stands for the picture's going.
  if (!MayLetPictureGo()) return;
  const QString path = dialogs_.AskOpenFileName(this);
  if (path.isEmpty()) return;
  ReadFile(path);
}

void MainWindow::onSave() {
  SavePicture(false);
}

void MainWindow::onSaveAs() {
  SavePicture(true);
}

bool MainWindow::SavePicture(bool ask_name) {
  bool written = false;
  RunCommand(dialogs_, this, [&] { written = WritePicture(ask_name); });
  return written;
}

bool MainWindow::ShowsMosaic() const {
  return shown_ < mosaics_.size() && mosaics_[shown_];
}

bool MainWindow::WritePicture(bool ask_name) {
  Document& document = document_.Doc();
  if (document.Empty()) return false;
  // Enregistrer writes again, without a question, only the file this window wrote last, while it
  // is still the document's: the user named it in the save dialog in this session, so writing
  // it again is what was asked for. A picture whose file is the photo as opened (or reopened
  // from a file saved earlier) goes through the dialog, so an original is never overwritten
  // without the user saying so; Enregistrer sous always asks.
  QString path;
  if (!ask_name && !saved_here_.empty() && document.FileName() == saved_here_) {
    path = PathText(saved_here_);
  } else {
    int quality = document.JpegQuality();
    path = dialogs_.AskSaveFileName(this, SuggestedSaveName(photo_, ShowsMosaic()), quality);
    if (path.isEmpty()) return false;
    document.SetJpegQuality(quality);
  }
  if (!document.Save(FilePath(path), *host_)) return false;
  saved_here_ = FilePath(path);
  AddRecentFile(path);
  UpdateRecentMenu();
  const QString name = QFileInfo(path).fileName();
  if (document.PictureCredits().empty()) {
    statusBar_->SetPanelText(kHintPanel, tr("Enregistré : %1").arg(name));
  } else {
    const std::filesystem::path credits =
        WriteCreditsFile(FilePath(path), document.PictureCredits());
    statusBar_->SetPanelText(
        kHintPanel,
        tr("Enregistré : %1 ; crédits des images enregistrés dans %2")
            .arg(name, QFile::decodeName(QByteArray::fromStdString(credits.filename()))));
  }
  return true;
}

void MainWindow::onUndo() {
  stepping_ = true;
  if (document_.Doc().Undo() && shown_ > 0) --shown_;
  stepping_ = false;
  view_->FitToWindow();
}

void MainWindow::onRedo() {
  stepping_ = true;
  if (document_.Doc().Redo() && shown_ + 1 < mosaics_.size()) ++shown_;
  stepping_ = false;
}

// Layers are flattened first, so the filter works on a single picture. The tool windows are
// optional, hence the test of each pointer before use.
void MainWindow::onFilters() {
  document_.Doc().FlattenLayers();
  if (tools_.mosaic_settings) tools_.mosaic_settings->hide();
  if (tools_.about) tools_.about->hide();
  if (tools_.filters) tools_.filters->show();
}

// Mirrors onFilters: the filter and settings windows are not left open together, as each command
// hides the other's window.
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
  // Zooming by key has no mouse position to hold still, so the centre of the view stays in place.
  view_->ZoomAbout(in ? ClickZoomIn(zoom) : ClickZoomOut(zoom), view_->ViewportCentre());
}

void MainWindow::onActualSize() {
  view_->ShowActualSize();
}

void MainWindow::onAbout() {
  if (tools_.filters) tools_.filters->hide();
  if (tools_.mosaic_settings) tools_.mosaic_settings->hide();
  if (tools_.about) tools_.about->show();
  if (tools_.folder_source) tools_.folder_source->hide();
}

void MainWindow::onHelp() {
  // The list is typed explicitly, as the pointers are of different window classes and could not be
  // deduced as one.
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
  if (watched == view_->viewport() && event->type() == QEvent::Resize) {
    emptyHint_->setGeometry(view_->viewport()->rect());
    if (fit_after_placement_) {
      fit_after_placement_ = false;
      view_->FitToWindow();
    }
  } else if (watched == windowHandle() && event->type() == QEvent::Expose) {
    KeepPlaced();
  } else if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    const auto text = status_texts_.find(watched);
    if (text != status_texts_.end()) {
      statusBar_->SetPanelText(kHintPanel,
                               event->type() == QEvent::Enter ? text->second : QString());
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Without acceptance here no drop follows, so a drag of anything else shows as refused.
  if (!document_.Doc().Busy() && !DraggedFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  // Checked again, since work may have started between the drag's entry and the drop.
  if (path.isEmpty() || document_.Doc().Busy()) return;
  event->acceptProposedAction();
  // Opened once the drop has returned, so the source program is not held by an error box or the
  // question about unsaved changes.
  QTimer::singleShot(0, this, [this, path] { OpenFile(path); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (document_.Doc().Busy() && document_.Doc().Modified()) {
    // The changes can be saved once the job has stopped; the window is closed again then.
    close_when_idle_ = true;
    Stop();
    event->ignore();
    return;
  }
  if (!MayLetPictureGo()) {
    event->ignore();
    return;
  }
  QSettings().setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
  // A running job stops at its next step; the program ends once it has unwound.
  Stop();
  QWidget::closeEvent(event);
  if (end_program_) end_program_();
}

}  // namespace tesserine
