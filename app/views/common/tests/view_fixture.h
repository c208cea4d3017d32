// A window state over a fresh model, settings in a temporary folder and a
// system scheme that answers without a desktop portal.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include "model/project_model.h"
#include "model/records/track.h"
#include "shell/core/settings.h"
#include "shell/theme/system_scheme.h"
#include "views/common/window_state.h"

namespace zuvo::app::test {

inline Track makeTrack(const QString& id, Role role = Role::Dialogue) {
    Track t;
    t.id = id;
    t.url = QUrl::fromLocalFile(QStringLiteral("/nonexistent/") + id + QStringLiteral(".wav"));
    t.role = role;
    return t;
}

struct ViewFixture {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SystemScheme system{ColorScheme::light, nullptr};
    std::unique_ptr<ProjectModel> model;
    std::unique_ptr<WindowState> state;

    explicit ViewFixture(bool persist = false) {
        qputenv("ZUVO_SUPPORT_DIR", QFile::encodeName(dir.filePath(QStringLiteral("support"))));
        qputenv("ZUVO_WORK_DIR", QFile::encodeName(dir.filePath(QStringLiteral("work"))));
        // No engine: nothing renders behind the tests' backs.
        qputenv("ZUVO_ENGINE_PATH", QFile::encodeName(dir.filePath(QStringLiteral("no-engine"))));
        model = std::make_unique<ProjectModel>(persist, settings);
        state = std::make_unique<WindowState>(*model, settings, system);
    }
    ~ViewFixture() {
        state.reset();
        model.reset();
    }
};

// Writes `image` as <artefacts>/<name>.png, making the folder.
inline void saveArtefact(const QImage& image, const QString& name) {
    const QString folder = QStringLiteral(ZUVO_VIEWS_ARTEFACTS);
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace zuvo::app::test
