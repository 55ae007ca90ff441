#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/dialogs.h"
#include "app/tile_source.h"
#include "app/tool_window.h"
#include "tiles/http_client.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tesserine {

class SpinEdit;
class ThumbnailList;

// The tool window that fills the tile library from an image search on the photo site: the user
// types a query and a limit, "OK" gathers the images of at least 180 pixels on a side that the
// result pages show, and "Choisir ces images" makes the mosaic of them.
//
// "OK" is enabled when the window is shown and disabled by the search it starts; "Choisir ces
// images" only once a search has ended without an error. Closing the window shows the mosaic
// settings again and stops a running search once its request under way is answered.
class WebSearchWindow : public ToolWindow {
  Q_OBJECT

 public:
  explicit WebSearchWindow(const Dialogs& dialogs, QWidget* parent = nullptr);
  ~WebSearchWindow() override;

  using Mosaic = TileSourceMosaic;
  void SetMosaic(Mosaic mosaic) { mosaic_ = std::move(mosaic); }
  // What closing the window shows again.
  void SetShowSettings(std::function<void()> show) { show_settings_ = std::move(show); }

  // The photo site's base address; PhotoSiteAddress() until set.
  void SetSiteAddress(std::string site) { site_ = std::move(site); }
  const std::string& SiteAddress() const { return site_; }
  // Bounds on the requests of the searches to come.
  void SetHttpLimits(const HttpLimits& limits);

  // Thumbnails of the list: 100 x 84, five to a row.
  static constexpr int kThumbnailWidth = 100;
  static constexpr int kThumbnailHeight = 84;
  static constexpr int kThumbnailColumns = 5;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose();
  void Button1Click();
  void Button2Click();

  const Dialogs& dialogs_;
  Mosaic mosaic_;
  std::function<void()> show_settings_;
  std::string site_;
  HttpLimits limits_;
  bool searching_ = false;
  bool stop_requested_ = false;

  QLabel* Label1;
  QLineEdit* Edit1;
  QLabel* Label2;
  SpinEdit* SpinEdit1;
  QLabel* Label3;
  QPushButton* Button1;
  ThumbnailList* ImageEnMView1;
  QPushButton* Button2;
  // Made at the first search and kept, with its cookies, for the life of the window.
  std::unique_ptr<HttpClient> IdHTTP1;
};

}  // namespace tesserine
