#pragma once
// Strict reading of the application's JSON records.
//
// Records decode from nlohmann's ordered JSON (the same type encodes them, so
// keys come out in declared order). A decoder returns its record or the
// first DecodeError it met: a missing required key, a null where a value is
// required or a value of the wrong type. Optional keys may be missing or
// null, both giving an absent value.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QString>
#include <QStringList>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "model/records/record_kinds.h"

namespace zuvo::app {

using Json = nlohmann::ordered_json;

// Why a document did not decode, in words for the log and the user. Made by
// default it is "no answer yet" (an empty text).
struct DecodeError {
    std::string message;
    bool operator==(const DecodeError&) const = default;
};

template <typename T>
using Decoded = Result<T, DecodeError>;

// The error "\"<what>\": <expected>".
DecodeError decodeError(const char* what, const char* expected);

// Conversions of one JSON value; `what` names it in the error text.
Decoded<QString> jsonText(const Json& v, const char* what);
Decoded<bool> jsonBool(const Json& v, const char* what);
Decoded<double> jsonNumber(const Json& v, const char* what);
Decoded<std::int64_t> jsonInt64(const Json& v, const char* what);
Decoded<int> jsonInt(const Json& v, const char* what);
// An absolute URL string such as "file:///tmp/x.wav".
Decoded<QUrl> jsonUrl(const Json& v, const char* what);

// A list of texts; null entries are refused.
Decoded<QStringList> jsonTextList(const Json& v, const char* what);

// A list, each entry decoded by `read(entry)` (which gives a Decoded); the
// first entry that does not decode fails the list.
template <typename Read>
auto jsonList(const Json& v, const char* what, Read read) {
    using Entry = std::decay_t<decltype(*read(v))>;
    using List = std::vector<Entry>;
    if (!v.is_array()) return Decoded<List>(decodeError(what, "a list is expected"));
    List list;
    list.reserve(v.size());
    for (const Json& e : v) {
        Decoded<Entry> entry = read(e);
        if (!entry) return Decoded<List>(std::move(entry).error());
        list.push_back(std::move(entry).value());
    }
    return Decoded<List>(std::move(list));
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

// The members of one JSON object, read by key. The reader keeps the first
// failure: every read after it gives an empty value, `find` finds nothing,
// and `result` hands the failure back instead of the record.
class FieldReader {
public:
    // Fails when `v` is not an object.
    FieldReader(const Json& v, const char* what);

    bool failed() const { return error_.has_value(); }
    // The record read, or the first failure.
    template <typename T>
    Decoded<T> result(T record) const {
        if (error_) return *error_;
        return record;
    }

    // Records `error` unless an earlier failure stands.
    void fail(DecodeError error);
    // Fails with `message` unless `ok`.
    void check(bool ok, const char* message) {
        if (!ok) fail({message});
    }
    // The value of a decode of a part, or an empty one after recording its
    // failure.
    template <typename T>
    T take(Decoded<T> part) {
        if (part) return std::move(part).value();
        fail(std::move(part).error());
        return T{};
    }

    // The key is there, null or not.
    bool has(const char* key) const { return obj_.contains(key); }
    // The value of a key, or nullptr when it is missing or null (or after a
    // failure).
    const Json* find(const char* key) const;
    // The value of a required key; a null value, recording a failure, when
    // it is missing or null.
    const Json& need(const char* key);

    QString text(const char* key) { return take(jsonText(need(key), key)); }
    bool boolean(const char* key) { return take(jsonBool(need(key), key)); }
    double number(const char* key) { return take(jsonNumber(need(key), key)); }
    std::int64_t int64(const char* key) { return take(jsonInt64(need(key), key)); }
    int integer(const char* key) { return take(jsonInt(need(key), key)); }
    QUrl url(const char* key) { return take(jsonUrl(need(key), key)); }

    std::optional<QString> optText(const char* key) { return readIf(key, jsonText); }
    std::optional<bool> optBool(const char* key) { return readIf(key, jsonBool); }
    std::optional<double> optNumber(const char* key) { return readIf(key, jsonNumber); }
    std::optional<std::int64_t> optInt64(const char* key) { return readIf(key, jsonInt64); }
    std::optional<int> optInt(const char* key) { return readIf(key, jsonInt); }
    std::optional<QUrl> optUrl(const char* key) { return readIf(key, jsonUrl); }

    // Reads one field of a record by its type, as the readers above: a plain
    // value is required, an optional one is absent when missing or null.
    void read(const char* key, bool& v) { v = boolean(key); }
    void read(const char* key, int& v) { v = integer(key); }
    void read(const char* key, std::int64_t& v) { v = int64(key); }
    void read(const char* key, double& v) { v = number(key); }
    void read(const char* key, QString& v) { v = text(key); }
    void read(const char* key, QUrl& v) { v = url(key); }
    void read(const char* key, std::optional<bool>& v) { v = optBool(key); }
    void read(const char* key, std::optional<int>& v) { v = optInt(key); }
    void read(const char* key, std::optional<std::int64_t>& v) { v = optInt64(key); }
    void read(const char* key, std::optional<double>& v) { v = optNumber(key); }
    void read(const char* key, std::optional<QString>& v) { v = optText(key); }
    void read(const char* key, std::optional<QUrl>& v) { v = optUrl(key); }
    // A kind by its text; a text that names none is kept as it is.
    template <typename E>
    void read(const char* key, OrText<E>& v) {
        v = OrText<E>::read(text(key));
    }
    template <typename E>
    void read(const char* key, std::optional<OrText<E>>& v) {
        const std::optional<QString> t = optText(key);
        v = t ? std::optional<OrText<E>>(OrText<E>::read(*t)) : std::nullopt;
    }
    // Reads a field that keeps its value when the key is missing or null.
    template <typename T>
    void readOr(const char* key, T& v) {
        std::optional<T> given;
        read(key, given);
        if (given) v = *given;
    }

private:
    // The value read by `read`, or nothing for a missing or null key.
    template <typename T>
    std::optional<T> readIf(const char* key, Decoded<T> (*read)(const Json&, const char*)) {
        const Json* v = find(key);
        if (!v) return std::nullopt;
        return take(read(*v, key));
    }

    const Json& obj_;
    const char* what_;
    std::optional<DecodeError> error_;
};

// Far deeper than any record of the application nests.
inline constexpr int kMaxRecordNesting = 64;

// Parses a whole document; a syntax error, or lists and objects nested more
// than kMaxRecordNesting deep (refused before parsing), becomes a
// DecodeError.
Decoded<Json> parseJson(const QByteArray& bytes);

// A record read from a whole document by `Record::fromJson`.
template <typename Record>
Decoded<Record> decodeJson(const QByteArray& bytes) {
    const Decoded<Json> doc = parseJson(bytes);
    if (!doc) return doc.error();
    return Record::fromJson(*doc);
}

} // namespace zuvo::app
