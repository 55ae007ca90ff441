#pragma once

#include <QString>
#include <QStringList>

#include "app/dialogs.h"

class QWidget;

namespace tesserine {

// The open dialog's types: every readable format together, all files, then each format.
QStringList OpenDialogFilters();
// The save dialog's types: one entry per writable format.
QStringList SaveDialogFilters();

// The poster dialog's types: a pyramidal TIFF with JPEG tiles, a pyramidal TIFF without loss
// (Deflate), a Deep Zoom export, JPEG and PNG.
QStringList PosterDialogFilters();
// The poster dialog's answer: a name typed without an extension takes the selected type's, and
// the type sets the compression of a TIFF poster's tiles.
PosterFileChoice PosterChoiceFor(const QString& file_name, const QString& name_filter);

// A name typed without an extension takes the first extension of the selected type.
QString WithSelectedExtension(const QString& file_name, const QString& name_filter);

// The folder a file dialog opens in: the one last chosen in it (`folder_key`, e.g.
// "folders/open") while it exists, else the user's Pictures folder, else the home folder.
QString StartFolder(const QString& folder_key);
// Keeps the folder of the file chosen in a dialog for its next use.
void RememberFolder(const QString& folder_key, const QString& chosen_file);
inline constexpr char kOpenFolderKey[] = "folders/open";
inline constexpr char kSaveFolderKey[] = "folders/save";
inline constexpr char kPosterFolderKey[] = "folders/poster";

// The name the save dialog suggests for a picture made from the photo `photo` (the file last
// opened): beside the photo, "NAME-mosaique.jpg" for a mosaic and "NAME-modifie.EXT" for any
// other picture (EXT the photo's own when it can be written, else jpg), numbered "-2", "-3"...
// when that name is taken, so that neither the photo nor an earlier save is overwritten. When
// the photo's folder is gone, the name goes to the save dialog's start folder. Empty for no photo.
QString SuggestedSaveName(const QString& photo, bool mosaic);

// The desktop's file dialogs, made anew for each use; empty when cancelled.
QString RunOpenDialog(QWidget* parent);
// The save dialog opens on `suggested` (folder and name) when given, else in its start folder.
// It has a button for the selected format's options (the JPEG quality, also used by the formats
// that embed JPEG data); they apply to this save only when it is confirmed.
QString RunSaveDialog(QWidget* parent, const QString& suggested, int& jpeg_quality);

// The poster's save dialog; an empty path when cancelled.
PosterFileChoice RunPosterDialog(QWidget* parent);

// Whether a save-dialog type (as listed by SaveDialogFilters) has options.
bool HasJpegQualityOption(const QString& name_filter);

}  // namespace tesserine
