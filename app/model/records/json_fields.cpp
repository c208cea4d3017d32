/*
 * Checks and converts single JSON values, and reads the members of an object by key. A reading
 * conversion reports a wrong type as a DecodeError naming the field instead of throwing.
 * FieldReader chains the steps: need or find looks up a key, a conversion checks its value, and
 * take unpacks it or records the error. For a whole document parseJson comes first and turns
 * parser exceptions into the same error type.
 */
#include "model/records/json_fields.h"

#include <cmath>
#include <limits>

#include <QByteArray>

#include "shell/core/json_nesting.h"

namespace zuvo::app {

DecodeError decodeError(const char* what, const char* expected) {
    return {std::string("\"") + what + "\": " + expected};
}

Decoded<QString> jsonText(const Json& v, const char* what) {
    if (!v.is_string()) return decodeError(what, "a text is expected");
    return QString::fromStdString(v.get_ref<const std::string&>());
}

Decoded<bool> jsonBool(const Json& v, const char* what) {
    if (!v.is_boolean()) return decodeError(what, "true or false is expected");
    return v.get<bool>();
}

Decoded<double> jsonNumber(const Json& v, const char* what) {
    if (!v.is_number()) return decodeError(what, "a number is expected");
    return v.get<double>();
}

Decoded<std::int64_t> jsonInt64(const Json& v, const char* what) {
    if (v.is_number_integer()) {
        // The range is tested while the value is still unsigned, because the signed conversion
        // below would wrap: 9223372036854775808 would come out negative.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return decodeError(what, "the number is too large");
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        // 12.0 reads as 12; a fraction or a value out of range does not.
        const double d = v.get<double>();
        // The lower bound is -2^63, which fits. The upper one is 2^63, one more than the largest
        // int64, so it is excluded; casting a double outside this range is undefined.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    return decodeError(what, "a whole number is expected");
}

Decoded<int> jsonInt(const Json& v, const char* what) {
    const Decoded<std::int64_t> n = jsonInt64(v, what);
    if (!n) return n.error();
    // Where int has 32 bits, 3000000000 passes jsonInt64 and is refused here.
    if (*n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return decodeError(what, "the number is out of range");
    return static_cast<int>(*n);
}

Decoded<QUrl> jsonUrl(const Json& v, const char* what) {
    const Decoded<QString> s = jsonText(v, what);
    if (!s) return s.error();
    const QUrl url(*s, QUrl::StrictMode);
    // A string without a scheme, such as "/tmp/x.wav", counts as relative and is refused.
    if (s->isEmpty() || !url.isValid() || url.isRelative()) return decodeError(what, "an absolute URL is expected");
    return url;
}

Decoded<QStringList> jsonTextList(const Json& v, const char* what) {
    if (!v.is_array()) return decodeError(what, "a list is expected");
    QStringList list;
    for (const Json& e : v) {
        Decoded<QString> text = jsonText(e, what);
        if (!text) return text.error();
        list << *text;
    }
    return list;
}

Json toJson(const QString& s) { return Json(s.toStdString()); }

Json toJson(const QUrl& url) { return Json(url.toString(QUrl::FullyEncoded).toStdString()); }

// Only a reference to `v` and the pointer `what` are kept, so both must outlive the reader.
FieldReader::FieldReader(const Json& v, const char* what) : obj_(v), what_(what) {
    if (!v.is_object()) fail(decodeError(what, "an object is expected"));
}

void FieldReader::fail(DecodeError error) {
    if (!error_) error_ = std::move(error);
}

const Json* FieldReader::find(const char* key) const {
    if (error_) return nullptr;
    const auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& FieldReader::need(const char* key) {
    // Static, so that the returned reference stays valid after the call. A conversion given this
    // null fails as well, but fail drops that second error.
    static const Json null;
    if (error_) return null;
    const Json* v = find(key);
    if (!v) {
        fail({std::string("\"") + what_ + "\": the key \"" + key + "\" is missing"});
        return null;
    }
    return *v;
}

Decoded<Json> parseJson(const QByteArray& bytes) {
    // A nesting count of exactly kMaxRecordNesting still passes.
    if (jsonNesting(bytes) > kMaxRecordNesting)
        return DecodeError{"lists or objects nested more than " + std::to_string(kMaxRecordNesting) + " deep"};
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& e) {
        return DecodeError{e.what()};
    }
}

} // namespace zuvo::app
