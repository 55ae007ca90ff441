#include "document/document.h"

#include <utility>

#include "imaging/codecs/image_file.h"
#include "imaging/codecs/poster_stream.h"
#include "imaging/codecs/poster_writer.h"
#include "imaging/error.h"
#include "mosaic/different_images_mosaic.h"
#include "mosaic/mosaic_grid.h"
#include "mosaic/poster.h"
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
  // Asked without the write access that would drop the picture's encoding kept for saving.
  const WorkingImage& working = working_;
  if (working.Picture().LayerCount() <= 1) return;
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
    if (!previewed) replaced = std::move(base);
    base = std::move(rough.picture);
    previewed = true;
    Notify(DocumentChange::kPictureReplaced);
    if (preview) preview(rough.reduced);
  };
  bool loaded = false;
  try {
    GaugeScope gauge(host);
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
  file_name_ = path;
  history_.Clear();
  credits_.clear();
  mosaic_source_.reset();
  NewRevision();
  saved_revision_ = revision_;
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
  if (!written) return false;
  saved_revision_ = revision_;
  if (file_name_ != path) {
    file_name_ = path;
    Notify(DocumentChange::kFileName);
  }
  Notify(DocumentChange::kSaved);
  return true;
}

void Document::RunJob(ProgressHost& host, const std::function<void()>& job) {
  if (busy_) throw Error("another job is running");
  host.Cancellation().Reset();
  const std::function<void()> busy_changed = [this] { Notify(DocumentChange::kBusy); };
  BusyScope busy(busy_, busy_changed);
  FlattenLayers();
  job();
}

FilterOutcome Document::ApplyFilter(FilterKind kind, ProgressHost& host) {
  FilterOutcome outcome = FilterOutcome::kApplied;
  RunJob(host, [&] {
    // The filter changes the picture where it lies: the picture from before it is kept, and put
    // back if the filter fails or is stopped.
    Image before = working_.Picture().Base();
    try {
      GaugeScope gauge(host);
      FilterProgress events;
      events.progress = [&host](int percent) {
        host.SetGaugePosition(percent);
        host.ProcessPendingEvents();
      };
      events.finished = [&host] { host.SetGaugePosition(0); };
      events.cancel = &host.Cancellation();
      outcome = tesserine::ApplyFilter(working_, kind, events);
      host.Cancellation().ThrowIfCancelled();
    } catch (...) {
      working_.Picture().Base() = std::move(before);
      Notify(DocumentChange::kPictureEdited);
      throw;
    }
    history_.Record(std::move(before), Notes());
    NewRevision();
    // A filtered mosaic is a picture of its own: another mosaic is made of it.
    mosaic_source_.reset();
  });
  Notify(DocumentChange::kPictureEdited);
  Notify(DocumentChange::kHistory);
  return outcome;
}

namespace {

// A mosaic of tiles from a library needs a picture in it.
void RefuseEmptyLibrary(const TileLibrary& library) {
  if (library.Empty()) {
    throw Error(ErrorKind::kNoPictureInFolder,
                "there are no pictures to make the tiles of: the tile library is empty");
  }
}

// `lendable` is the picture shown when the mosaic is made of it, else null.
MosaicMaking MakingFor(WorkingImage& working, const UndoHistory& history, Image* lendable) {
  MosaicMaking making;
  making.source_quality = working.JpegQuality();
  if (working.EncodesAheadForSave()) making.encode_quality = working.JpegQuality();
  // A picture the history could not keep is lent to the engine, which then holds one copy of it
  // instead of two.
  if (lendable != nullptr && lendable->ByteSize() > history.Budget()) making.use_up = lendable;
  return making;
}

}  // namespace

void Document::MakeMosaic(const MosaicSettings& settings, ProgressHost& host,
                          const AnalysisOptions& analysis, const LibraryFill& fill) {
  RunJob(host, [&] {
    if (fill) fill(library_, host);
    // The engine makes the mosaic from the picture without changing it; only then does the
    // mosaic take the picture's place. A mosaic made again is made of the picture behind the one
    // shown.
    const std::shared_ptr<const Image> remade =
        remakes_mosaics_ ? mosaic_source_ : std::shared_ptr<const Image>();
    const Image& picture = remade ? *remade : std::as_const(working_).Picture().Base();
    const MosaicMaking making =
        MakingFor(working_, history_, remade ? nullptr : &working_.Picture().Base());
    MosaicPicture made;
    // A lent picture is gone when the mosaic fails: the document is left without one.
    struct LentPicture {
      Document& document;
      bool lent;
      bool done = false;
      ~LentPicture() {
        if (lent && !done) document.Notify(DocumentChange::kPictureReplaced);
      }
    } lent{*this, making.use_up != nullptr};
    switch (settings.Kind) {
      case MosaicKind::kSameImage:
        made = MakeSameImageMosaic(picture, settings, host, making);
        break;
      case MosaicKind::kDifferentImages:
      case MosaicKind::kWebSearch:
        RefuseEmptyLibrary(library_);
        made = MakeDifferentImagesMosaic(picture, settings, library_, host, analysis, making);
        break;
      case MosaicKind::kNone:
        throw Error("no kind of mosaic was chosen");
    }
    // The picture the mosaic was made of is kept for making it again, unless it was lent.
    std::shared_ptr<const Image> source = remade;
    if (!source && remakes_mosaics_ && making.use_up == nullptr) {
      source = std::make_shared<const Image>(picture);
    }
    history_.Record(std::exchange(working_.Picture().Base(), std::move(made.picture)), Notes());
    credits_.clear();
    // A new picture: none of the source photo's camera metadata belongs to it.
    working_.ForgetPhotoMetadata();
    working_.SetDpi(settings.Dpi);
    NewRevision();
    mosaic_source_ = std::move(source);
    if (made.encoded) working_.KeepEncodedForSave(std::move(*made.encoded));
    lent.done = true;
  });
  Notify(DocumentChange::kPictureReplaced);
  Notify(DocumentChange::kHistory);
  Notify(DocumentChange::kMosaicMade);
}

Document::PosterMade Document::MakePoster(const MosaicSettings& settings,
                                          const std::filesystem::path& path, ProgressHost& host,
                                          const PosterRequest& request) {
  PosterMade made;
  made.path = path;
  RunJob(host, [&] {
    // The gauge counts the bands, and goes back to 0 of 100 however the poster ends.
    GaugeScope gauge(host);
    CheckPosterSettings(settings);
    if (settings.Kind == MosaicKind::kNone) throw Error("no kind of mosaic was chosen");
    // Read only: the picture, and its encoding kept for a save, stay as they are.
    const Image& picture = MosaicSource();
    if (picture.Empty()) throw Error("there is no picture to make a mosaic of");
    // Refused before any work when no poster is written under the extension or the format
    // cannot hold the poster's size.
    CheckPosterExtension(path);
    const MosaicGrid grid = ComputeMosaicGrid(picture.Width(), picture.Height(), settings);
    CheckPosterFits(path, grid.CanvasWidth, grid.CanvasHeight);
    if (request.fill) request.fill(library_, host);
    const bool from_library =
        settings.Kind == MosaicKind::kDifferentImages || settings.Kind == MosaicKind::kWebSearch;
    if (from_library) RefuseEmptyLibrary(library_);
    if (from_library) AnalyseTileLibrary(settings, library_, host, request.analysis);
    RunLocked(
        host,
        [&] {
          // A poster makes none of the copies of the picture a mosaic in memory goes through.
          MosaicMaking making;
          making.copies = MosaicCopies::kNone;
          const auto mosaic =
              from_library ? PrepareDifferentImagesMosaic(picture, settings, library_, making, host)
                           : PrepareSameImageMosaic(picture, settings, making, host);
          const MosaicRenderer& renderer = mosaic->Renderer();
          PosterOptions options = request.options;
          options.dpi = settings.Dpi;
          options.cancel = &host.Cancellation();
          std::vector<TileCredit> laid;
          if (from_library) laid = LaidCredits(request.item_credits, library_.LaidItems());
          for (const TileCredit& c : laid) {
            options.credits.push_back({c.title, c.author, c.licence, c.licence_url, c.source_page});
          }
          // The credits go first, and with the poster when it fails.
          if (!laid.empty()) made.credits_file = WriteCreditsFile(path, laid);
          try {
            const std::unique_ptr<PosterWriter> writer =
                OpenPosterWriter(path, renderer.Width(), renderer.Height(), options);
            PosterOutcome outcome = RenderPoster(renderer, *writer, host);
            made.width = outcome.width;
            made.height = outcome.height;
            made.reduced = std::move(outcome.reduced);
          } catch (...) {
            if (made.credits_file) std::filesystem::remove(*made.credits_file);
            throw;
          }
        },
        kPosterRunningStatus);
  });
  return made;
}

const Image& Document::MosaicSource() const {
  return remakes_mosaics_ && mosaic_source_ ? *mosaic_source_ : working_.Picture().Base();
}

bool Document::StepThroughHistory(HistoryStep step) {
  if (busy_) return false;
  working_.Picture().KeepBaseLayerOnly();
  std::any notes = Notes();
  if (!(history_.*step)(working_.Picture().Base(), notes)) return false;
  // A step recorded without notes brings back none.
  const auto* kept = std::any_cast<PictureNotes>(&notes);
  const PictureNotes restored = kept != nullptr ? *kept : PictureNotes{};
  credits_ = restored.credits;
  working_.SetDpi(restored.dpi);
  working_.SetMetadata(restored.metadata);
  revision_ = restored.revision;
  mosaic_source_ = restored.mosaic_source;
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
  history_.Record(std::exchange(working_.Picture().Base(), std::move(picture)), Notes());
  credits_.clear();
  working_.SetDpi(0);
  NewRevision();
  mosaic_source_.reset();
  Notify(DocumentChange::kPictureReplaced);
  Notify(DocumentChange::kHistory);
}

}  // namespace tesserine
