#pragma once

#include <QStringList>
#include <QUrl>

namespace tesserine {

// The online help's address: the TESSERINE_HELP_URL setting when it is set, else the help page
// installed with the program (or, in a build tree, the one in the sources).
QUrl HelpAddress();

// The rule behind it: the setting when not empty, else the first page that exists among
// `pages`, else the first of them.
QUrl HelpAddress(const QString& setting, const QStringList& pages);

}  // namespace tesserine
