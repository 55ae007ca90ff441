#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tesserine {

// The open dialog's types: every readable format together, all files, then each format.
QStringList OpenDialogFilters();
// The save dialog's types: one entry per writable format.
QStringList SaveDialogFilters();

// A name typed without an extension takes the first extension of the selected type.
QString WithSelectedExtension(const QString& file_name, const QString& name_filter);

// The desktop's file dialogs, made anew for each use; empty when cancelled.
QString RunOpenDialog(QWidget* parent);
QString RunSaveDialog(QWidget* parent);

}  // namespace tesserine
