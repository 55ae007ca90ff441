#include "app/help_window.h"

#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/dialogs.h"

namespace tesserine {

HelpWindow::HelpWindow(std::function<void(const QUrl& address)> open_outside, QWidget* parent)
    : QWidget(parent, Qt::Window), open_outside_(std::move(open_outside)) {
  setObjectName(QStringLiteral("HelpWindow"));
  resize(820, 640);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  // Every link comes here first: the browser would otherwise try to show a web page itself.
  browser_->setOpenLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::onLinkClicked);
  connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::onPageChanged);
}

void HelpWindow::ShowPage(const QUrl& page) {
  browser_->setSource(page);
  onPageChanged();
  show();
  raise();
  activateWindow();
}

void HelpWindow::onLinkClicked(const QUrl& address) {
  // The address comes resolved against the page: its own parts and the pages beside it are files.
  if (address.isLocalFile()) {
    browser_->setSource(address);
  } else if (open_outside_) {
    open_outside_(address);
  }
}

void HelpWindow::onPageChanged() {
  const QString title = browser_->documentTitle();
  setWindowTitle(title.isEmpty() ? QString::fromUtf8(kApplicationTitle) : title);
}

}  // namespace tesserine
