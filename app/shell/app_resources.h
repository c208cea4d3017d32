// Files the application carries beside its program: the manuals and the
// notices of third-party components; the Help menu's documents opened, or
// an alert that names where they are.
#pragma once

#include <QString>

#include <optional>

#include "shell/core/lang.h"

namespace zuvo::app {

class DesktopOpener;
class Dialogs;

// The folder of the application's own documents: $ZUVO_RESOURCES_DIR when
// set, else "../share/ZUVO" beside the program.
QString resourcesDir();

// "Manual/ZUVO_Manual_RO.pdf" (EN, ES) for the language, else the Romanian
// one; none when neither exists.
std::optional<QString> manualPath(Lang lang);
QString manualTitle(Lang lang);

// "THIRD_PARTY_NOTICES.txt"; none when missing.
std::optional<QString> noticesPath();
QString noticesTitle(Lang lang);

// The Help menu's documents: the manual and the notices are opened with the
// desktop's application for them, the log is shown in the file manager.
enum class HelpDocument { manual, notices, log };
// Opens the document through `opener` and, once the opener has ended, logs
// whether it was opened. Where the desktop does not open it (no application
// for it, or any other refusal), an alert in `lang` says so and names the
// file's path.
void openHelpDocument(HelpDocument document, Lang lang, Dialogs& dialogs, DesktopOpener& opener);

} // namespace zuvo::app
