// libFuzzer entry: the bytes as a project document (a project file or the
// session file) and as a list of remembered role maps. Whatever decodes
// encodes to a document that decodes to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/records/json_fields.h"
#include "model/records/project_file.h"
#include "model/records/role_map.h"

namespace {

using namespace zuvo::app;

void projectRoundTrip(const QByteArray& bytes) {
    ProjectFile doc;
    try {
        doc = ProjectFile::decode(bytes);
    } catch (const DecodeError&) {
        return;
    }
    if (!(ProjectFile::decode(doc.encode()) == doc)) std::abort();
}

void roleMapsRoundTrip(const QByteArray& bytes) {
    std::vector<RoleMap> maps;
    try {
        maps = roleMapsFromJson(parseJson(bytes));
    } catch (const DecodeError&) {
        return;
    }
    Json list = Json::array();
    for (const RoleMap& m : maps) list.push_back(m.toJson());
    if (!(roleMapsFromJson(parseJson(QByteArray::fromStdString(list.dump()))) == maps)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    projectRoundTrip(bytes);
    roleMapsRoundTrip(bytes);
    return 0;
}
