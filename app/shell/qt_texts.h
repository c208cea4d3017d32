// Qt's own texts (the file dialogs, the standard buttons, a text field's
// menu) in the interface language: Qt's translation for the language from
// Qt's translations folder, our own table for Romanian where that folder has
// none, nothing for English. Follows the "lang" setting; a translation that
// is missing or unreadable is logged and leaves Qt's English texts.
#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>

#include <memory>

#include "shell/core/lang.h"

namespace zuvo::app {

class Settings;

// Qt's Romanian texts of the widgets the application shows; Qt ships none.
class RomanianQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

class QtTexts : public QObject {
    Q_OBJECT
public:
    // `folder`: where Qt's translations are looked for; empty: Qt's own
    // translations folder.
    explicit QtTexts(Settings& settings, QString folder = {}, QObject* parent = nullptr);
    ~QtTexts() override;

    // The language whose texts are installed; English means none.
    Lang lang() const { return lang_; }
    // Where the installed texts come from: a file, the Romanian table, or
    // empty for Qt's English.
    const QString& source() const { return source_; }

private:
    void apply(Lang lang);
    void remove();

    Settings& settings_;
    QString folder_;
    Lang lang_ = Lang::en;
    QString source_;
    std::unique_ptr<QTranslator> installed_;
};

} // namespace zuvo::app
