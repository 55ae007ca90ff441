#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include "app/preview_panel.h"
#include "imaging/image.h"
#include "imaging/progress_host.h"
#include "mosaic/mosaic_preview.h"
#include "mosaic/mosaic_settings.h"

namespace tesserine {

class DocumentAdapter;
class PictureView;

// Keeps the preview of the mosaic over the main window's view up to date while the settings
// window is shown over a picture: each change of the settings asks for a new preview a short while
// later (so that dragging a slider asks once it pauses), made in the background on the program's
// pool from the picture the next mosaic is made of, reduced once per picture. The newest request
// wins: one made while a preview is being made is made next, the older ones waiting are dropped.
// The preview hides when the settings window hides, when a job starts (a mosaic) and when the
// picture changes; it comes back once a new one is made.
class PreviewMaker : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDelayMs = 40;

  PreviewMaker(DocumentAdapter& document, PictureView& view, QObject* parent = nullptr);
  // Stops the preview being made and waits for it to end.
  ~PreviewMaker() override;

  // Where the preview's settings come from (none: no preview), the line told under it, and the
  // rectangle of the settings window on the screen (empty while hidden).
  void SetSources(std::function<std::optional<MosaicSettings>()> settings,
                  std::function<QString()> size_line, std::function<QRect()> covered);

  // Whether the settings window is shown.
  void SetActive(bool active);
  void SettingsChanged();
  // The picture the next mosaic is made of may be another.
  void PictureChanged();
  // The settings window moved.
  void CoveredChanged();

  PreviewPanel& Panel() const { return *panel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Job;
  // What the pool's thread and this object share: whether a preview is being made, and the token
  // that stops it.
  struct Worker {
    std::mutex mutex;
    std::condition_variable idle;
    bool running = false;
    SilentHost host;
  };

  void Schedule();
  // Asks for the preview of the settings as they are now.
  void Request();
  void Run(std::shared_ptr<Job> job);
  void Finished(std::uint64_t generation, const QImage& picture);
  // Hides the preview; whatever is being made or waits is not shown.
  void Hide();
  // A note instead of the preview.
  void ShowNote(const QString& note);
  void FitPanel();

  DocumentAdapter& document_;
  PictureView& view_;
  QPointer<PreviewPanel> panel_;
  std::function<std::optional<MosaicSettings>()> settings_;
  std::function<QString()> size_line_;
  std::function<QRect()> covered_;
  bool active_ = false;
  QTimer delay_;

  // The picture the previews are made of, reduced, and the size of the picture it stands for.
  std::shared_ptr<const Image> source_;
  int source_width_ = 0;
  int source_height_ = 0;
  // The document's tile library as previews take it; remade after every job.
  std::shared_ptr<const PreviewLibrary> library_;

  std::uint64_t generation_ = 0;
  // Previews asked for before this one are not shown.
  std::uint64_t shown_from_ = 1;
  std::uint64_t shown_ = 0;
  bool running_ = false;
  std::shared_ptr<Job> waiting_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace tesserine
