/*
 * Builds the strip's labels and buttons once, then refills them for each poster. Tell sets the
 * text and derives the path of the zoomable page, which stays in page_ until the next Tell. The
 * page button's click reads page_ at that moment, and an empty path means there is no page to
 * open. The other button only emits a signal, leaving the change of view to whoever is connected.
 */
#include "app/poster_strip.h"

#include <algorithm>
#include <cctype>

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "app/figures.h"

namespace tesserine {
namespace {

bool IsDeepZoom(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // tolower is undefined for negative values, so bytes pass as unsigned char; ".DZI" matches too.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".dzi";
}

QString Decoded(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

}  // namespace

// The reference is kept for later clicks, so `dialogs` must outlive the strip.
PosterStrip::PosterStrip(const Dialogs& dialogs, QWidget* parent)
    : QFrame(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("posterStrip"));
  setFrameShape(QFrame::StyledPanel);
  textLabel_ = new QLabel(this);
  textLabel_->setObjectName(QStringLiteral("posterStripText"));
  QFont bold = textLabel_->font();
  bold.setBold(true);
  textLabel_->setFont(bold);
  noteLabel_ = new QLabel(
      tr("Enregistrer, filtrer et créer une mosaïque agissent sur l'image de travail."), this);
  noteLabel_->setObjectName(QStringLiteral("posterStripNote"));
  pageButton_ = new QPushButton(tr("Ouvrir la page zoomable"), this);
  pageButton_->setObjectName(QStringLiteral("OpenPosterPageButton"));
  pageButton_->setToolTip(tr("Ouvre la page du poster dans votre navigateur web"));
  pictureButton_ = new QPushButton(tr("Revenir à l'image"), this);
  pictureButton_->setObjectName(QStringLiteral("ShowPictureButton"));
  pictureButton_->setToolTip(tr("Montre de nouveau l'image de travail"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(textLabel_);
  layout->addSpacing(12);
  // The stretch of 1 gives the note the spare width, keeping the buttons at the right.
  layout->addWidget(noteLabel_, 1);
  layout->addWidget(pageButton_);
  layout->addWidget(pictureButton_);
  connect(pageButton_, &QPushButton::clicked, this, [this] {
    // As the help page: the desktop's browser opens it from the file.
    if (!page_.empty()) dialogs_.OpenUrl(QUrl::fromLocalFile(Decoded(page_)));
  });
  connect(pictureButton_, &QPushButton::clicked, this, &PosterStrip::PictureWanted);
}

void PosterStrip::Tell(const std::filesystem::path& path, int width, int height) {
  // One arg call fills all three places together, so a "%2" in a file name stays as it is.
  textLabel_->setText(tr("Poster : %1 — %2 × %3 px")
                          .arg(Decoded(path.filename()), Figures(width), Figures(height)));
  // replace_extension changes its object, hence the copy: "out/sky.dzi" gives "out/sky.html".
  page_ = IsDeepZoom(path) ? std::filesystem::path(path).replace_extension(".html")
                           : std::filesystem::path();
  pageButton_->setVisible(!page_.empty());
}

}  // namespace tesserine
