/*
 * Turns changes of the settings, the picture and the view's size into previews made one at a time.
 * Schedule() restarts a short timer, whose end calls Request(); that gathers the settings, the
 * reduced picture and the free area into a job for Run(). The pool makes the preview, and
 * Finished(), back on the window thread, shows it and starts the job left waiting. Generation
 * numbers decide whether a result may still be shown.
 */
#include "app/preview_maker.h"

#include <cmath>
#include <cstring>

#include <QEvent>

#include "app/document_adapter.h"
#include "app/figures.h"
#include "app/picture_view.h"
#include "app/preview_panel.h"
#include "imaging/parallel.h"
#include "imaging/random_range.h"

namespace tesserine {

// The request points into the source and the library without owning them; the shared pointers here
// keep both alive until the job ends, even if source_ or library_ is reset meanwhile.
struct PreviewMaker::Job {
  std::uint64_t generation = 0;
  std::shared_ptr<const Image> source;
  std::shared_ptr<const PreviewLibrary> library;
  PreviewRequest request;
  double pixel_ratio = 1;
};

namespace {

// QImage pads each row to a multiple of four bytes (5 pixels take 16 bytes, not 15), so the rows
// are copied one by one.
QImage ToQImage(const Image& picture, double pixel_ratio) {
  QImage out(picture.Width(), picture.Height(), QImage::Format_RGB888);
  for (int y = 0; y < picture.Height(); ++y) {
    std::memcpy(out.scanLine(y), picture.Row(y), static_cast<std::size_t>(picture.Stride()));
  }
  out.setDevicePixelRatio(pixel_ratio);
  return out;
}

bool FromLibrary(const MosaicSettings& settings) {
  return settings.Kind == MosaicKind::kDifferentImages || settings.Kind == MosaicKind::kWebSearch;
}

}  // namespace

PreviewMaker::PreviewMaker(DocumentAdapter& document, PictureView& view, QObject* parent)
    : QObject(parent),
      document_(document),
      view_(view),
      panel_(new PreviewPanel(view.viewport())),
      worker_(std::make_shared<Worker>()) {
  delay_.setSingleShot(true);
  delay_.setInterval(kDelayMs);
  connect(&delay_, &QTimer::timeout, this, &PreviewMaker::Request);
  view.viewport()->installEventFilter(this);
  FitPanel();
  connect(&document_, &DocumentAdapter::PictureReplaced, this, &PreviewMaker::PictureChanged);
  connect(&document_, &DocumentAdapter::PictureEdited, this, &PreviewMaker::PictureChanged);
  connect(&document_, &DocumentAdapter::BusyChanged, this, [this](bool busy) {
    if (busy) {
      Hide();
      return;
    }
    // Any job may have filled the library anew.
    library_.reset();
    Schedule();
  });
}

PreviewMaker::~PreviewMaker() {
  // The pool's lambda posts its result to this object, so the object stays until the flag is down.
  // A result still queued by then is dropped with the object.
  worker_->host.Cancellation().Cancel();
  {
    std::unique_lock<std::mutex> lock(worker_->mutex);
    worker_->idle.wait(lock, [this] { return !worker_->running; });
  }
  delete panel_;
}

void PreviewMaker::SetSources(std::function<std::optional<MosaicSettings>()> settings,
                              std::function<QString()> size_line, std::function<QRect()> covered) {
  settings_ = std::move(settings);
  size_line_ = std::move(size_line);
  covered_ = std::move(covered);
}

void PreviewMaker::SetActive(bool active) {
  active_ = active;
  if (active) {
    Schedule();
  } else {
    Hide();
  }
}

void PreviewMaker::SettingsChanged() {
  Schedule();
}

void PreviewMaker::PictureChanged() {
  source_.reset();
  Hide();
  Schedule();
}

void PreviewMaker::CoveredChanged() {
  if (!active_ || !panel_) return;
  panel_->SetCovered(covered_ ? covered_() : QRect());
  // Made anew for the area left, drawn scaled meanwhile.
  Schedule();
}

bool PreviewMaker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    FitPanel();
    Schedule();
  }
  return QObject::eventFilter(watched, event);
}

void PreviewMaker::FitPanel() {
  if (panel_) panel_->setGeometry(view_.viewport()->rect());
}

void PreviewMaker::Schedule() {
  // Starting a running timer sets it back: changes at 0, 20 and 35 ms give one request, at 75 ms.
  if (active_) delay_.start();
}

void PreviewMaker::Hide() {
  delay_.stop();
  if (panel_) panel_->hide();
  // With generation_ at 7, results up to 7 are refused from now on and the next request, 8, may be
  // shown. Cancelling alone would not do: a finished result may already be queued.
  shown_from_ = generation_ + 1;
  waiting_.reset();
  worker_->host.Cancellation().Cancel();
}

void PreviewMaker::ShowNote(const QString& note) {
  Hide();
  panel_->SetNote(note);
  FitPanel();
  panel_->show();
  panel_->raise();
}

void PreviewMaker::Request() {
  Document& document = document_.Doc();
  const std::optional<MosaicSettings> settings =
      active_ && settings_ ? settings_() : std::optional<MosaicSettings>();
  // Jobs run their events on this thread: nothing of the document is read while one runs.
  if (!settings || !panel_ || document.Empty() || document.Busy()) {
    Hide();
    return;
  }
  // Both are set before PictureArea() is asked below, since the line's height and the covered
  // rectangle decide how much room is left.
  panel_->SetSizeLine(size_line_ ? size_line_() : QString());
  panel_->SetCovered(covered_ ? covered_() : QRect());
  if (FromLibrary(*settings)) {
    if (!library_) library_ = std::make_shared<const PreviewLibrary>(document.Library());
    if (library_->Empty()) {
      ShowNote(
          tr("L'aperçu s'affichera une fois les vignettes choisies et une mosaïque créée avec "
             "elles."));
      return;
    }
  }
  const Image& picture = document.MosaicSource();
  if (!CanPreview(picture.Width(), picture.Height(), *settings)) {
    ShowNote(tr("Pas d'aperçu au-delà de %1 vignettes sur la longueur de la mosaïque.")
                 .arg(Figures(kMaxPreviewSide)));
    return;
  }
  const QRect area = panel_->PictureArea();
  if (area.width() < 1 || area.height() < 1) {
    Hide();
    return;
  }
  // A note shown for a library kind goes until the preview comes.
  if (panel_->ShowsNote()) panel_->hide();
  if (!source_) {
    source_ = std::make_shared<const Image>(ReduceForPreview(picture.View()));
    source_width_ = picture.Width();
    source_height_ = picture.Height();
  }
  auto job = std::make_shared<Job>();
  job->generation = ++generation_;
  job->source = source_;
  job->pixel_ratio = view_.devicePixelRatioF();
  PreviewRequest& request = job->request;
  request.picture = source_.get();
  request.picture_width = source_width_;
  request.picture_height = source_height_;
  request.settings = *settings;
  // The area is in logical units and the preview in device pixels: 333 units at a ratio of 1.5
  // give 499, rounded down so that the preview fits.
  request.max_width = static_cast<int>(std::floor(area.width() * job->pixel_ratio));
  request.max_height = static_cast<int>(std::floor(area.height() * job->pixel_ratio));
  // The tilts and tiles the mosaic will draw if it is made next.
  request.seed = RandomSeed();
  if (FromLibrary(*settings)) {
    job->library = library_;
    request.library = library_.get();
  }
  if (running_) {
    waiting_ = std::move(job);
  } else {
    Run(std::move(job));
  }
}

void PreviewMaker::Run(std::shared_ptr<Job> job) {
  // This flag belongs to the window thread and stays set until Finished() is called; the worker's
  // goes down earlier, on the pool, because the destructor cannot wait for a queued call.
  running_ = true;
  {
    std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->running = true;
  }
  // Nothing runs on the pool for this object now: the token can start afresh.
  worker_->host.Cancellation().Reset();
  RunInBackground([this, worker = worker_, job = std::move(job)] {
    // Stays null when making it throws; Finished() is called all the same, so that running_ is
    // cleared and a waiting job gets its turn.
    QImage picture;
    try {
      picture = ToQImage(MakeMosaicPreview(job->request, worker->host), job->pixel_ratio);
    } catch (...) {
      // Stopped, or settings the preview cannot show: nothing to show.
    }
    // Posted before this object may go: its destructor waits for the flag below.
    QMetaObject::invokeMethod(
        this, [this, generation = job->generation, picture] { Finished(generation, picture); },
        Qt::QueuedConnection);
    {
      std::lock_guard<std::mutex> lock(worker->mutex);
      worker->running = false;
    }
    // Once the flag is down the destructor may return; the lambda's own pointer to the worker
    // keeps the condition variable alive for this call.
    worker->idle.notify_all();
  });
}

void PreviewMaker::Finished(std::uint64_t generation, const QImage& picture) {
  running_ = false;
  if (!picture.isNull() && generation >= shown_from_ && generation > shown_ && panel_) {
    shown_ = generation;
    FitPanel();
    panel_->SetPicture(picture);
    panel_->show();
    panel_->raise();
  }
  // Started even when the result was refused or null. The exchange empties waiting_, so that the
  // same job is not run twice.
  if (waiting_) Run(std::exchange(waiting_, nullptr));
}

}  // namespace tesserine
