// The fixture of the persistence tests: a model without an engine, with
// tracks whose working files are in the test's temporary folder.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "model/project_model.h"
#include "model/tests/model_fixture.h"
#include "shell/core/tests/test_files.h"

namespace zuvo::app {

// A second model, other_, opens or receives what the first one wrote.
class Persist : public ModelFixture {
protected:
    Persist() { setup_.engine = dir_.filePath("no-engine"); }
    void TearDown() override {
        if (other_) QCoro::waitFor(other_->settled());
        other_.reset();
        ModelFixture::TearDown();
    }
    // Sets the tracks of `m` in a change that saves the session and asks
    // for no render.
    static void save(ProjectModel& m, std::vector<Track> tracks) {
        Change change = Change::replace(std::move(tracks));
        change.render = false;
        m.commit(std::move(change));
    }

    // A track whose working file exists in the temporary folder.
    Track track(const QString& id, Role role = Role::Dialogue) {
        Track t;
        t.id = id;
        t.url = QUrl::fromLocalFile(file(id + ".wav", "RIFF"));
        t.role = role;
        return t;
    }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QString session() { return dir_.filePath("support/session.zuvo"); }

    std::unique_ptr<ProjectModel> other_;
};

} // namespace zuvo::app
