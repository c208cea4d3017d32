// A process that writes the session file and a project file over and over,
// for the test that kills it at random moments. Arguments: the project file
// path. The support folder comes from ZUVO_SUPPORT_DIR; its settings file
// lies beside the project file, since the process is killed before it could
// clean up a folder of its own. Prints "ready" once both files exist.
#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>

#include "model/project_model.h"
#include "shell/core/atomic_file.h"
#include "shell/core/settings.h"

using namespace zuvo::app;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    const QString projectPath = QString::fromLocal8Bit(argv[1]);
    Settings settings(QFileInfo(projectPath).absolutePath() + "/writer-settings.json");
    ProjectModel model(true, settings);
    for (long round = 0;; ++round) {
        // Documents of very different sizes, so that a write takes a while.
        std::vector<Track> tracks(size_t(round % 97) * 20);
        for (size_t i = 0; i < tracks.size(); ++i) {
            tracks[i].id = QString("t%1-%2").arg(round).arg(i);
            tracks[i].url = QUrl::fromLocalFile(QString("/nowhere/%1.wav").arg(i));
            tracks[i].role = Role::Dialogue;
            tracks[i].label = QString(200, QChar('a' + int(round % 26)));
        }
        Change change = Change::replace(std::move(tracks));
        change.render = false;
        model.commit(std::move(change));
        if (!writeFileAtomically(FileOps::system(), projectPath, model.snapshot().encode()).ok()) return 1;
        if (round == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
