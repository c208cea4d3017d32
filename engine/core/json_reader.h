#pragma once
// Strict JSON reading for the engine's documents. nlohmann's SAX parser does
// the lexing; this layer keeps every member (repeated keys included) with the
// byte offset where reading stopped, so that record readers can refuse
// repeated keys and name the line and column of every fault.

#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::json {

// Deeper documents are refused; no request of ours comes near it.
inline constexpr std::size_t kMaxDepth = 512;

enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };

struct Node {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Kind::Int (negative integers)
    std::uint64_t uint_value = 0;  // Kind::Uint (non-negative integers)
    double float_value = 0.0;      // Kind::Float
    std::string text;              // a string's value, or a Float's literal
    std::vector<std::string> keys; // Kind::Object: member keys in document order
    std::vector<std::size_t> key_offsets;
    std::vector<Node> items;       // array elements, or the object's values
    std::size_t offset = 0;        // where the value ends (the closing bracket for containers)
};

// A parsed document: the text it came from and its root value.
class Document {
public:
    static Result<Document> parse(std::string_view text);

    const Node& root() const { return root_; }

    // "line L, column C" of a byte offset, both counted from 1.
    std::string where(std::size_t offset) const;
    // An E_SPEC error whose message ends with the position of the offset.
    EngineError error_at(std::size_t offset, std::string_view what) const;

private:
    std::string_view text_;
    Node root_;
};

// A short description of a value for messages: `string "x"`, `integer -1`, ...
std::string describe(const Node& node);

// Converts a double to the nearest float; beyond float's range it becomes
// infinite, as JSON readers of 32-bit fields do, with no undefined behaviour.
float to_float_saturating(double value);

// The members of one record, read strictly. A record is an object, or an
// array holding its values in table order. After `read`, slot(i) is the value
// of the table's key i, or nullptr when the key is absent.
class Record {
public:
    // `keys` lists the record's keys in table order; the first `required`
    // of them must be present.
    Record(const Document& doc, std::string_view name, std::initializer_list<std::string_view> keys,
           std::size_t required);

    Status read(const Node& node);
    const Node* slot(std::size_t index) const { return slots_[index]; }

    // Field readers. A value of the wrong type fails with E_SPEC; `absent`
    // is what a missing key gives; nullable fields take JSON null as none.
    Result<std::string> string(std::size_t index) const;
    Result<bool> boolean(std::size_t index, bool absent) const;
    Result<std::int64_t> i64(std::size_t index, std::int64_t absent) const;
    Result<std::uint64_t> u64(std::size_t index, std::uint64_t absent) const;
    Result<float> f32(std::size_t index, float absent) const;
    Result<std::optional<std::int64_t>> opt_i64(std::size_t index) const;
    Result<std::optional<std::uint64_t>> opt_u64(std::size_t index) const;
    Result<std::optional<std::uint32_t>> opt_u32(std::size_t index) const;
    Result<std::optional<float>> opt_f32(std::size_t index) const;
    Result<std::optional<std::string>> opt_string(std::size_t index) const;
    // Reads an enum value: a string among `values`, or a one-key object
    // {value: null}. Returns the index of the value.
    Result<std::size_t> enumeration(std::size_t index, std::string_view enum_name,
                                    std::initializer_list<std::string_view> values) const;

    // True when the slot holds a value other than null.
    bool has_value(std::size_t index) const { return slots_[index] && slots_[index]->kind != Kind::Null; }

private:
    const Document& doc_;
    std::string_view name_;
    std::vector<std::string_view> keys_;
    std::size_t required_;
    std::vector<const Node*> slots_;
    std::size_t end_offset_ = 0;

    EngineError type_error(const Node& node, std::string_view expected) const;
};

// E_SPEC "invalid type: <value>, expected <expected>" at the node.
EngineError wrong_type(const Document& doc, const Node& node, std::string_view expected);

// Integer and float conversions of single values, shared with Record.
Result<std::int64_t> read_i64(const Document& doc, const Node& node);
Result<std::uint64_t> read_u64(const Document& doc, const Node& node, std::uint64_t max,
                               std::string_view type_name);
Result<float> read_f32(const Document& doc, const Node& node);
Result<double> read_f64(const Document& doc, const Node& node);
Result<std::string> read_string(const Document& doc, const Node& node);
Result<bool> read_bool(const Document& doc, const Node& node);
Result<std::size_t> read_enum(const Document& doc, const Node& node, std::string_view enum_name,
                              std::initializer_list<std::string_view> values);

// The elements of an array, each read by read_item(doc, element); the first
// failure ends the reading.
template <typename T, typename ReadItem>
Result<std::vector<T>> read_list(const Document& doc, const Node& node, ReadItem read_item) {
    if (node.kind != Kind::Array)
        return wrong_type(doc, node, "a sequence");
    std::vector<T> out;
    out.reserve(node.items.size());
    for (const Node& item : node.items) {
        Result<T> value = read_item(doc, item);
        if (!value)
            return std::move(value).error();
        out.push_back(std::move(*value));
    }
    return out;
}

} // namespace zuvo::json

// Unwraps a Result into `target`, or returns its error from the caller.
#define ZUVO_READ(target, expr)                   \
    do {                                          \
        auto zuvo_read_ = (expr);                 \
        if (!zuvo_read_.ok())                     \
            return std::move(zuvo_read_).error(); \
        target = std::move(*zuvo_read_);          \
    } while (0)
