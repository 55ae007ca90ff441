/*
 * Keeps the stored path, the process's current directory and the rows in step. Each row carries
 * its full path in the user role, and opening a row only emits that path: the list itself moves
 * when SetDirectory is called, which enters the folder, rebuilds the rows and then runs the change
 * handler.
 */
#include "app/directory_list.h"

#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QStyle>

#include "tiles/folder_listing.h"

namespace tesserine {

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(kRowHeight - 2, kRowHeight - 2));
  // Deep paths keep their end in view.
  setTextElideMode(Qt::ElideLeft);
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    emit OpenRequested(item->data(Qt::UserRole).toString());
  });
  directory_ = QDir::currentPath();
  Fill();
}

void DirectoryList::SetDirectory(const QString& path) {
  // Relative paths start from the folder shown: with /a/b shown, "../c" becomes /a/c.
  const QString target = QDir::cleanPath(QDir(directory_).absoluteFilePath(path));
  if (target == directory_) return;
  // The process moves first, so a failure throws while directory_ and the rows are still the old
  // ones.
  if (::chdir(QFile::encodeName(target).constData()) != 0) {
    throw FolderError("cannot open the folder", QFile::encodeName(target).toStdString(), errno);
  }
  directory_ = target;
  Fill();
  if (on_change_) on_change_();
}

void DirectoryList::Fill() {
  clear();
  const QDir here(directory_);
  AddRow(directory_, directory_, style()->standardIcon(QStyle::SP_DirOpenIcon));
  if (!here.isRoot()) {
    AddRow(QStringLiteral(".."), QDir::cleanPath(directory_ + QStringLiteral("/..")),
           style()->standardIcon(QStyle::SP_FileDialogToParent));
  }
  const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
  for (const QString& name :
       here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    AddRow(name, here.filePath(name), folder);
  }
  setCurrentRow(0);
}

void DirectoryList::AddRow(const QString& text, const QString& path, const QIcon& icon) {
  // Given the list as parent, the item appends itself and belongs to the list; clear() deletes it.
  auto* item = new QListWidgetItem(icon, text, this);
  item->setData(Qt::UserRole, path);
  item->setToolTip(path);
  item->setSizeHint(
      QSize(iconSize().width() + fontMetrics().horizontalAdvance(text) + 8, kRowHeight));
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    emit OpenRequested(currentItem()->data(Qt::UserRole).toString());
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace tesserine
