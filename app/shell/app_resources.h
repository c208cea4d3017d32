// Files the application carries beside its program: the manuals, the
// notices of third-party components, and the file-manager reveal.
#pragma once

#include <QString>

#include <optional>

#include "shell/base/lang.h"

namespace zuvo::app {

// The folder of the application's own documents: $ZUVO_RESOURCES_DIR when
// set, else "../share/ZUVO" beside the program.
QString resourcesDir();

// "Manual/ZUVO_Manual_RO.pdf" (EN, ES) for the language, else the Romanian
// one; none when neither exists.
std::optional<QString> manualPath(Lang lang);
QString manualTitle(Lang lang);
// Opens the manual with the desktop's default application and logs it.
void openManual(Lang lang);

// "THIRD_PARTY_NOTICES.txt"; none when missing.
std::optional<QString> noticesPath();
QString noticesTitle(Lang lang);

// Shows the file selected in the desktop's file manager (the
// org.freedesktop.FileManager1 call), else opens its folder.
void revealInFileManager(const QString& filePath);

} // namespace zuvo::app
