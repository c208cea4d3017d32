/*
 * Searches the opening bytes of a file for either tag; an unreadable file counts as untagged.
 */
#include "resolve/decode/mp3_alignment.h"

#include <QFile>

namespace zuvo::app {

bool hasMp3EncoderTag(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(8192);
    return head.contains("Xing") || head.contains("Info");
}

} // namespace zuvo::app
