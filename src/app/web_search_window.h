#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/tile_source.h"
#include "app/tool_window.h"
#include "imaging/cancel.h"
#include "tiles/credits.h"
#include "tiles/http_client.h"
#include "tiles/web_provider.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tesserine {

class SpinEdit;
class ThumbnailList;

// The tool window that fills the tile library from an image search: the user picks where to
// search (Wikimedia Commons, Openverse, or a photo site's result pages at an address), types a
// query and a limit, "OK" gathers the images of at least 180 pixels on a side that the search
// finds, and "Choisir ces images" makes the mosaic of them, whose credits the main window then
// keeps for the save.
//
// Enter in the query box does what "OK" does when "OK" is enabled, and nothing otherwise.
// "OK" is enabled when the window is shown and disabled while a search runs; a search that fails
// or is stopped enables it again. "Choisir ces images" is enabled once a search has ended without
// an error (a stopped one that admitted images included). While a search runs, a line under the
// list says so with the count of images admitted, and "Arrêter" stops it. Closing the window
// shows the mosaic settings again and stops a running search.
class WebSearchWindow : public ToolWindow {
  Q_OBJECT

 public:
  explicit WebSearchWindow(const Dialogs& dialogs, QWidget* parent = nullptr);
  ~WebSearchWindow() override;

  using Mosaic = TileSourceMosaic;
  void SetMosaic(Mosaic mosaic) { mosaic_ = std::move(mosaic); }
  // What closing the window shows again.
  void SetShowSettings(std::function<void()> show) { show_settings_ = std::move(show); }

  WebProvider Provider() const;
  void SetProvider(WebProvider provider);
  // The photo site's base address, shown in the address box; PhotoSiteAddress() until set.
  void SetSiteAddress(std::string site);
  std::string SiteAddress() const;
  // An image library's API address; ProviderApiAddress() until set.
  void SetApiAddress(WebProvider provider, std::string api) { apis_[provider] = std::move(api); }
  // Bounds on the requests of the searches to come.
  void SetHttpLimits(const HttpLimits& limits);
  // Stops a running search, as its own "Arrêter" does (the main window's stop and Escape too).
  void StopSearch();
  bool Searching() const { return searching_; }

  // The credits of the images the last search admitted, in their order.
  const std::vector<TileCredit>& Credits() const { return credits_; }

  // Thumbnails of the list: 100 x 84, five to a row.
  static constexpr int kThumbnailWidth = 100;
  static constexpr int kThumbnailHeight = 84;
  static constexpr int kThumbnailColumns = 5;
  // The provider's row above the query's; the window grows by it and by the state's row.
  static constexpr int kProviderRow = 29;
  static constexpr int kStateRow = 29;

 signals:
  // A search started (true) or ended (false).
  void SearchingChanged(bool searching);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Prepare();
  void onShown();
  void onClosed();
  void onSearchClicked();
  void onChooseClicked();
  void onStopClicked();
  void onProviderChanged();
  // Runs the search of the chosen provider; the photo site's through the window's client.
  void RunSearch(WebProvider provider, int& admitted);
  void ShowSearchState(const QString& text);

  const Dialogs& dialogs_;
  Mosaic mosaic_;
  std::function<void()> show_settings_;
  std::map<WebProvider, std::string> apis_;
  HttpLimits limits_;
  CancelToken cancel_;
  bool searching_ = false;
  std::vector<TileCredit> credits_;

  QLabel* providerLabel_;
  QComboBox* providerBox_;
  QLabel* siteLabel_;
  QLineEdit* siteBox_;
  QLabel* queryLabel_;
  QLineEdit* queryBox_;
  QLabel* limitLabel_;
  SpinEdit* limitBox_;
  QLabel* imagesLabel_;
  QPushButton* searchButton_;
  ThumbnailList* thumbnails_;
  QPushButton* chooseButton_;
  QLabel* searchState_;
  QPushButton* stopButton_;
  // Made at the first photo-site search and kept, with its cookies, for the life of the window.
  std::unique_ptr<HttpClient> photoSiteClient_;
};

}  // namespace tesserine
