#include "app/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include "imaging/codecs/image_file.h"

namespace tesserine {
namespace {

QString Patterns(const std::vector<std::string>& extensions) {
  QStringList patterns;
  for (const std::string& extension : extensions) {
    patterns << QStringLiteral("*.") + QString::fromStdString(extension);
  }
  return patterns.join(QLatin1Char(' '));
}

QString Entry(const FileFormat& format) {
  return QString::fromStdString(format.name) + QStringLiteral(" (") + Patterns(format.extensions) +
         QLatin1Char(')');
}

}  // namespace

QStringList OpenDialogFilters() {
  std::vector<std::string> main_extensions;
  for (const FileFormat& format : ReadableFormats()) {
    main_extensions.push_back(format.extensions.front());
  }
  QStringList filters;
  filters << QStringLiteral("Tous les formats pris en charge (") + Patterns(main_extensions) +
                 QLatin1Char(')');
  filters << QStringLiteral("Tous les fichiers (*)");
  for (const FileFormat& format : ReadableFormats()) filters << Entry(format);
  return filters;
}

QStringList SaveDialogFilters() {
  QStringList filters;
  for (const FileFormat& format : WritableFormats()) filters << Entry(format);
  return filters;
}

QString WithSelectedExtension(const QString& file_name, const QString& name_filter) {
  if (file_name.isEmpty() || !QFileInfo(file_name).suffix().isEmpty()) return file_name;
  static const QRegularExpression kFirstPattern(QStringLiteral(R"(\*\.([^\s)]+))"));
  const QRegularExpressionMatch match = kFirstPattern.match(name_filter);
  if (!match.hasMatch()) return file_name;
  return file_name + QLatin1Char('.') + match.captured(1);
}

QString RunOpenDialog(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(OpenDialogFilters());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString RunSaveDialog(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters(SaveDialogFilters());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return WithSelectedExtension(dialog.selectedFiles().front(), dialog.selectedNameFilter());
}

}  // namespace tesserine
