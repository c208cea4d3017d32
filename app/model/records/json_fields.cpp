#include "model/records/json_fields.h"

#include <cmath>
#include <limits>

#include <QByteArray>

namespace zuvo::app {

namespace {

[[noreturn]] void fail(const char* what, const char* expected) {
    throw DecodeError(std::string("\"") + what + "\": " + expected);
}

// The value read by `read`, or nothing for a missing or null key.
template <typename T>
std::optional<T> readIf(const Json* v, const char* key, T (*read)(const Json&, const char*)) {
    return v ? std::optional<T>(read(*v, key)) : std::nullopt;
}

} // namespace

QString jsonText(const Json& v, const char* what) {
    if (!v.is_string()) fail(what, "a text is expected");
    return QString::fromStdString(v.get_ref<const std::string&>());
}

bool jsonBool(const Json& v, const char* what) {
    if (!v.is_boolean()) fail(what, "true or false is expected");
    return v.get<bool>();
}

double jsonNumber(const Json& v, const char* what) {
    if (!v.is_number()) fail(what, "a number is expected");
    return v.get<double>();
}

std::int64_t jsonInt64(const Json& v, const char* what) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            fail(what, "the number is too large");
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        // 12.0 reads as 12; a fraction or a value out of range does not.
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    fail(what, "a whole number is expected");
}

int jsonInt(const Json& v, const char* what) {
    const std::int64_t n = jsonInt64(v, what);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        fail(what, "the number is out of range");
    return static_cast<int>(n);
}

QUrl jsonUrl(const Json& v, const char* what) {
    const QString s = jsonText(v, what);
    const QUrl url(s, QUrl::StrictMode);
    if (s.isEmpty() || !url.isValid() || url.isRelative()) fail(what, "an absolute URL is expected");
    return url;
}

QStringList jsonTextList(const Json& v, const char* what) {
    if (!v.is_array()) throw DecodeError(std::string("\"") + what + "\": a list is expected");
    QStringList list;
    for (const Json& e : v) list << jsonText(e, what);
    return list;
}

Json toJson(const QString& s) { return Json(s.toStdString()); }

Json toJson(const QUrl& url) { return Json(url.toString(QUrl::FullyEncoded).toStdString()); }

FieldReader::FieldReader(const Json& v, const char* what) : obj_(v), what_(what) {
    if (!v.is_object()) fail(what, "an object is expected");
}

const Json* FieldReader::find(const char* key) const {
    const auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& FieldReader::need(const char* key) const {
    const Json* v = find(key);
    if (!v) throw DecodeError(std::string("\"") + what_ + "\": the key \"" + key + "\" is missing");
    return *v;
}

std::optional<QString> FieldReader::optText(const char* key) const { return readIf(find(key), key, jsonText); }

std::optional<bool> FieldReader::optBool(const char* key) const { return readIf(find(key), key, jsonBool); }

std::optional<double> FieldReader::optNumber(const char* key) const { return readIf(find(key), key, jsonNumber); }

std::optional<std::int64_t> FieldReader::optInt64(const char* key) const { return readIf(find(key), key, jsonInt64); }

std::optional<int> FieldReader::optInt(const char* key) const { return readIf(find(key), key, jsonInt); }

std::optional<QUrl> FieldReader::optUrl(const char* key) const { return readIf(find(key), key, jsonUrl); }

Json parseJson(const QByteArray& bytes) {
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& e) {
        throw DecodeError(e.what());
    }
}

} // namespace zuvo::app
