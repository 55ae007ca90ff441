#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "filters/filters.h"
#include "imaging/codecs/poster_writer.h"
#include "imaging/codecs/progress.h"
#include "imaging/progress_host.h"
#include "imaging/undo_history.h"
#include "imaging/working_image.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/tile_library.h"
#include "tiles/credits.h"

namespace tesserine {

// What changed in a document, as its observers are told.
enum class DocumentChange {
  kPictureReplaced,  // a new picture (opened, a mosaic, undo, redo): a view shows it whole
  kPictureEdited,    // the same picture changed in place (a filter, layers flattened)
  kFileName,
  kHistory,     // what undo and redo can do
  kBusy,        // a long job started or ended
  kMosaicMade,  // a mosaic replaced the picture
  kOpened,      // a file was opened
  kSaved,       // the picture was written to a file
};

// What the user works on: the picture and its file name, the tile library, the undo history and
// the zoom. Windows call its commands; views observe it. Every command that fails or is stopped
// leaves the picture and the history as they were before it.
class Document {
 public:
  using Observer = std::function<void(DocumentChange)>;

  explicit Document(std::size_t history_budget = UndoHistory::kDefaultBudget);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void AddObserver(Observer observer) { observers_.push_back(std::move(observer)); }

  const WorkingImage& Working() const { return working_; }
  // Direct access for tests that set up layers; observers are not told of what is done here.
  WorkingImage& Working() { return working_; }
  const LayeredImage& Picture() const { return working_.Picture(); }
  bool Empty() const { return working_.Empty(); }
  int PictureWidth() const { return working_.PictureWidth(); }
  int PictureHeight() const { return working_.PictureHeight(); }
  const std::filesystem::path& FileName() const { return file_name_; }

  double ZoomPercent() const { return working_.ZoomPercent(); }
  void SetZoomPercent(double zoom) { working_.SetZoomPercent(zoom); }
  int JpegQuality() const { return working_.JpegQuality(); }
  void SetJpegQuality(int quality) { working_.SetJpegQuality(quality); }

  TileLibrary& Library() { return library_; }
  const UndoHistory& History() const { return history_; }
  void SetHistoryBudget(std::size_t bytes);
  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }

  // What the picture owes the authors of its tiles (a mosaic of images from an open library),
  // written beside it when it is saved. Opening a file or making a mosaic clears them, a filter
  // keeps them, and undo and redo bring back those of the picture they bring back.
  const std::vector<TileCredit>& PictureCredits() const { return credits_; }
  // Sets the credits of the current picture, as the mosaic that made it found them.
  void SetPictureCredits(std::vector<TileCredit> credits) { credits_ = std::move(credits); }

  // True while a long job (a filter, a mosaic) runs.
  bool Busy() const { return busy_; }

  // Whether the picture differs from the one last opened or saved: a filter, a mosaic or a
  // picture set directly changes it; undo and redo back to the picture last written make it
  // unchanged again. An empty document is never modified.
  bool Modified() const { return !Empty() && revision_ != saved_revision_; }

  // Which picture the next mosaic is made of. By default the picture shown. When the document
  // remakes mosaics (SetRemakesMosaics(true)) and the picture shown is a mosaic it made, the next
  // mosaic is made of the picture that mosaic was made of, and replaces it in the history; a
  // filter applied to the mosaic makes it a picture of its own again.
  void SetRemakesMosaics(bool on) { remakes_mosaics_ = on; }
  bool RemakesMosaics() const { return remakes_mosaics_; }
  // The picture the next mosaic (or poster) is made of: the picture shown, or the one behind the
  // mosaic shown.
  const Image& MosaicSource() const;
  // Whether the picture shown is a mosaic this document made, whose source it still holds.
  bool ShowsRemakableMosaic() const { return mosaic_source_ != nullptr; }

  // Reads a picture file: extra layers go first, then the file replaces the picture, its name
  // becomes the document's and the history starts afresh. A progressive photo is shown rough
  // while the rest is read: the document holds the rough picture meanwhile, and `preview` is
  // called once it does, with the same picture reduced when the reader made one (else empty), for
  // a view to draw from. Throws Error (kUnknownFormat when no reader knows the file) leaving the
  // picture as it was.
  using RoughShown = std::function<void(const Image& reduced)>;
  void Open(const std::filesystem::path& path, ProgressHost& host, const RoughShown& preview = {});
  // Flattens the picture and writes it in the format the extension names. An empty path does
  // nothing and returns false; an extension no writer knows throws kUnknownFormat before
  // anything is written. The host's token stops the writing (Cancelled): no file is left
  // half-written and an existing one stays as it was.
  bool Save(const std::filesystem::path& path, ProgressHost& host);

  // Long jobs: the host shows their progress and may stop them through its token.
  FilterOutcome ApplyFilter(FilterKind kind, ProgressHost& host);
  // Fills the tile library as part of a mosaic's job (a folder's listing), so that it shows its
  // progress and stops like the rest of the job.
  using LibraryFill = std::function<void(TileLibrary& library, ProgressHost& host)>;
  // The mosaic of the settings' kind: of the picture itself, or of the tile library, whose
  // analysis may use a cache and stops with the host's token. `fill`, when given, fills the
  // library first, inside the job. The mosaic replaces the picture, recording the resolution it
  // was made for; a picture kept for a save right after (WorkingImage::SetEncodesAheadForSave)
  // is encoded on the way. A picture too large for the history's budget (the command line keeps
  // none) is lent to the mosaic, which makes its copies in the picture's memory: a failed or
  // stopped mosaic then leaves the document without a picture.
  void MakeMosaic(const MosaicSettings& settings, ProgressHost& host,
                  const AnalysisOptions& analysis = {}, const LibraryFill& fill = {});

  // A poster: the mosaic of the settings' kind rendered band by band straight into the file
  // `path` names (.tif, .dzi, .jpg or .png), without the lossy copies of the picture a mosaic in
  // memory goes through. The picture, its history and its credits do not change. When the
  // library's items have credits (`item_credits[i]` is item i's), those of the tiles laid are
  // written beside the poster (and listed on a Deep Zoom page). A failure or a stop leaves no
  // file behind and any older one as it was.
  struct PosterRequest {
    AnalysisOptions analysis;
    LibraryFill fill;
    std::vector<TileCredit> item_credits;
    // The file's quality, compression and viewer; its credits and resolution are the document's.
    PosterOptions options;
  };
  struct PosterMade {
    std::filesystem::path path;
    int width = 0;
    int height = 0;
    Image reduced;  // the poster made smaller, for showing it
    std::optional<std::filesystem::path> credits_file;
  };
  PosterMade MakePoster(const MosaicSettings& settings, const std::filesystem::path& path,
                        ProgressHost& host, const PosterRequest& request);

  bool Undo();
  bool Redo();
  // Merges any extra layers into the base.
  void FlattenLayers();

  // For tests and tools that set a picture directly: replaces the picture as one undoable change.
  void ReplacePicture(Image picture);

 private:
  void Notify(DocumentChange change);
  // What the history keeps with each picture: its credits, its resolution, the photo's metadata,
  // which version of the picture it is (to tell whether it was saved), and for a mosaic the picture
  // it was made of.
  struct PictureNotes {
    std::vector<TileCredit> credits;
    int dpi = 0;
    KeptMetadata metadata;
    std::uint64_t revision = 0;
    std::shared_ptr<const Image> mosaic_source;
  };
  PictureNotes Notes() const {
    return {credits_, working_.Dpi(), working_.Metadata(), revision_, mosaic_source_};
  }
  // The picture changed into a new version of its own.
  void NewRevision() { revision_ = ++last_revision_; }
  // Runs a long job: marks the document busy (refusing a second job) while it runs, with the
  // host's token reset and the picture's layers flattened first.
  void RunJob(ProgressHost& host, const std::function<void()>& job);
  // Undo or redo: the history swaps the picture and its notes.
  using HistoryStep = bool (UndoHistory::*)(Image&, std::any&);
  bool StepThroughHistory(HistoryStep step);

  WorkingImage working_;
  std::filesystem::path file_name_;
  TileLibrary library_;
  UndoHistory history_;
  std::vector<TileCredit> credits_;
  std::uint64_t revision_ = 0;
  std::uint64_t saved_revision_ = 0;
  std::uint64_t last_revision_ = 0;
  bool remakes_mosaics_ = false;
  std::shared_ptr<const Image> mosaic_source_;
  bool busy_ = false;
  std::vector<Observer> observers_;
};

}  // namespace tesserine
