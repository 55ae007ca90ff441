#pragma once

#include <exception>
#include <functional>

#include "app/dialogs.h"
#include "app/tile_source.h"
#include "app/tool_window.h"
#include "tiles/folder_listing.h"

class QCheckBox;
class QPushButton;

namespace tesserine {

class DirectoryList;
class DriveBox;
class ThumbnailList;

// The tool window that fills the tile library from the image files of a folder: the user moves
// through volumes and folders, sees the pictures of the folder shown, and chooses them.
class FolderSourceWindow : public ToolWindow {
  Q_OBJECT

 public:
  explicit FolderSourceWindow(const Dialogs& dialogs, QWidget* parent = nullptr);

  using Mosaic = TileSourceMosaic;
  void SetMosaic(Mosaic mosaic) { mosaic_ = std::move(mosaic); }

  // The directory shown when the window was made; a folder that cannot be listed sends the list
  // back there.
  const QString& StartDirectory() const { return start_directory_; }

 private:
  void ShowStartFolder();
  void onFolderChanged();
  void onDriveChosen();
  void onChooseClicked();
  void Open(const QString& path);
  // The read error's box, with why the folder's pictures could not be read below its text.
  void ShowReadError(const QString& reason);
  // Why, in the user's words, reading `folder` failed with `failure`.
  QString ReadFailureReason(const std::exception& failure, const QString& folder) const;
  // Lists `folder` as the window is set: with its subfolders when the box is ticked.
  std::vector<ListedFile> ListFolder(const QString& folder) const;

  const Dialogs& dialogs_;
  Mosaic mosaic_;
  QString start_directory_;

  DriveBox* driveBox_;
  DirectoryList* folderList_;
  ThumbnailList* thumbnails_;
  QPushButton* chooseButton_;
  QCheckBox* subfoldersBox_;
};

inline constexpr char kReadErrorMessage[] =
    QT_TRANSLATE_NOOP("tesserine::FolderSourceWindow", "Erreur lors de la lecture des images");
inline constexpr char kSubfoldersCaption[] =
    QT_TRANSLATE_NOOP("tesserine::FolderSourceWindow", "Inclure les sous-dossiers");

}  // namespace tesserine
