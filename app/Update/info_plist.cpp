/*
 * Reads a property list whole into memory, has libplist parse it and copies the string entries of
 * its top dictionary into a map. The parsed tree owns its items and is freed on return; the
 * iterator, the keys and the string values are separate allocations, freed by hand.
 */
#include "Update/info_plist.h"

#include <QFile>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace zuvo::app {

namespace {

// An application's Info.plist is small; anything far larger is refused unread.
constexpr qint64 kMaxPlistBytes = 16 * 1024 * 1024;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

} // namespace

std::optional<std::map<QString, QString>> readPlistStrings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPlistBytes) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty()) return std::nullopt;

    plist_t raw = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &raw);
    const std::unique_ptr<void, PlistFree> root(raw);
    // A failed parse leaves raw null, which the first test catches before the node type is asked
    // for.
    if (!root || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;

    std::map<QString, QString> values;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(raw, &it);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(raw, it, &key, &item);
        // libplist signals the end by leaving the item null, since the call itself returns
        // nothing.
        if (!item) {
            std::free(key);
            break;
        }
        if (plist_get_node_type(item) == PLIST_STRING) {
            char* value = nullptr;
            plist_get_string_val(item, &value);
            if (key && value) values[QString::fromUtf8(key)] = QString::fromUtf8(value);
            std::free(value);
        }
        std::free(key);
    }
    std::free(it);
    return values;
}

} // namespace zuvo::app
