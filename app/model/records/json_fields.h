#pragma once
// Strict reading of the application's JSON records.
//
// Records decode from nlohmann's ordered JSON (the same type encodes them, so
// keys come out in declared order). A decoder throws DecodeError on a missing
// required key, a null where a value is required or a value of the wrong
// type; the caller that owns the document catches it at one place. Optional
// keys may be missing or null, both giving an absent value.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <QString>
#include <QStringList>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "model/records/record_kinds.h"

namespace zuvo::app {

using Json = nlohmann::ordered_json;

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Conversions of one JSON value; `what` names it in the error text.
QString jsonText(const Json& v, const char* what);
bool jsonBool(const Json& v, const char* what);
double jsonNumber(const Json& v, const char* what);
std::int64_t jsonInt64(const Json& v, const char* what);
int jsonInt(const Json& v, const char* what);
// An absolute URL string such as "file:///tmp/x.wav".
QUrl jsonUrl(const Json& v, const char* what);

// A list of texts; null entries are refused.
QStringList jsonTextList(const Json& v, const char* what);

// A list, each entry decoded by `read(entry)`; throws when `v` is not a list.
template <typename Read>
auto jsonList(const Json& v, const char* what, Read read) {
    if (!v.is_array()) throw DecodeError(std::string("\"") + what + "\": a list is expected");
    std::vector<std::decay_t<std::invoke_result_t<Read, const Json&>>> list;
    list.reserve(v.size());
    for (const Json& e : v) list.push_back(read(e));
    return list;
}

Json toJson(const QString& s);
Json toJson(const QUrl& url);

template <typename T>
inline constexpr bool isOrText = false;
template <typename E>
inline constexpr bool isOrText<OrText<E>> = true;

// Writes one field of a record by its type: texts and URLs as strings, a
// kind as its text (or the text it was read from), an absent optional not at
// all.
template <typename T>
void putField(Json& j, const char* key, const T& v) {
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QUrl>) j[key] = toJson(v);
    else if constexpr (isOrText<T>) j[key] = toJson(v.text());
    else j[key] = v;
}

// Writes `key` only when `v` holds a value.
template <typename T>
void putOptional(Json& j, const char* key, const std::optional<T>& v) {
    if (v) putField(j, key, *v);
}
template <typename T>
void putField(Json& j, const char* key, const std::optional<T>& v) {
    putOptional(j, key, v);
}

// The members of one JSON object, read by key.
class FieldReader {
public:
    // Throws when `v` is not an object.
    FieldReader(const Json& v, const char* what);

    // The key is there, null or not.
    bool has(const char* key) const { return obj_.contains(key); }
    // The value of a key, or nullptr when it is missing or null.
    const Json* find(const char* key) const;
    // The value of a required key; throws when missing or null.
    const Json& need(const char* key) const;

    QString text(const char* key) const { return jsonText(need(key), key); }
    bool boolean(const char* key) const { return jsonBool(need(key), key); }
    double number(const char* key) const { return jsonNumber(need(key), key); }
    std::int64_t int64(const char* key) const { return jsonInt64(need(key), key); }
    int integer(const char* key) const { return jsonInt(need(key), key); }
    QUrl url(const char* key) const { return jsonUrl(need(key), key); }

    std::optional<QString> optText(const char* key) const;
    std::optional<bool> optBool(const char* key) const;
    std::optional<double> optNumber(const char* key) const;
    std::optional<std::int64_t> optInt64(const char* key) const;
    std::optional<int> optInt(const char* key) const;
    std::optional<QUrl> optUrl(const char* key) const;

    // Reads one field of a record by its type, as the readers above: a plain
    // value is required, an optional one is absent when missing or null.
    void read(const char* key, bool& v) const { v = boolean(key); }
    void read(const char* key, int& v) const { v = integer(key); }
    void read(const char* key, std::int64_t& v) const { v = int64(key); }
    void read(const char* key, double& v) const { v = number(key); }
    void read(const char* key, QString& v) const { v = text(key); }
    void read(const char* key, QUrl& v) const { v = url(key); }
    void read(const char* key, std::optional<bool>& v) const { v = optBool(key); }
    void read(const char* key, std::optional<int>& v) const { v = optInt(key); }
    void read(const char* key, std::optional<std::int64_t>& v) const { v = optInt64(key); }
    void read(const char* key, std::optional<double>& v) const { v = optNumber(key); }
    void read(const char* key, std::optional<QString>& v) const { v = optText(key); }
    void read(const char* key, std::optional<QUrl>& v) const { v = optUrl(key); }
    // A kind by its text; a text that names none is kept as it is.
    template <typename E>
    void read(const char* key, OrText<E>& v) const {
        v = OrText<E>::read(text(key));
    }
    template <typename E>
    void read(const char* key, std::optional<OrText<E>>& v) const {
        const std::optional<QString> t = optText(key);
        v = t ? std::optional<OrText<E>>(OrText<E>::read(*t)) : std::nullopt;
    }
    // Reads a field that keeps its value when the key is missing or null.
    template <typename T>
    void readOr(const char* key, T& v) const {
        std::optional<T> given;
        read(key, given);
        if (given) v = *given;
    }

private:
    const Json& obj_;
    const char* what_;
};

// Parses a whole document; a syntax error becomes a DecodeError.
Json parseJson(const QByteArray& bytes);

} // namespace zuvo::app
