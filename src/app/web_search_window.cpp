#include "app/web_search_window.h"

#include <exception>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "app/spin_edit.h"
#include "app/thumbnail_list.h"
#include "imaging/error.h"
#include "mosaic/tile_library.h"
#include "tiles/search_protocol.h"
#include "tiles/web_search.h"

namespace tesserine {
namespace {

QLabel* NewLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// The picture fitted into the list's box, its proportions kept; a smaller one keeps its size.
QImage Thumbnail(const Image& picture, QSize box) {
  const QImage whole(picture.Data(), picture.Width(), picture.Height(),
                     static_cast<qsizetype>(picture.Stride()), QImage::Format_RGB888);
  if (picture.Width() <= box.width() && picture.Height() <= box.height()) return whole.copy();
  return whole.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The window as the search sees it: the limit box, the thumbnail list and the event loop.
class WindowSearchHost : public WebSearchHost {
 public:
  WindowSearchHost(SpinEdit& limit, ThumbnailList& list, const bool& stop)
      : limit_(limit), list_(list), stop_(stop) {}

  int Limit() override { return limit_.Value(); }
  void SetLimit(int limit) override { limit_.SetValue(limit); }
  void Admit(const Image& picture, const std::string& address) override {
    list_.AppendPicture(Thumbnail(picture, list_.GetLayout().box), QString::fromStdString(address));
  }
  void ProcessPendingEvents() override { QCoreApplication::processEvents(); }
  bool StopRequested() override { return stop_; }

 private:
  SpinEdit& limit_;
  ThumbnailList& list_;
  const bool& stop_;
};

}  // namespace

WebSearchWindow::WebSearchWindow(const Dialogs& dialogs, QWidget* parent)
    : ToolWindow(QStringLiteral("Rechercher sur internet les mosaïques"), QSize(550, 290), parent),
      dialogs_(dialogs),
      site_(PhotoSiteAddress()) {
  setObjectName(QStringLiteral("WebSearchWindow"));
  Label1 = Place(NewLabel("Rechercher", this), "Label1", 8, 8, 66, 21);
  Edit1 = Place(new QLineEdit(this), "Edit1", 72, 8, 193, 21);
  Label2 = Place(NewLabel("Dans la limite de", this), "Label2", 296, 8, 81, 21);
  SpinEdit1 = Place(new SpinEdit(kMinSearchLimit, kMaxSearchLimit, kDefaultSearchLimit, this),
                    "SpinEdit1", 376, 8, 53, 22);
  Label3 = Place(NewLabel("images", this), "Label3", 432, 8, 36, 21);
  Button1 = Place(new QPushButton(QStringLiteral("OK"), this), "Button1", 477, 8, 65, 21);
  ImageEnMView1 = Place(
      new ThumbnailList({QSize(kThumbnailWidth, kThumbnailHeight), kThumbnailColumns, false}, this),
      "ImageEnMView1", 8, 35, 534, 216);
  Button2 = Place(new QPushButton(QStringLiteral("Choisir ces images"), this), "Button2", 8, 257,
                  534, 25);
  Button2->setEnabled(false);

  FormCreate();

  connect(Button1, &QPushButton::clicked, this, &WebSearchWindow::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &WebSearchWindow::Button2Click);
}

WebSearchWindow::~WebSearchWindow() = default;

void WebSearchWindow::SetHttpLimits(const HttpLimits& limits) {
  limits_ = limits;
  IdHTTP1.reset();
}

void WebSearchWindow::FormCreate() {
  Button1->setEnabled(true);
}

void WebSearchWindow::showEvent(QShowEvent* event) {
  ToolWindow::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void WebSearchWindow::closeEvent(QCloseEvent* event) {
  FormClose();
  ToolWindow::closeEvent(event);
}

void WebSearchWindow::FormShow() {
  ImageEnMView1->Clear();
  Edit1->clear();
  SpinEdit1->SetValue(kDefaultSearchLimit);
  // A search stopped by closing the window may still wait for its last answer; "OK" comes back
  // when it has ended.
  Button1->setEnabled(!searching_);
  Button2->setEnabled(false);
}

void WebSearchWindow::FormClose() {
  if (searching_) stop_requested_ = true;
  if (show_settings_) show_settings_();
}

void WebSearchWindow::Button1Click() {
  Button1->setEnabled(false);
  ImageEnMView1->Clear();
  searching_ = true;
  stop_requested_ = false;
  WebSearchEnd end = WebSearchEnd::kStopped;
  QString error;
  try {
    if (mosaic_.library == nullptr) throw Error("no tile library to fill");
    if (!IdHTTP1) IdHTTP1 = std::make_unique<HttpClient>(limits_);
    WindowSearchHost host(*SpinEdit1, *ImageEnMView1, stop_requested_);
    end = RunWebSearch(site_, Edit1->text().toStdString(), *IdHTTP1, *mosaic_.library, host);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  searching_ = false;
  if (stop_requested_) {
    // The window was closed meanwhile: what the search found or met is no longer shown.
    if (isVisible()) Button1->setEnabled(true);
    return;
  }
  if (!error.isNull()) {
    dialogs_.ShowError(this, ErrorBoxText(error));
    return;
  }
  if (end == WebSearchEnd::kDone) Button2->setEnabled(true);
}

void WebSearchWindow::Button2Click() {
  hide();
  if (mosaic_.disable_undo) mosaic_.disable_undo();
  RunCommand(dialogs_, this, [this] {
    if (!mosaic_.run) throw Error("no mosaic to make");
    mosaic_.run();
  });
}

}  // namespace tesserine
