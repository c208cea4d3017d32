/*
 * Builds JSON values in memory and prints them as compact or indented text. Objects and arrays
 * grow through set() and push(), and members keep insertion order unless sort_members() is called
 * before printing. Printing is one recursive walk that appends to a single output string, with the
 * indent level also carrying the choice of form. Text is repaired as it is written, so invalid
 * UTF-8 in a key or string never reaches the output.
 */
#include "core/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zuvo {

// A null value turns into an object on first use. Setting an existing key replaces its value at
// its old position, so keys stay unique and in order. The lookup is linear, and a later insertion
// may invalidate the returned reference.
JsonValue& JsonValue::set(std::string_view key, JsonValue value) {
    if (is_null()) v_ = JsonObject{};
    auto& members = as_object();
    for (auto& [k, v] : members) {
        if (k == key) {
            v = std::move(value);
            return v;
        }
    }
    members.emplace_back(std::string(key), std::move(value));
    return members.back().second;
}

// Gives nullptr both for a missing key and for a value that is not an object, so the two cannot be
// told apart by the result.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind() != Kind::Object) return nullptr;
    for (const auto& [k, v] : as_object())
        if (k == key) return &v;
    return nullptr;
}

JsonValue& JsonValue::push(JsonValue value) {
    if (is_null()) v_ = JsonArray{};
    auto& elements = as_array();
    elements.push_back(std::move(value));
    return elements.back();
}

// Array elements keep their order; only objects inside them are sorted, and only when `recursive`
// is set. Without it, calling this on an array does nothing.
void JsonValue::sort_members(bool recursive) {
    if (kind() == Kind::Object) {
        auto& members = as_object();
        // std::string compares as unsigned bytes.
        std::stable_sort(members.begin(), members.end(),
                         [](const JsonMember& a, const JsonMember& b) { return a.first < b.first; });
        if (recursive)
            for (auto& m : members) m.second.sort_members(true);
    } else if (kind() == Kind::Array && recursive) {
        for (auto& e : as_array()) e.sort_members(true);
    }
}

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or the length of
// its longest valid prefix (at least 1) negated when it is invalid.
int utf8_sequence(std::string_view s) {
    // Reads the first byte unchecked, so `s` must not be empty.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    int need = 0;
    // The bounds narrow for the second byte after certain lead bytes: E0 and F0 exclude overlong
    // forms, ED excludes surrogates, and F4 excludes code points above U+10FFFF. Leads C0, C1 and
    // F5 upwards match no branch and are invalid alone.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    int got = 1;
    for (int i = 1; i <= need; ++i) {
        if (static_cast<std::size_t>(i) >= s.size()) return -got;
        const auto b = static_cast<unsigned char>(s[i]);
        // Stops before the offending byte so the caller examines it afresh. For E2 82 followed by
        // a quote the result is -2: the two bytes become one replacement and the quote is handled
        // as a normal character.
        if (b < lo || b > hi) return -got;
        // The narrowed range applies to the second byte only; later ones take the full 80 to BF.
        lo = 0x80;
        hi = 0xBF;
        ++got;
    }
    return got;
}

// U+FFFD, the replacement character, encoded as UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_value(std::string& out, const JsonValue& v, int indent);

// A negative indent writes nothing, which lets the array and object writers share one path for
// both forms. Each level is two spaces.
void append_newline(std::string& out, int indent) {
    if (indent < 0) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

void append_array(std::string& out, const JsonArray& a, int indent) {
    out.push_back('[');
    if (a.empty()) {
        out.push_back(']');
        return;
    }
    // Compact mode must stay at -1; adding one would give 0 and switch the children to the
    // indented form.
    const int inner = indent < 0 ? -1 : indent + 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out.push_back(',');
        append_newline(out, inner);
        append_value(out, a[i], inner);
    }
    // Uses the container's own level, so the closing bracket lines up with the line that opened
    // it.
    append_newline(out, indent);
    out.push_back(']');
}

void append_object(std::string& out, const JsonObject& o, int indent) {
    out.push_back('{');
    if (o.empty()) {
        out.push_back('}');
        return;
    }
    const int inner = indent < 0 ? -1 : indent + 1;
    for (std::size_t i = 0; i < o.size(); ++i) {
        if (i) out.push_back(',');
        append_newline(out, inner);
        append_json_string(out, o[i].first);
        out.append(indent < 0 ? ":" : ": ");
        append_value(out, o[i].second, inner);
    }
    append_newline(out, indent);
    out.push_back('}');
}

template <typename T>
void append_integer(std::string& out, T value) {
    // A 64-bit integer needs at most 20 characters including its sign, so to_chars cannot run out
    // of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// indent < 0 selects the compact form.
void append_value(std::string& out, const JsonValue& v, int indent) {
    using K = JsonValue::Kind;
    switch (v.kind()) {
    case K::Null: out.append("null"); break;
    case K::Bool: out.append(v.as_bool() ? "true" : "false"); break;
    case K::Int: append_integer(out, v.as_int()); break;
    case K::UInt: append_integer(out, v.as_uint()); break;
    case K::Double: append_json_double(out, v.as_double()); break;
    case K::Float: append_json_float(out, v.as_float()); break;
    case K::String: append_json_string(out, v.as_string()); break;
    case K::Array: append_array(out, v.as_array(), indent); break;
    case K::Object: append_object(out, v.as_object(), indent); break;
    }
}

// JSON has no NaN or infinity, so those become null. Otherwise to_chars gives the shortest text
// that reads back to the same value, and ".0" is added when it looks like an integer: 1.0 prints
// as `1.0`, while `1e+30` is left alone.
template <typename F>
void append_floating(std::string& out, F value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buf[48];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    out.append(text);
    if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

} // namespace

void append_json_double(std::string& out, double value) { append_floating(out, value); }

// Kept apart from the double version because the shortest text depends on the type: 0.1f prints as
// `0.1`, but widened to double it would print as `0.10000000149011612`.
void append_json_float(std::string& out, float value) { append_floating(out, value); }

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const int n = utf8_sequence(text.substr(i));
            if (n > 0) {
                out.append(text.substr(i, static_cast<std::size_t>(n)));
                i += static_cast<std::size_t>(n);
            } else {
                out.append(kReplacement);
                i += static_cast<std::size_t>(-n);
            }
            continue;
        }
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

// Applies the same replacement as append_json_string but without quotes or escapes. The result can
// be longer than the input, since one bad byte becomes three, so the reserve is only a starting
// size.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int n = utf8_sequence(bytes.substr(i));
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append(kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string to_json_compact(const JsonValue& value) {
    std::string out;
    append_value(out, value, -1);
    return out;
}

std::string to_json_pretty(const JsonValue& value) {
    std::string out;
    append_value(out, value, 0);
    return out;
}

} // namespace zuvo
