/*
 * Runs the commands that change the document's picture and tells the observers, in the calling
 * thread, what changed. Filters and mosaics go through RunJob, which holds the busy state, keeps
 * the earlier picture and either records it or puts it back. Loading and saving have their own
 * paths, and undo, redo and direct replacement work on the history without a job. The credits
 * travel with the picture through the history, so the two have to be changed together.
 */
#include "document/document.h"

#include <utility>

#include "imaging/codecs/image_file.h"
#include "imaging/error.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/same_image_mosaic.h"

namespace tesserine {
namespace {

// Clears the busy state however the job ends.
class BusyScope {
 public:
  // Both arguments are held by reference and must outlive the scope. The flag changes before the
  // call, so observers that ask Busy() get the new state.
  BusyScope(bool& busy, const std::function<void()>& changed) : busy_(busy), changed_(changed) {
    busy_ = true;
    changed_();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  ~BusyScope() {
    busy_ = false;
    changed_();
  }

 private:
  bool& busy_;
  const std::function<void()>& changed_;
};

// The gauge goes back to 0 of 100 however a load or save ends.
class GaugeScope {
 public:
  explicit GaugeScope(ProgressHost& host) : host_(host) {
    host_.SetGaugeMaximum(100);
    host_.SetGaugePosition(0);
  }
  GaugeScope(const GaugeScope&) = delete;
  GaugeScope& operator=(const GaugeScope&) = delete;
  ~GaugeScope() {
    host_.SetGaugePosition(0);
    host_.SetGaugeMaximum(100);
  }
  // The returned function points at this scope, so it must not be called after the scope ends.
  ProgressFn Report() {
    return [this](int percent) { host_.SetGaugePosition(percent); };
  }

 private:
  ProgressHost& host_;
};

}  // namespace

Document::Document(std::size_t history_budget) : history_(history_budget) {}

void Document::Notify(DocumentChange change) {
  // An observer must not add another one from here: growing the vector would invalidate this loop.
  for (const Observer& observer : observers_) observer(change);
}

void Document::SetHistoryBudget(std::size_t bytes) {
  history_.SetBudget(bytes);
  Notify(DocumentChange::kHistory);
}

void Document::FlattenLayers() {
  if (working_.Picture().LayerCount() <= 1) return;
  working_.Picture().FlattenLayers();
  Notify(DocumentChange::kPictureEdited);
}

void Document::Open(const std::filesystem::path& path, ProgressHost& host,
                    const RoughShown& preview) {
  if (working_.Picture().LayerCount() > 1) {
    working_.Picture().KeepBaseLayerOnly();
    Notify(DocumentChange::kPictureEdited);
  }
  Image& base = working_.Picture().Base();
  // A progressive photo is shown from its first scan while the rest is read; the picture it
  // replaced comes back if the file turns out to be broken.
  Image replaced;
  bool previewed = false;
  auto show_rough = [&](RoughPicture& rough) {
    // Only the first rough picture saves the original. A second save would put an earlier scan in
    // its place, and a failed load would then restore that.
    if (!previewed) replaced = std::move(base);
    base = std::move(rough.picture);
    previewed = true;
    Notify(DocumentChange::kPictureReplaced);
    if (preview) preview(rough.reduced);
  };
  bool loaded = false;
  try {
    GaugeScope gauge(host);
    // Without a preview callback the loader gets none either, so show_rough never touches the
    // base.
    loaded = working_.LoadPicture(path, gauge.Report(), preview ? PreviewFn(show_rough) : nullptr);
  } catch (...) {
    if (previewed) {
      base = std::move(replaced);
      Notify(DocumentChange::kPictureReplaced);
    }
    throw;
  }
  if (!loaded) {
    throw Error(ErrorKind::kUnknownFormat,
                path.string() + ": no reader knows the extension '" + LowerExtension(path) + "'",
                {path.string()});
  }
  // Name, history and credits are all updated before the first notification, so no observer sees
  // the new picture with the old file's state.
  file_name_ = path;
  history_.Clear();
  credits_.clear();
  Notify(DocumentChange::kPictureReplaced);
  Notify(DocumentChange::kFileName);
  Notify(DocumentChange::kHistory);
  Notify(DocumentChange::kOpened);
}

bool Document::Save(const std::filesystem::path& path, ProgressHost& host) {
  if (path.empty()) return false;
  if (!CanWriteExtension(LowerExtension(path))) {
    throw Error(ErrorKind::kUnknownFormat,
                path.string() + ": no writer knows the extension '" + LowerExtension(path) + "'",
                {path.string()});
  }
  // Refused before the token is reset; otherwise a rejected save would wipe out a stop request
  // meant for the running job.
  if (busy_) throw Error("another job is running");
  host.Cancellation().Reset();
  FlattenLayers();
  bool written = false;
  {
    // Busy while the file is written: the commands wait, and the stop button, Escape or closing
    // the main window stop the writing, the file on disk left as it was.
    const std::function<void()> busy_changed = [this] { Notify(DocumentChange::kBusy); };
    BusyScope busy(busy_, busy_changed);
    GaugeScope gauge(host);
    written = working_.SavePicture(
        path,
        [&host](int percent) {
          host.SetGaugePosition(percent);
          host.ProcessPendingEvents();
        },
        &host.Cancellation());
  }
  if (written && file_name_ != path) {
    file_name_ = path;
    Notify(DocumentChange::kFileName);
  }
  return written;
}

// Both the change and the history are announced while the document is still busy; the final kBusy
// comes as the scope ends, after them.
void Document::RunJob(ProgressHost& host, DocumentChange change, bool keeps_credits,
                      const std::function<void()>& job) {
  if (busy_) throw Error("another job is running");
  host.Cancellation().Reset();
  const std::function<void()> busy_changed = [this] { Notify(DocumentChange::kBusy); };
  BusyScope busy(busy_, busy_changed);
  working_.Picture().FlattenLayers();
  // Copied after flattening, so the single base layer is the whole earlier picture, both for the
  // history and for the restore below.
  Image before = working_.Picture().Base();
  try {
    job();
  } catch (...) {
    // Nothing half-made is kept.
    working_.Picture().KeepBaseLayerOnly();
    working_.Picture().Base() = std::move(before);
    Notify(DocumentChange::kPictureEdited);
    throw;
  }
  working_.Picture().FlattenLayers();
  // Recorded before the credits are cleared, so that undo brings back the old picture with its own
  // credits.
  history_.Record(std::move(before), credits_);
  if (!keeps_credits) credits_.clear();
  Notify(change);
  Notify(DocumentChange::kHistory);
}

FilterOutcome Document::ApplyFilter(FilterKind kind, ProgressHost& host) {
  FilterOutcome outcome = FilterOutcome::kApplied;
  RunJob(host, DocumentChange::kPictureEdited, kKeepsCredits, [&] {
    GaugeScope gauge(host);
    FilterProgress events;
    events.progress = [&host](int percent) {
      host.SetGaugePosition(percent);
      // Gives the host its chance to take in a stop request while the filter occupies this thread.
      host.ProcessPendingEvents();
    };
    events.finished = [&host] { host.SetGaugePosition(0); };
    events.cancel = &host.Cancellation();
    outcome = tesserine::ApplyFilter(working_, kind, events);
    // A filter that stops early may return normally. Throwing here sends RunJob down its restoring
    // path instead of recording a partly filtered picture.
    host.Cancellation().ThrowIfCancelled();
  });
  return outcome;
}

void Document::MakeMosaic(const MosaicSettings& settings, ProgressHost& host,
                          const AnalysisOptions& analysis, const LibraryFill& fill) {
  RunJob(host, DocumentChange::kPictureReplaced, kNewCredits, [&] {
    // Runs before the library is tested for being empty, so a mosaic can start from an empty
    // library. If the job fails later, RunJob restores the picture but not the library.
    if (fill) fill(library_, host);
    switch (settings.Kind) {
      case MosaicKind::kSameImage:
        MakeSameImageMosaic(working_, settings, host);
        break;
      case MosaicKind::kDifferentImages:
      case MosaicKind::kWebSearch:
        if (library_.Empty()) {
          throw Error(ErrorKind::kNoPictureInFolder,
                      "there are no pictures to make the tiles of: the tile library is empty");
        }
        MakeDifferentImagesMosaic(working_, settings, library_, host, analysis);
        break;
      case MosaicKind::kNone:
        throw Error("no kind of mosaic was chosen");
    }
  });
  // Sent once RunJob has returned, so observers find the document no longer busy and the earlier
  // picture already in the history.
  Notify(DocumentChange::kMosaicMade);
}

bool Document::StepThroughHistory(HistoryStep step) {
  if (busy_) return false;
  working_.Picture().KeepBaseLayerOnly();
  // The history takes a type-erased value, so the credits are moved out for the step and must be
  // put back on either outcome.
  std::any credits = std::move(credits_);
  if (!(history_.*step)(working_.Picture().Base(), credits)) {
    // Relies on a failed step leaving the value untouched; any other content would make this cast
    // throw.
    credits_ = std::any_cast<std::vector<TileCredit>>(std::move(credits));
    return false;
  }
  // A step recorded without credits (none were kept) brings back none.
  auto* kept = std::any_cast<std::vector<TileCredit>>(&credits);
  credits_ = kept != nullptr ? std::move(*kept) : std::vector<TileCredit>{};
  Notify(DocumentChange::kPictureReplaced);
  Notify(DocumentChange::kHistory);
  return true;
}

bool Document::Undo() {
  // Asked first because the step drops extra layers before it calls the history; with nothing to
  // undo, they stay.
  return history_.CanUndo() && StepThroughHistory(&UndoHistory::Undo);
}

bool Document::Redo() {
  return history_.CanRedo() && StepThroughHistory(&UndoHistory::Redo);
}

void Document::ReplacePicture(Image picture) {
  working_.Picture().KeepBaseLayerOnly();
  // The exchange installs the new picture and hands the old one to the history in one step, with
  // the credits that belonged to it. Extra layers are dropped beforehand, not merged, so undo
  // brings back the base alone.
  history_.Record(std::exchange(working_.Picture().Base(), std::move(picture)), credits_);
  credits_.clear();
  Notify(DocumentChange::kPictureReplaced);
  Notify(DocumentChange::kHistory);
}

}  // namespace tesserine
