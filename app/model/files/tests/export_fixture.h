// What the export bundle's tests share: a rendered mix, the earlier export
// in the destination folder, the new one as it should land, and a fixture
// whose bundles send old parts to a trash of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <QDir>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "model/files/export_bundle.h"
#include "shell/core/tests/test_files.h"

namespace zuvo::app {

inline std::string show(const Tree& tree) {
    std::string s;
    for (const auto& [path, bytes] : tree) s += path.toStdString() + "=" + bytes.left(12).toStdString() + " ";
    return s;
}

// A rendered mix with its report.
struct Render {
    QString mix;
    QString report;
    QByteArray mixBytes;
};

inline Render makeRender(const QString& dir, int mixBytes = 4000) {
    Render r{dir + "/p/mix.wav", dir + "/p/report.json", QByteArray(mixBytes, 'N')};
    writeFile(r.mix, r.mixBytes);
    writeFile(r.report, "new report");
    return r;
}

// The stems an export writes into the staged folder, then `result`.
inline ExportBundle::StemsRender stemsInto(FileOps& ops, int bytes = 1000, ExportStatus result = {}) {
    return [&ops, bytes, result](QString dir) -> QCoro::Task<ExportStatus> {
        for (const char* name : {"d.wav", "m.wav"})
            if (FileStatus written = ops.writeNew(dir + "/" + name, QByteArray(bytes, 'S')); !written.ok())
                co_return ExportError{ExportError::Kind::File, written.error().message};
        co_return result;
    };
}

// The earlier export in the destination folder `out`, beside a file of the
// editor's.
inline Tree oldExport(const QString& out, bool stems) {
    writeFile(out + "/mix.wav", "old wav");
    writeFile(out + "/mix.json", "old json");
    if (stems) writeFile(out + "/mix_stems/d.wav", "old stem");
    writeFile(out + "/unrelated.txt", "keep me");
    return treeOf(out);
}

inline Tree newExport(bool stems, int mixBytes = 4000) {
    Tree t{{"mix.wav", QByteArray(mixBytes, 'N')}, {"mix.json", "new report"}, {"unrelated.txt", "keep me"}};
    if (stems) {
        t["mix_stems"] = "/";
        t["mix_stems/d.wav"] = QByteArray(1000, 'S');
        t["mix_stems/m.wav"] = QByteArray(1000, 'S');
    }
    return t;
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = dir_.filePath("out");
        QDir().mkpath(out_);
        render_ = makeRender(dir_.path());
    }
    ExportStatus write(ExportBundle& bundle, bool stems, FileOps& ops) {
        return QCoro::waitFor(
            bundle.write(render_.mix, render_.report, stems ? stemsInto(ops) : ExportBundle::StemsRender()));
    }
    // A bundle whose discards go, by path, into trash().
    ExportBundle bundle(FileOps& ops = FileOps::system()) {
        ExportBundle b(out_ + "/mix.wav", journal(), ops);
        b.discard = [this](const QString& path) -> FileStatus {
            discarded_ << path;
            QDir().mkpath(trash());
            return FileOps::system().move(path, freePath(FileOps::system(), trash() + "/" + fileName(path)));
        };
        return b;
    }
    // Empties the destination, the journal and the trash.
    void clear() {
        for (const QString& dir : {out_, journal(), trash()}) QDir(dir).removeRecursively();
        QDir().mkpath(out_);
        discarded_.clear();
    }

    QString journal() const { return dir_.filePath("journal"); }
    QString trash() const { return dir_.filePath("trash"); }

    QTemporaryDir dir_;
    QString out_;
    Render render_;
    QStringList discarded_; // the paths handed to the discard
};

} // namespace zuvo::app
