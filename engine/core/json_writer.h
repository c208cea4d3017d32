#pragma once
// The engine's JSON writer: a small value tree and its compact and pretty
// text forms.
//
// Objects keep their members in insertion order, so a typed record is built
// in its declared key order; free-form objects call sort_members() to put
// their keys in ascending byte order. Text is written as UTF-8 without
// escapes beyond the ones JSON requires; a float that is not finite is
// written as null; floats use the shortest form that reads back to the same
// value, a whole number keeping ".0".

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuvo {

class JsonValue;

using JsonArray = std::vector<JsonValue>;
using JsonMember = std::pair<std::string, JsonValue>;
using JsonObject = std::vector<JsonMember>;

class JsonValue {
public:
    enum class Kind { Null, Bool, Int, UInt, Double, Float, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : v_(b) {}
    template <std::signed_integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    JsonValue(T i) : v_(static_cast<std::int64_t>(i)) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    JsonValue(T u) : v_(static_cast<std::uint64_t>(u)) {}
    JsonValue(double d) : v_(d) {}
    // Written in the shortest form that reads back to the same 32-bit value.
    JsonValue(float f) : v_(f) {}
    JsonValue(std::string s) : v_(std::move(s)) {}
    JsonValue(std::string_view s) : v_(std::string(s)) {}
    JsonValue(const char* s) : v_(std::string(s)) {}
    JsonValue(JsonArray a) : v_(std::move(a)) {}
    JsonValue(JsonObject o) : v_(std::move(o)) {}
    // An unset optional is null.
    template <typename T>
    JsonValue(const std::optional<T>& opt) {
        if (opt) *this = JsonValue(*opt);
    }

    static JsonValue array() { return JsonValue(JsonArray{}); }
    static JsonValue object() { return JsonValue(JsonObject{}); }
    // An array of the items, each converted as its constructor does.
    template <typename Range>
    static JsonValue array_of(const Range& items) {
        JsonValue out = array();
        for (const auto& item : items)
            out.push(JsonValue(item));
        return out;
    }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }

    // Object members: set() replaces the value of an existing key in place,
    // otherwise appends. A null value becomes an object first.
    JsonValue& set(std::string_view key, JsonValue value);
    // The member's value, or nullptr when absent or not an object.
    const JsonValue* find(std::string_view key) const;
    // Array elements. A null value becomes an array first.
    JsonValue& push(JsonValue value);

    const JsonArray& as_array() const { return std::get<JsonArray>(v_); }
    const JsonObject& as_object() const { return std::get<JsonObject>(v_); }
    JsonArray& as_array() { return std::get<JsonArray>(v_); }
    JsonObject& as_object() { return std::get<JsonObject>(v_); }
    bool as_bool() const { return std::get<bool>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
    double as_double() const { return std::get<double>(v_); }
    float as_float() const { return std::get<float>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }

    // Puts the members of this object in ascending byte order of their keys
    // (stable); with `recursive`, also every object nested inside.
    void sort_members(bool recursive = true);

    bool operator==(const JsonValue&) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, float, std::string,
                 JsonArray, JsonObject>
        v_;
};

// No whitespace between tokens.
std::string to_json_compact(const JsonValue& value);
// Two spaces per level, "key": value, empty containers as [] and {}; no
// line break after the closing bracket.
std::string to_json_pretty(const JsonValue& value);

// Pieces of the writer, for callers that stream their own JSON.
void append_json_string(std::string& out, std::string_view text);
void append_json_double(std::string& out, double value);
void append_json_float(std::string& out, float value);

// The text with every byte sequence that is not valid UTF-8 replaced by
// U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace zuvo
