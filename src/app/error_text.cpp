/*
 * Turns an exception into the sentence shown to the user. ErrorText sorts by type: the program's
 * own Error goes to ErrorWords::For, which picks a sentence by kind and fills it from the error's
 * arguments; a failed allocation has a fixed sentence; anything else keeps its what() text, closed
 * with a full stop. An empty result is a signal to the callers to show nothing.
 */
#include "app/error_text.h"

#include <new>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "imaging/error.h"

namespace tesserine {
namespace {

// Exists for its translation context: tr() looks its sentences up under "ErrorWords", the same
// context ErrorText names by hand.
class ErrorWords {
  Q_DECLARE_TR_FUNCTIONS(ErrorWords)

 public:
  static QString For(const Error& error);
};

// An argument the error does not carry reads as empty, so the sentence is still built, with a gap
// in that place.
QString Argument(const Error& error, std::size_t index) {
  if (index >= error.args().size()) return {};
  return QString::fromStdString(error.args()[index]);
}

// A file is named by its name alone; the folder is the user's own choice and makes the box wide.
QString FileArgument(const Error& error) {
  const QString path = Argument(error, 0);
  const QString name = QFileInfo(path).fileName();
  // A path that ends in a slash has no file name: "/photos/" is shown whole, "/photos/a.jpg" as
  // "a.jpg".
  return name.isEmpty() ? path : name;
}

QString ErrorWords::For(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::kGeneric:
      // Leaves the switch for the end of the function, where the error's own message is used.
      break;
    case ErrorKind::kCancelled:
      return {};
    case ErrorKind::kFileNotFound:
      return tr("Le fichier « %1 » est introuvable.").arg(FileArgument(error));
    case ErrorKind::kNotRegularFile:
      return tr("« %1 » n'est pas un fichier d'image.").arg(FileArgument(error));
    case ErrorKind::kUnreadableFile:
      return tr("Le fichier « %1 » ne peut pas être lu.").arg(FileArgument(error));
    case ErrorKind::kTruncatedFile:
      return tr("Le fichier « %1 » est incomplet : l'image s'arrête avant sa fin.")
          .arg(FileArgument(error));
    case ErrorKind::kCorruptFile:
      return tr("Le fichier « %1 » est endommagé.").arg(FileArgument(error));
    case ErrorKind::kUnknownFormat:
      return tr("Le format du fichier « %1 » n'est pas pris en charge.").arg(FileArgument(error));
    case ErrorKind::kPictureTooLarge:
      // One arg() call with all three values replaces the places in a single pass, so a file named
      // "a%2.jpg" keeps its "%2" instead of receiving the width.
      return tr("L'image « %1 » est trop grande (%2 x %3 pixels).")
          .arg(FileArgument(error), Argument(error, 1), Argument(error, 2));
    case ErrorKind::kOutOfMemory:
      return tr("Mémoire insuffisante pour traiter « %1 ».").arg(FileArgument(error));
    case ErrorKind::kCannotWrite:
      return tr("Le fichier « %1 » ne peut pas être enregistré.").arg(FileArgument(error));
    case ErrorKind::kDiskFull:
      return tr("Le disque est plein : le fichier « %1 » n'a pas été enregistré.")
          .arg(FileArgument(error));
    case ErrorKind::kNoPictureInFolder:
      // Without an argument there is no folder to name: the pictures came from a list.
      if (error.args().empty())
        return tr("Aucune image à assembler : la liste des images est vide.");
      return tr("Le dossier « %1 » ne contient aucune image.").arg(Argument(error, 0));
    case ErrorKind::kFolderNotFound:
      return tr("Le dossier « %1 » est introuvable.").arg(FileArgument(error));
    case ErrorKind::kFolderNotReadable:
      return tr("Vous n'avez pas le droit d'ouvrir le dossier « %1 ».").arg(FileArgument(error));
    case ErrorKind::kNoReadableTile:
      return tr("Aucune des %1 images n'a pu être lue : la mosaïque n'a pas été faite.")
          .arg(Argument(error, 0));
    case ErrorKind::kNoNetwork:
      return tr("Pas de connexion au réseau : %1 ne répond pas.").arg(Argument(error, 0));
    case ErrorKind::kRateLimited:
      return tr("Le site %1 refuse pour l'instant les demandes ; réessayez dans %2 secondes.")
          .arg(Argument(error, 0), Argument(error, 1));
    case ErrorKind::kSiteRefused:
      return tr("Le site %1 a refusé la demande (%2).").arg(Argument(error, 0), Argument(error, 1));
    case ErrorKind::kUnexpectedReply:
      return tr("Le site %1 a envoyé une réponse inattendue.").arg(Argument(error, 0));
    case ErrorKind::kMissingModule:
      return tr("Le module « %1 » du programme est absent ou ne peut pas être chargé : "
                "réinstallez le programme.")
          .arg(FileArgument(error));
  }
  const QString message = QString::fromUtf8(error.what());
  return message.endsWith(QLatin1Char('.')) ? message : message + QLatin1Char('.');
}

}  // namespace

QString ErrorText(const std::exception& error) {
  if (const auto* known = dynamic_cast<const Error*>(&error)) return ErrorWords::For(*known);
  // Tested before the general case, whose what() would give the user the library's wording.
  if (dynamic_cast<const std::bad_alloc*>(&error)) {
    return QCoreApplication::translate("ErrorWords", "Mémoire insuffisante.");
  }
  const QString message = QString::fromUtf8(error.what());
  return message.endsWith(QLatin1Char('.')) ? message : message + QLatin1Char('.');
}

}  // namespace tesserine
