/*
 * Maps a WAV file into memory, walks its chunks to the iXML one and cuts the text at its TRACK
 * tags. Plain text search is used instead of an XML parser: element() takes a tag's content and
 * decimal() turns the index into a number. Whatever stops the walk gives an empty list.
 */
#include "checks/ixml_reader.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

namespace zuvo::app::checks {

namespace {

// Takes the first opening and the first closing tag in the piece. The content is returned as
// written, with no trimming or entity decoding.
std::optional<QString> element(const QString& piece, const QString& name) {
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    const qsizetype start = piece.indexOf(open);
    const qsizetype end = piece.indexOf(close);
    if (start < 0 || end < 0) return std::nullopt;
    const qsizetype from = start + open.size();
    // A closing tag before its opening one gives no value.
    if (end < from) return std::nullopt;
    return piece.mid(from, end - from);
}

// The digits are checked by hand because toLongLong would also accept surrounding white space. It
// then reports values outside 64 bits.
std::optional<std::int64_t> decimal(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    if (i == text.size()) return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

} // namespace

std::vector<IxTrack> ixmlTracks(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 size = file.size();
    const uchar* bytes = size > 0 ? file.map(0, size) : nullptr;
    if (!bytes) return {};

    // The first chunk follows the 12 bytes of RIFF tag, size and WAVE tag.
    qint64 pos = 12;
    while (true) {
        if (pos + 8 > size) return {};
        // The size is little-endian. The top byte is widened before its shift so that sizes from
        // 2^31 up stay positive.
        const qint64 chunkSize =
            bytes[pos + 4] | (bytes[pos + 5] << 8) | (bytes[pos + 6] << 16) | (qint64(bytes[pos + 7]) << 24);
        if (std::memcmp(bytes + pos, "iXML", 4) == 0) break;
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        pos += 8 + chunkSize + (chunkSize % 2);
    }
    const qint64 body = pos + 8;
    // A chunk that claims more than the file holds is cut at the file's end.
    const qint64 length = std::min<qint64>(size - body, bytes[pos + 4] | (bytes[pos + 5] << 8) |
                                                            (bytes[pos + 6] << 16) | (qint64(bytes[pos + 7]) << 24));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes + body), length);

    QStringList pieces = text.split(QStringLiteral("<TRACK>"));
    if (pieces.size() < 2) return {};
    // The text before the first tag is not an entry.
    pieces.removeFirst();
    std::vector<IxTrack> tracks;
    for (const QString& piece : pieces) {
        const auto idx = element(piece, QStringLiteral("INTERLEAVE_INDEX"));
        const auto index = idx ? decimal(*idx) : std::nullopt;
        const auto name = element(piece, QStringLiteral("NAME"));
        if (!index || !name) continue;
        tracks.push_back({*index, *name, element(piece, QStringLiteral("FUNCTION")).value_or(QString())});
    }
    std::stable_sort(tracks.begin(), tracks.end(), [](const IxTrack& a, const IxTrack& b) { return a.idx < b.idx; });
    return tracks;
}

} // namespace zuvo::app::checks
