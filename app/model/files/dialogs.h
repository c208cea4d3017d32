#pragma once
// The questions the model asks the editor: save and open panels and alerts.
//
// The model talks to this interface only; the application gives it the Qt
// dialogs (QtDialogs), tests a scripted fake. Every call is modal and
// returns the editor's answer; no widget type appears here.

#include <optional>

#include <QString>
#include <QStringList>

namespace zuvo::app {

// The files a panel offers: name filters as QFileDialog writes them
// ("Proiect ZUVO (*.zuvo)") and the extension added to a bare name.
struct FileType {
    QStringList nameFilters;
    QString defaultSuffix; // without the dot; empty for none
    bool operator==(const FileType&) const = default;
};

struct SavePanel {
    FileType type;
    QString proposedName;            // file name filled in
    std::optional<QString> checkbox; // title of an accessory checkbox
    bool checkboxOn = false;         // its initial state
};

struct SaveAnswer {
    QString path;            // absolute path chosen
    bool checkboxOn = false; // state of the accessory checkbox
    bool operator==(const SaveAnswer&) const = default;
};

struct OpenPanel {
    FileType type;
    QString message; // shown as the panel's title; empty for the default
};

struct Alert {
    enum class Style { Informational, Warning, Critical };
    Style style = Style::Warning;
    QString message;     // the bold first line
    QString informative; // the text below it
    QStringList buttons; // the first one is the default
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Nothing when the panel was cancelled.
    virtual std::optional<SaveAnswer> save(const SavePanel& panel) = 0;
    virtual std::optional<QString> open(const OpenPanel& panel) = 0;
    // Several files at once; nothing when cancelled. Dialogs without it
    // answer as a cancel.
    virtual std::optional<QStringList> openMany(const OpenPanel&) { return std::nullopt; }
    // The index in `buttons` of the answer, or -1 when the alert was closed
    // without one.
    virtual int alert(const Alert& alert) = 0;
};

} // namespace zuvo::app
