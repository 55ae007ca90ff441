#include "app/web_search_window.h"

#include <exception>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "app/error_text.h"
#include "app/spin_edit.h"
#include "app/thumbnail_list.h"
#include "imaging/error.h"
#include "mosaic/tile_library.h"
#include "tiles/api_search.h"
#include "tiles/search_protocol.h"
#include "tiles/web_client.h"
#include "tiles/web_search.h"

namespace tesserine {
namespace {

// The order in which the box lists the providers; the first one is selected at the start, as a
// combo box selects the first item it is given.
constexpr WebProvider kProviders[] = {WebProvider::kCommons, WebProvider::kOpenverse,
                                      WebProvider::kPhotoSite};

QLabel* NewLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// The picture fitted into the list's box, its proportions kept; a smaller one keeps its size.
QImage Thumbnail(const Image& picture, QSize box) {
  // This QImage only borrows the picture's bytes, and the stride is passed because the rows need
  // not be padded to four bytes as QImage assumes by default.
  const QImage whole(picture.Data(), picture.Width(), picture.Height(),
                     static_cast<qsizetype>(picture.Stride()), QImage::Format_RGB888);
  // A deep copy, since the list keeps the thumbnail after the borrowed bytes may be gone. Scaling
  // makes new pixels anyway: 400 by 200 in a box of 100 by 100 becomes 100 by 50.
  if (picture.Width() <= box.width() && picture.Height() <= box.height()) return whole.copy();
  return whole.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The window as the search sees it: the limit box, the thumbnail list, the event loop and the
// stop request.
class WindowSearchHost : public WebSearchHost {
 public:
  WindowSearchHost(SpinEdit& limit, ThumbnailList& list, const CancelToken& cancel,
                   std::function<void(int admitted)> admitted)
      : limit_(limit), list_(list), cancel_(cancel), admitted_(std::move(admitted)) {}

  int Limit() override { return limit_.Value(); }
  void SetLimit(int limit) override { limit_.SetValue(limit); }
  void Admit(const Image& picture, const std::string& address) override {
    list_.AppendPicture(Thumbnail(picture, list_.GetLayout().box), QString::fromStdString(address));
    admitted_(list_.Count());
  }
  // Lets a click on the stop button or the closing of the window be handled while the search holds
  // this thread; StopRequested then sees the result.
  void ProcessPendingEvents() override { QCoreApplication::processEvents(); }
  bool StopRequested() override { return cancel_.IsCancelled(); }

 private:
  SpinEdit& limit_;
  ThumbnailList& list_;
  const CancelToken& cancel_;
  std::function<void(int)> admitted_;
};

// A failed search in the user's words, with what to do about it. `where` is the address asked
// when the error does not name one.
QString SearchFailureText(const std::exception& failure, const std::string& where) {
  const auto* error = dynamic_cast<const Error*>(&failure);
  if (error == nullptr) return ErrorText(failure);
  const std::vector<std::string>& args = error->args();
  const std::string address = args.empty() ? where : args[0];
  QString host = QString::fromStdString(WebAddressHost(address));
  if (host.isEmpty()) host = QString::fromStdString(address);
  switch (error->kind()) {
    case ErrorKind::kNoNetwork:
      return WebSearchWindow::tr(
                 "Pas de connexion : vérifiez l'accès à Internet.\n(%1 ne répond pas)")
          .arg(host);
    case ErrorKind::kRateLimited:
      return WebSearchWindow::tr("Le service limite les requêtes ; réessayez dans %1 s.")
          .arg(QString::fromStdString(args.size() > 1 ? args[1] : "60"));
    case ErrorKind::kSiteRefused:
      return WebSearchWindow::tr("Le service a refusé la recherche (%1) ; réessayez plus tard.")
          .arg(QString::fromStdString(args.size() > 1 ? args[1] : error->what()));
    case ErrorKind::kUnexpectedReply:
      // A status line says more than the host alone.
      if (args.size() > 1) host += QStringLiteral(" : ") + QString::fromStdString(args[1]);
      return WebSearchWindow::tr("Le site ne répond pas comme attendu (%1).").arg(host);
    default:
      return ErrorText(*error);
  }
}

}  // namespace

WebSearchWindow::WebSearchWindow(const Dialogs& dialogs, QWidget* parent)
    : ToolWindow(tr("Rechercher sur internet les mosaïques"),
                 QSize(550, 290 + kProviderRow + kStateRow), parent),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("WebSearchWindow"));
  providerLabel_ = Place(NewLabel(tr("Source"), this), "providerLabel", 8, 8, 66, 21);
  providerBox_ = Place(new QComboBox(this), "providerBox", 72, 8, 193, 21);
  for (const WebProvider provider : kProviders) {
    // The image libraries go by their own names; the photo site is worded in the user's language.
    const std::string_view title = ProviderTitle(provider);
    providerBox_->addItem(
        provider == WebProvider::kPhotoSite
            ? tr("Site de photos (adresse)")
            : QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
        static_cast<int>(provider));
  }
  siteLabel_ = Place(NewLabel(tr("Adresse"), this), "siteLabel", 296, 8, 50, 21);
  siteBox_ = Place(new QLineEdit(QString::fromStdString(PhotoSiteAddress()), this), "siteBox", 346,
                   8, 196, 21);

  // The photo search's own controls, in their places under the provider's row.
  const int top = kProviderRow;
  queryLabel_ = Place(NewLabel(tr("Rechercher"), this), "Label1", 8, top + 8, 66, 21);
  queryBox_ = Place(new QLineEdit(this), "Edit1", 72, top + 8, 193, 21);
  limitLabel_ = Place(NewLabel(tr("Dans la limite de"), this), "Label2", 296, top + 8, 81, 21);
  limitBox_ = Place(new SpinEdit(kMinSearchLimit, kMaxSearchLimit, kDefaultSearchLimit, this),
                    "SpinEdit1", 376, top + 8, 53, 22);
  imagesLabel_ = Place(NewLabel(tr("images"), this), "Label3", 432, top + 8, 40, 21);
  searchButton_ = Place(new QPushButton(tr("OK"), this), "Button1", 477, top + 8, 65, 21);
  thumbnails_ = Place(
      new ThumbnailList({QSize(kThumbnailWidth, kThumbnailHeight), kThumbnailColumns, false}, this),
      "ImageEnMView1", 8, top + 35, 534, 216);
  chooseButton_ =
      Place(new QPushButton(tr("Choisir ces images"), this), "Button2", 8, top + 257, 534, 25);
  chooseButton_->setEnabled(false);

  const int state_top = top + 257 + 25 + 6;
  searchState_ = Place(NewLabel(QString(), this), "searchState", 8, state_top, 460, 21);
  stopButton_ = Place(new QPushButton(tr("Arrêter"), this), "stopButton", 477, state_top, 65, 21);
  stopButton_->setEnabled(false);

  Prepare();
  SetFirstControl(queryBox_);

  connect(searchButton_, &QPushButton::clicked, this, &WebSearchWindow::onSearchClicked);
  // Enter in the query starts the search as "OK" does, and only when "OK" could be pressed.
  connect(queryBox_, &QLineEdit::returnPressed, searchButton_, &QPushButton::click);
  connect(chooseButton_, &QPushButton::clicked, this, &WebSearchWindow::onChooseClicked);
  connect(stopButton_, &QPushButton::clicked, this, &WebSearchWindow::onStopClicked);
  connect(providerBox_, &QComboBox::currentIndexChanged, this, &WebSearchWindow::onProviderChanged);
  onProviderChanged();
}

WebSearchWindow::~WebSearchWindow() = default;

WebProvider WebSearchWindow::Provider() const {
  return static_cast<WebProvider>(providerBox_->currentData().toInt());
}

void WebSearchWindow::SetProvider(WebProvider provider) {
  providerBox_->setCurrentIndex(providerBox_->findData(static_cast<int>(provider)));
}

void WebSearchWindow::SetSiteAddress(std::string site) {
  siteBox_->setText(QString::fromStdString(site));
}

std::string WebSearchWindow::SiteAddress() const {
  return siteBox_->text().trimmed().toStdString();
}

void WebSearchWindow::SetHttpLimits(const HttpLimits& limits) {
  limits_ = limits;
  // The client was built with the old limits; the next photo site search builds one with the new.
  // Call this between searches, as a running one works with a reference to this client.
  photoSiteClient_.reset();
}

void WebSearchWindow::Prepare() {
  searchButton_->setEnabled(true);
}

void WebSearchWindow::showEvent(QShowEvent* event) {
  ToolWindow::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored; they must not wipe the results.
  if (!event->spontaneous()) onShown();
}

void WebSearchWindow::closeEvent(QCloseEvent* event) {
  onClosed();
  ToolWindow::closeEvent(event);
}

void WebSearchWindow::onShown() {
  thumbnails_->Clear();
  queryBox_->clear();
  limitBox_->SetValue(kDefaultSearchLimit);
  // A search stopped by closing the window may still wait for its last answer; "OK" comes back
  // when it has ended.
  searchButton_->setEnabled(!searching_);
  chooseButton_->setEnabled(false);
  if (!searching_) ShowSearchState(QString());
}

void WebSearchWindow::onClosed() {
  // This only asks the search to end. The buttons and searching_ are put right in onSearchClicked,
  // once the search has returned.
  if (searching_) cancel_.Cancel();
  if (show_settings_) show_settings_();
}

void WebSearchWindow::onProviderChanged() {
  const bool photo_site = Provider() == WebProvider::kPhotoSite;
  siteLabel_->setEnabled(photo_site);
  siteBox_->setEnabled(photo_site);
}

void WebSearchWindow::onStopClicked() {
  StopSearch();
}

void WebSearchWindow::StopSearch() {
  if (searching_) cancel_.Cancel();
}

void WebSearchWindow::ShowSearchState(const QString& text) {
  searchState_->setText(text);
}

void WebSearchWindow::RunSearch(WebProvider provider, int& admitted) {
  // Thrown within the try of onSearchClicked, so it reaches the user as a failed search.
  if (mosaic_.library == nullptr) throw Error("no tile library to fill");
  WindowSearchHost host(*limitBox_, *thumbnails_, cancel_, [this, &admitted](int count) {
    admitted = count;
    ShowSearchState(tr("Recherche en cours… %1 images retenues").arg(count));
  });
  if (provider == WebProvider::kPhotoSite) {
    if (!photoSiteClient_) photoSiteClient_ = std::make_unique<HttpClient>(limits_);
    // This search is given no place for credits, so those of an earlier search must go, or they
    // could be matched to the new tiles.
    credits_.clear();
    RunWebSearch(SiteAddress(), queryBox_->text().toStdString(), *photoSiteClient_,
                 *mosaic_.library, host);
    return;
  }
  ApiSearchSettings settings = DefaultApiSearchSettings(provider);
  // An address set for this provider replaces the default one; without an entry the default
  // stands.
  if (const auto api = apis_.find(provider); api != apis_.end()) settings.api = api->second;
  settings.limits = limits_;
  RunApiSearch(settings, queryBox_->text().toStdString(), *mosaic_.library, credits_, host,
               cancel_);
}

void WebSearchWindow::onSearchClicked() {
  const WebProvider provider = Provider();
  // Locked before the search starts, because events handled during it could otherwise start a
  // second search inside the first.
  searchButton_->setEnabled(false);
  chooseButton_->setEnabled(false);
  providerBox_->setEnabled(false);
  stopButton_->setEnabled(true);
  thumbnails_->Clear();
  searching_ = true;
  // A stop left over from the last search would end this one at once.
  cancel_.Reset();
  emit SearchingChanged(true);
  ShowSearchState(tr("Recherche en cours… %1 images retenues").arg(0));
  int admitted = 0;
  QString failure;
  // Catching here lets the lines below run after a failure too, so the window does not stay locked
  // in its searching state.
  try {
    RunSearch(provider, admitted);
  } catch (const std::exception& e) {
    const std::string where = provider == WebProvider::kPhotoSite
                                  ? SiteAddress()
                                  : DefaultApiSearchSettings(provider).api;
    failure = SearchFailureText(e, where);
  }
  searching_ = false;
  emit SearchingChanged(false);
  const bool stopped = cancel_.IsCancelled();
  stopButton_->setEnabled(false);
  providerBox_->setEnabled(true);
  // A failed or stopped search may be started again at once.
  searchButton_->setEnabled(true);
  // Leaving here keeps the choose button disabled, and the next showing empties the list. If the
  // window was closed and shown again during the search, it is visible and the outcome is reported
  // as usual.
  if (!isVisible()) {
    // The window was closed meanwhile: what the search found or met is no longer shown.
    ShowSearchState(QString());
    return;
  }
  // A null string means that nothing was caught.
  if (!failure.isNull()) {
    if (provider != WebProvider::kPhotoSite) thumbnails_->Clear();  // the library is unchanged
    ShowSearchState(tr("La recherche a échoué."));
    dialogs_.ShowError(this, failure);
    return;
  }
  ShowSearchState(stopped ? tr("Recherche arrêtée : %1 images retenues").arg(admitted)
                          : tr("Recherche terminée : %1 images retenues").arg(admitted));
  // A search that ran to its end may be chosen even when it found nothing; a stopped one needs
  // images. After it, a new search needs the window shown again, as it always has.
  chooseButton_->setEnabled(!stopped || admitted > 0);
  // Stopped with 12 images, both buttons work; stopped with none, only "OK"; finished, with or
  // without images, only the choose button.
  if (!stopped) searchButton_->setEnabled(false);
}

void WebSearchWindow::onChooseClicked() {
  RunCommand(dialogs_, this, [this] {
    if (!mosaic_.run) throw Error("no mosaic to make");
    // The mosaic, or the poster, owes its credits to the authors of the tiles it lays.
    mosaic_.run({}, credits_, [this] {
      hide();
      if (mosaic_.disable_undo) mosaic_.disable_undo();
    });
  });
}

}  // namespace tesserine
