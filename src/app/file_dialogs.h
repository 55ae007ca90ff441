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

// The desktop's file dialogs, made anew for each use; empty when cancelled.
QString RunOpenDialog(QWidget* parent);
// The save dialog has a button for the selected format's options (the JPEG quality, also used
// by the formats that embed JPEG data); they apply to this save only when it is confirmed.
QString RunSaveDialog(QWidget* parent, int& jpeg_quality);

// The poster's save dialog; an empty path when cancelled.
PosterFileChoice RunPosterDialog(QWidget* parent);

// Whether a save-dialog type (as listed by SaveDialogFilters) has options.
bool HasJpegQualityOption(const QString& name_filter);

}  // namespace tesserine
