// The project model's tests without an engine unless a test gives one.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include "model/files/render_folders.h"
#include "model/tests/model_fixture.h"

namespace zuvo::app {

// Without an engine (every render ends with "missing") and without dialogs
// unless a test gives its own.
class ModelTest : public ModelFixture {
protected:
    ModelTest() {
        setup_.persist = false;
        setup_.engine = std::nullopt;
        setup_.dialogs = false;
    }
    // The model's own render folder, the one claimed folder in "work/out".
    QString renders() const {
        const QDir out(dir_.filePath("work/out"));
        for (const QString& name : out.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (RenderFolders::isId(name)) return out.filePath(name);
        return out.filePath("none");
    }
    QString generation(int g, const char* side) const { return renders() + QString("/%1/").arg(g) + side; }
    QStringList generations() const { return QDir(renders()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }
};

} // namespace zuvo::app
