/*
 * Draws widgets into images, writes images as PNG and runs a render mode from its folder to the
 * process's exit status. drawStill and writePng report failure through a null image or false, so a
 * null image can go straight from one to the other. runRenderMode checks the folder before it
 * starts the renders.
 */
#include "checks/windows/still_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageWriter>
#include <QLayout>
#include <QSaveFile>
#include <QWidget>

#include "checks/check_frame.h"
#include "checks/check_result.h"
#include "checks/end_process.h"

namespace zuvo::app::checks {

QImage drawStill(QWidget& widget, QSize logicalSize, qreal devicePixelRatio) {
    if (logicalSize.isEmpty() || devicePixelRatio <= 0) return {};
    widget.resize(logicalSize);
    // Delivers the pending layout requests of all widgets now, as no event loop turns between the
    // resize and the drawing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (widget.layout()) widget.layout()->activate();
    QImage image((QSizeF(logicalSize) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // Has to precede render, so that the widget paints in logical units: 100 x 50 at ratio 2 fills
    // 200 x 100 pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

bool writePng(const QImage& image, const QString& path) {
    if (image.isNull()) return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void runRenderMode(const QString& folder, const std::function<QCoro::Task<>(QString)>& renders,
                   const QString& donePrefix) {
    QDir().mkpath(folder);
    // The result of mkpath is not looked at; this check decides whether the folder will do.
    if (const auto refusal = folderRefusal(folder)) {
        printLine(QStringLiteral("FAIL ") + *refusal);
        endProcess(1);
    }
    waitMain(renders(folder));
    printLine(donePrefix + folder);
    endProcess(0);
}

} // namespace zuvo::app::checks
