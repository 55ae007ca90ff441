#pragma once

#include <functional>

#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace tesserine {

// The program's own window for a local page, for a desktop where no web browser opens: the help
// page with its pictures. Its links to the page's own parts and to other local pages are followed
// in the window; any other address is handed to `open_outside` (the desktop's browser). The
// window's title is the page's.
class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HelpWindow(std::function<void(const QUrl& address)> open_outside,
                      QWidget* parent = nullptr);

  // Shows `page` (a local file, with or without a part to go to), brought to the front.
  void ShowPage(const QUrl& page);
  const QTextBrowser& Browser() const { return *browser_; }

 private:
  void onLinkClicked(const QUrl& address);
  void onPageChanged();

  std::function<void(const QUrl&)> open_outside_;
  QTextBrowser* browser_;
};

}  // namespace tesserine
