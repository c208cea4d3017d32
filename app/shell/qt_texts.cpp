/*
 * Keeps the texts of Qt's own dialogs in the language chosen in the settings. QtTexts applies that
 * language when constructed and again when the "lang" setting changes, with at most one translator
 * of its own installed at a time. Qt's translation file from the folder is preferred; Romanian
 * falls back on the table here, served by RomanianQtTexts, and any other language without a file
 * leaves the dialogs in English. installed_, lang_ and source_ change together in apply() and
 * remove(), so a change of language starts by taking the former translator out.
 */
#include "shell/qt_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibraryInfo>

#include "shell/core/log.h"
#include "shell/core/settings.h"

namespace zuvo::app {

namespace {

struct Entry {
    const char* context;
    // Compared byte for byte with what Qt asks for, including "&", "%1" and line breaks: "Open"
    // and "&Open" need a row each, and a text that differs in one character stays English.
    const char* source;
    // UTF-8. A "%1" in the source has to stay in the translation, since Qt puts the name or number
    // there afterwards; "&" marks the letter used with Alt.
    const char* ro;
};

// Qt's source texts, by the class that asks for them.
const Entry kRomanian[] = {
    {"QFileDialog", "Look in:", "Caută în:"},
    {"QFileDialog", "File &name:", "&Nume fișier:"},
    {"QFileDialog", "Files of type:", "Fișiere de tipul:"},
    {"QFileDialog", "Directory:", "Dosar:"},
    {"QFileDialog", "&Open", "&Deschide"},
    {"QFileDialog", "&Save", "&Salvează"},
    {"QFileDialog", "&Choose", "&Alege"},
    {"QFileDialog", "Open", "Deschide"},
    {"QFileDialog", "Save As", "Salvează ca"},
    {"QFileDialog", "Find Directory", "Alege dosarul"},
    {"QFileDialog", "Back", "Înapoi"},
    {"QFileDialog", "Forward", "Înainte"},
    {"QFileDialog", "Parent Directory", "Dosarul părinte"},
    {"QFileDialog", "Create New Folder", "Dosar nou"},
    {"QFileDialog", "List View", "Listă"},
    {"QFileDialog", "Detail View", "Detalii"},
    {"QFileDialog", "Go back", "Înapoi"},
    {"QFileDialog", "Go forward", "Înainte"},
    {"QFileDialog", "Go to the parent directory", "Mergi la dosarul părinte"},
    {"QFileDialog", "Create a New Folder", "Creează un dosar nou"},
    {"QFileDialog", "Change to list view mode", "Afișare ca listă"},
    {"QFileDialog", "Change to detail view mode", "Afișare cu detalii"},
    {"QFileDialog", "Sidebar", "Bară laterală"},
    {"QFileDialog", "List of places and bookmarks", "Locuri și marcaje"},
    {"QFileDialog", "Recent Places", "Locuri recente"},
    {"QFileDialog", "My Computer", "Computerul meu"},
    {"QFileDialog", "New Folder", "Dosar nou"},
    {"QFileDialog", "&New Folder", "Dosar &nou"},
    {"QFileDialog", "&Rename", "&Redenumește"},
    {"QFileDialog", "&Delete", "Ș&terge"},
    {"QFileDialog", "Delete", "Șterge"},
    {"QFileDialog", "Remove", "Elimină"},
    {"QFileDialog", "Show &hidden files", "Arată fișierele &ascunse"},
    {"QFileDialog", "Show ", "Arată "},
    {"QFileDialog", "All Files (*)", "Toate fișierele (*)"},
    {"QFileDialog", "All files (*)", "Toate fișierele (*)"},
    {"QFileDialog", "Directories", "Dosare"},
    {"QFileDialog", "Files", "Fișiere"},
    {"QFileDialog", "File", "Fișier"},
    {"QFileDialog", "Folder", "Dosar"},
    {"QFileDialog", "File Folder", "Dosar"},
    {"QFileDialog", "%1 File", "Fișier %1"},
    {"QFileDialog", "Drive", "Unitate"},
    {"QFileDialog", "Shortcut", "Scurtătură"},
    {"QFileDialog", "Unknown", "Necunoscut"},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 există deja.\nÎl înlocuiești?"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "Sigur ștergi „%1”?"},
    {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?",
     "„%1” e protejat la scriere.\nÎl ștergi totuși?"},
    {"QFileDialog", "Could not delete directory.", "Dosarul nu a putut fi șters."},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nFișierul nu a fost găsit.\nVerifică numele fișierului."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nDosarul nu a fost găsit.\nVerifică numele dosarului."},
    {"QAbstractFileIconProvider", "Folder", "Dosar"},
    {"QAbstractFileIconProvider", "File", "Fișier"},
    {"QAbstractFileIconProvider", "%1 File", "Fișier %1"},
    {"QAbstractFileIconProvider", "Drive", "Unitate"},
    {"QAbstractFileIconProvider", "Alias", "Alias"},
    {"QAbstractFileIconProvider", "Shortcut", "Scurtătură"},
    {"QAbstractFileIconProvider", "Unknown", "Necunoscut"},
    {"QFileSystemModel", "Name", "Nume"},
    {"QFileSystemModel", "Size", "Mărime"},
    {"QFileSystemModel", "Type", "Tip"},
    {"QFileSystemModel", "Kind", "Fel"},
    {"QFileSystemModel", "Date Modified", "Modificat"},
    {"QFileSystemModel", "Computer", "Computer"},
    {"QFileSystemModel", "My Computer", "Computerul meu"},
    {"QFileSystemModel", "%1 bytes", "%1 octeți"},
    {"QFileSystemModel", "%1 byte(s)", "%1 octeți"},
    {"QFileSystemModel", "Invalid filename", "Nume de fișier nevalid"},
    {"QFileSystemModel",
     "<b>The name \"%1\" can not be used.</b><p>Try using another name, with fewer characters or no punctuations "
     "marks.",
     "<b>Numele „%1” nu poate fi folosit.</b><p>Încearcă alt nume, mai scurt sau fără semne de punctuație."},
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "Save", "Salvează"},
    {"QPlatformTheme", "Save All", "Salvează tot"},
    {"QPlatformTheme", "Open", "Deschide"},
    {"QPlatformTheme", "&Yes", "&Da"},
    {"QPlatformTheme", "Yes to &All", "Da la &toate"},
    {"QPlatformTheme", "&No", "&Nu"},
    {"QPlatformTheme", "N&o to All", "N&u la toate"},
    {"QPlatformTheme", "Abort", "Abandonează"},
    {"QPlatformTheme", "Retry", "Reîncearcă"},
    {"QPlatformTheme", "Ignore", "Ignoră"},
    {"QPlatformTheme", "Close", "Închide"},
    {"QPlatformTheme", "Cancel", "Anulează"},
    {"QPlatformTheme", "Discard", "Renunță"},
    {"QPlatformTheme", "Help", "Ajutor"},
    {"QPlatformTheme", "Apply", "Aplică"},
    {"QPlatformTheme", "Reset", "Resetează"},
    {"QPlatformTheme", "Restore Defaults", "Valorile implicite"},
    {"QDialogButtonBox", "OK", "OK"},
    {"QMessageBox", "OK", "OK"},
    {"QMessageBox", "Help", "Ajutor"},
    {"QMessageBox", "Show Details...", "Arată detaliile..."},
    {"QMessageBox", "Hide Details...", "Ascunde detaliile..."},
    {"QLineEdit", "&Undo", "&Anulează"},
    {"QLineEdit", "&Redo", "&Refă"},
    {"QLineEdit", "Cu&t", "&Taie"},
    {"QLineEdit", "&Copy", "&Copiază"},
    {"QLineEdit", "&Paste", "&Lipește"},
    {"QLineEdit", "Delete", "Șterge"},
    {"QLineEdit", "Select All", "Selectează tot"},
    {"QWidgetTextControl", "&Undo", "&Anulează"},
    {"QWidgetTextControl", "&Redo", "&Refă"},
    {"QWidgetTextControl", "Cu&t", "&Taie"},
    {"QWidgetTextControl", "&Copy", "&Copiază"},
    {"QWidgetTextControl", "&Paste", "&Lipește"},
    {"QWidgetTextControl", "Delete", "Șterge"},
    {"QWidgetTextControl", "Select All", "Selectează tot"},
    {"QWidgetTextControl", "Copy &Link Location", "Copiază &adresa legăturii"},
};

// The context is part of the key because the same source text can come from several classes, as
// "Delete" does from QFileDialog and QLineEdit. The separator keeps the two parts apart: without
// it "ab" with "c" and "a" with "bc" would make one key.
QByteArray keyOf(const char* context, const char* source) { return QByteArray(context) + '\x1f' + QByteArray(source); }

const QHash<QByteArray, QString>& romanian() {
    // Built at the first lookup and kept until the process ends, so later lookups only hash the
    // key. If two rows had the same context and source, the later one would win.
    static const QHash<QByteArray, QString> table = [] {
        QHash<QByteArray, QString> t;
        for (const Entry& e : kRomanian) t.insert(keyOf(e.context, e.source), QString::fromUtf8(e.ro));
        return t;
    }();
    return table;
}

const QString kCategory = QStringLiteral("app");

} // namespace

// Qt calls this for each text it wants translated. The disambiguation and the plural count are
// ignored, so a text has one form whatever the number: "%1 byte(s)" is "%1 octeți" even for 1.
QString RomanianQtTexts::translate(const char* context, const char* sourceText, const char*, int) const {
    if (!context || !sourceText) return {};
    // A text not in the table gives a null string, which tells Qt to ask the next translator and
    // in the end to show the source text.
    return romanian().value(keyOf(context, sourceText));
}

// An empty `folder` stands for the translations folder of the Qt in use; another one can be given
// to load the files from elsewhere.
QtTexts::QtTexts(Settings& settings, QString folder, QObject* parent)
    : QObject(parent), settings_(settings),
      folder_(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : std::move(folder)) {
    // The signal below speaks only of later changes, so the language already set is applied here.
    apply(currentLang(settings_));
    // With `this` as the context, the connection ends with the object and the lambda cannot run
    // after it.
    connect(&settings_, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("lang")) apply(currentLang(settings_));
    });
}

// The application outlives this object's translator, so it is taken out before it is destroyed.
QtTexts::~QtTexts() { remove(); }

// Does nothing harmful when no translator is installed, so apply() and the destructor call it
// without asking.
void QtTexts::remove() {
    // The application holds only a plain pointer: the translator leaves its list first and is
    // destroyed after.
    if (installed_) QCoreApplication::removeTranslator(installed_.get());
    installed_.reset();
    source_.clear();
}

void QtTexts::apply(Lang lang) {
    // The language alone is not enough to skip: lang_ is also set when nothing could be installed.
    // After a failed load, the same language is therefore tried again.
    if (installed_ && lang == lang_) return;
    remove();
    lang_ = lang;
    // Qt's source texts are English already; with the former translator removed they show as they
    // are.
    if (lang == Lang::en) return;
    const QString name = QStringLiteral("qtbase_") + rawValue(lang);
    auto file = std::make_unique<QTranslator>();
    // load() adds ".qm" to the name itself; the path kept in source_ and the one in the log have
    // it added by hand.
    if (file->load(name, folder_)) {
        installed_ = std::move(file);
        source_ = QDir(folder_).filePath(name + QStringLiteral(".qm"));
    } else if (lang == Lang::ro) {
        // Only Romanian has a table in the program. The translator that failed to load is freed
        // when this function returns.
        installed_ = std::make_unique<RomanianQtTexts>();
        source_ = QStringLiteral("ro");
    } else {
        Log::write(kCategory, QStringLiteral("traducerea Qt lipsește: ") + QDir(folder_).filePath(name) +
                                  QStringLiteral(".qm; dialogurile Qt rămân în engleză"));
        // The former language was removed above, so the dialogs fall back to English and do not
        // stay in a language no longer chosen.
        return;
    }
    // Installing does not pass ownership: installed_ has to keep the translator alive until
    // remove().
    QCoreApplication::installTranslator(installed_.get());
}

} // namespace zuvo::app
