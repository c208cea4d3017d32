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
    const Decoded<ProjectFile> doc = ProjectFile::decode(bytes);
    if (!doc) return;
    const Decoded<ProjectFile> again = ProjectFile::decode(doc->encode());
    if (!again || !(*again == *doc)) std::abort();
}

void roleMapsRoundTrip(const QByteArray& bytes) {
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return;
    const Decoded<std::vector<RoleMap>> maps = roleMapsFromJson(*doc);
    if (!maps) return;
    Json list = Json::array();
    for (const RoleMap& m : *maps) list.push_back(m.toJson());
    const Decoded<Json> written = parseJson(QByteArray::fromStdString(list.dump()));
    if (!written) std::abort();
    const Decoded<std::vector<RoleMap>> again = roleMapsFromJson(*written);
    if (!again || !(*again == *maps)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    projectRoundTrip(bytes);
    roleMapsRoundTrip(bytes);
    return 0;
}
