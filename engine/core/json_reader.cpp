/*
 * Parses JSON text into a Node tree that remembers byte offsets, then converts nodes to typed
 * values with errors that name a line and column. Document::parse feeds the text through a
 * counting iterator into nlohmann's SAX parser, and the Builder turns its events into nodes; the
 * two share one "last byte read" variable. Record then maps a node onto a table of expected keys,
 * and its field readers go through the single-value read functions. Record::read has to come
 * before the field readers, and a Record holds pointers into the tree, so the nodes must stay in
 * place while it is used.
 */
#include "core/json_reader.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iterator>
#include <limits>

namespace zuvo::json {

namespace {

// An input iterator over the text that remembers the offset of the last byte
// the lexer took, so that every SAX event knows where reading stopped.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The offset is kept behind a pointer because the parser works on copies of the iterator; all
    // copies report into the same variable, which must outlive them.
    CountingIterator(const char* pos, const char* base, std::size_t* last) : pos_(pos), base_(base), last_(last) {}

    // Recording happens on dereference, not on increment, so the offset names a byte that was
    // really read. A number ends only when the byte after it is seen: in `[12,3]` the 12 is given
    // offset 3, the comma.
    reference operator*() const {
        *last_ = static_cast<std::size_t>(pos_ - base_);
        return *pos_;
    }
    CountingIterator& operator++() {
        ++pos_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++pos_;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return pos_ == other.pos_; }
    bool operator!=(const CountingIterator& other) const { return pos_ != other.pos_; }

private:
    const char* pos_;
    const char* base_;
    std::size_t* last_;
};

// Builds our Node tree from SAX events, keeping repeated keys.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    // Each handler returns true to go on; returning false makes sax_parse stop and return false.
    explicit Builder(const std::size_t* last) : last_(last) {}

    Node root;
    std::string error;
    std::size_t error_offset = 0;
    bool depth_exceeded = false;

    bool null() override { return add(Node{}); }
    bool boolean(bool value) override {
        Node n;
        n.kind = Kind::Bool;
        n.boolean = value;
        return add(std::move(n));
    }
    bool number_integer(number_integer_t value) override {
        Node n;
        n.kind = Kind::Int;
        n.int_value = value;
        return add(std::move(n));
    }
    // nlohmann reports non-negative integers here and those with a minus sign through
    // number_integer. An integer too large for 64 bits arrives as a float, which is why
    // number_float keeps the literal text.
    bool number_unsigned(number_unsigned_t value) override {
        Node n;
        n.kind = Kind::Uint;
        n.uint_value = value;
        return add(std::move(n));
    }
    bool number_float(number_float_t value, const string_t& literal) override {
        Node n;
        n.kind = Kind::Float;
        n.float_value = value;
        n.text = literal;
        return add(std::move(n));
    }
    bool string(string_t& value) override {
        Node n;
        n.kind = Kind::String;
        n.text = std::move(value);
        return add(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Kind::Object); }
    // The key is stored now and its value follows as the next event, so keys[i], key_offsets[i]
    // and items[i] stay aligned. Repeated keys are simply appended here; Record::read is what
    // refuses them.
    bool key(string_t& value) override {
        Node& object = *stack_.back();
        object.keys.push_back(std::move(value));
        object.key_offsets.push_back(*last_);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (auto cut = error.find("] "); !error.empty() && error.front() == '[' && cut != std::string::npos)
            error.erase(0, cut + 2);
        error_offset = position;
        return false;
    }

private:
    const std::size_t* last_;
    // The chain of open containers, outermost first. The pointers go into `root` and into the
    // parents' `items` vectors. They stay valid because a parent's vector grows only after its
    // open child has been closed and popped; moving the Builder during a parse would break them.
    std::vector<Node*> stack_;
    bool have_root_ = false;

    // Stores the node as the root or as the newest child of the innermost open container, and
    // returns its final address so that open() can push it.
    Node* place(Node&& n) {
        n.offset = *last_;
        if (stack_.empty()) {
            root = std::move(n);
            have_root_ = true;
            return &root;
        }
        Node& parent = *stack_.back();
        parent.items.push_back(std::move(n));
        return &parent.items.back();
    }
    bool add(Node&& n) {
        place(std::move(n));
        return true;
    }
    bool open(Kind kind) {
        // The check runs before the push, so kMaxDepth containers may be open at once and the next
        // one, the 513th, stops the parse.
        if (stack_.size() >= kMaxDepth) {
            depth_exceeded = true;
            error_offset = *last_;
            return false;
        }
        Node n;
        n.kind = kind;
        stack_.push_back(place(std::move(n)));
        return true;
    }
    bool close() {
        // Replaces the offset of the opening bracket, set by place(), with that of the closing
        // one.
        stack_.back()->offset = *last_;
        stack_.pop_back();
        return true;
    }
};

std::string quoted_list(std::initializer_list<std::string_view> values) {
    std::string out;
    for (auto v : values) {
        if (!out.empty())
            out += ", ";
        out += "`";
        out += v;
        out += "`";
    }
    return out;
}

// Tells an integer too big for 64 bits from a real fraction or exponent, both of which are stored
// as Kind::Float: `18446744073709551616` passes, `1.0` and `1e3` do not.
bool is_integer_literal(std::string_view literal) {
    return literal.find_first_of(".eE") == std::string_view::npos;
}

} // namespace

// The document keeps only a view of the text, and where() reads it again for each error, so the
// caller's buffer must outlive the Document. The nodes own their strings and do not depend on it.
Result<Document> Document::parse(std::string_view text) {
    Document doc;
    doc.text_ = text;
    // nlohmann's lexer would skip this mark silently, so it has to be refused before parsing
    // starts.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        return doc.error_at(0, "byte-order mark before the value");
    std::size_t last = 0;
    Builder builder(&last);
    const char* base = text.data();
    CountingIterator first(base, base, &last);
    CountingIterator end(base + text.size(), base, &last);
    bool ok = nlohmann::json::sax_parse(first, end, &builder);
    // Must come before the `ok` test: hitting the depth limit also makes sax_parse return false,
    // but leaves builder.error empty, and the message would shrink to "invalid JSON".
    if (builder.depth_exceeded)
        return doc.error_at(builder.error_offset,
                            "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!ok)
        return EngineError::make(ErrorCode::E_SPEC, builder.error.empty() ? "invalid JSON" : builder.error);
    doc.root_ = std::move(builder.root);
    return doc;
}

std::string Document::where(std::size_t offset) const {
    if (offset > text_.size())
        offset = text_.size();
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

EngineError Document::error_at(std::size_t offset, std::string_view what) const {
    return EngineError::make(ErrorCode::E_SPEC, std::string(what) + " at " + where(offset));
}

std::string describe(const Node& node) {
    switch (node.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Int: return "integer `" + std::to_string(node.int_value) + "`";
    case Kind::Uint: return "integer `" + std::to_string(node.uint_value) + "`";
    // Prints the literal as it was written, so `1.50` is not reformatted in the message.
    case Kind::Float: return "number `" + node.text + "`";
    case Kind::String: return "string \"" + node.text + "\"";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
    }
    return "value";
}

float to_float_saturating(double value) {
    // Halfway between FLT_MAX and 2^128: from there on, rounding to nearest
    // gives infinity.
    constexpr double kOverflow = 340282356779733661637539395458142568448.0; // 2^128 - 2^103
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    // The comparison includes equality because an exact tie rounds to infinity. 3.4028235e38 lies
    // above FLT_MAX but below the limit, so the cast gives FLT_MAX, while 1e39 gives infinity.
    if (value >= kOverflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

EngineError wrong_type(const Document& doc, const Node& node, std::string_view expected) {
    return doc.error_at(node.offset, "invalid type: " + describe(node) + ", expected " + std::string(expected));
}

// Fails in two ways: a whole number outside the range is an "invalid value", anything else an
// "invalid type". 9223372036854775808 arrives as Uint, one above the maximum, and is the first
// kind; `1.0` is the second, since fractions are not converted even when whole.
Result<std::int64_t> read_i64(const Document& doc, const Node& node) {
    switch (node.kind) {
    case Kind::Int: return node.int_value;
    case Kind::Uint:
        if (node.uint_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(node.uint_value);
        return doc.error_at(node.offset, "invalid value: " + describe(node) + ", expected a signed 64-bit integer");
    case Kind::Float:
        if (is_integer_literal(node.text))
            return doc.error_at(node.offset, "invalid value: " + describe(node) + ", expected a signed 64-bit integer");
        [[fallthrough]];
    default: return wrong_type(doc, node, "a signed 64-bit integer");
    }
}

// `max` sets the accepted range, while `type_name` only words the message, so callers must keep
// the two in step. With the 32-bit maximum, 4294967295 is read and 4294967296 is an invalid value.
Result<std::uint64_t> read_u64(const Document& doc, const Node& node, std::uint64_t max, std::string_view type_name) {
    const std::string expected = "an unsigned " + std::string(type_name) + " integer";
    switch (node.kind) {
    case Kind::Uint:
        if (node.uint_value <= max)
            return node.uint_value;
        return doc.error_at(node.offset, "invalid value: " + describe(node) + ", expected " + expected);
    case Kind::Int: return doc.error_at(node.offset, "invalid value: " + describe(node) + ", expected " + expected);
    case Kind::Float:
        if (is_integer_literal(node.text))
            return doc.error_at(node.offset, "invalid value: " + describe(node) + ", expected " + expected);
        [[fallthrough]];
    default: return wrong_type(doc, node, expected);
    }
}

// Accepts integers as well, so `3` and `3.0` read alike. Integers beyond 2^53 may be rounded to
// the nearest double.
Result<double> read_f64(const Document& doc, const Node& node) {
    switch (node.kind) {
    case Kind::Int: return static_cast<double>(node.int_value);
    case Kind::Uint: return static_cast<double>(node.uint_value);
    case Kind::Float: return node.float_value;
    default: return wrong_type(doc, node, "a number");
    }
}

Result<float> read_f32(const Document& doc, const Node& node) {
    auto value = read_f64(doc, node);
    if (!value)
        return std::move(value).error();
    return to_float_saturating(*value);
}

Result<std::string> read_string(const Document& doc, const Node& node) {
    if (node.kind != Kind::String)
        return wrong_type(doc, node, "a string");
    return node.text;
}

Result<bool> read_bool(const Document& doc, const Node& node) {
    if (node.kind != Kind::Bool)
        return wrong_type(doc, node, "a boolean");
    return node.boolean;
}

// Returns the position within `values`, so the order of that list is part of the contract with the
// caller.
Result<std::size_t> read_enum(const Document& doc, const Node& node, std::string_view enum_name,
                              std::initializer_list<std::string_view> values) {
    const Node* name = &node;
    // The object form is taken only for exactly one key whose value is null. Other objects fall
    // through to the type error below. An unknown name is reported at the key's offset here, not
    // at the closing brace.
    if (node.kind == Kind::Object && node.keys.size() == 1 && node.items[0].kind == Kind::Null) {
        Node key;
        key.kind = Kind::String;
        key.text = node.keys[0];
        key.offset = node.key_offsets[0];
        std::size_t i = 0;
        for (auto v : values) {
            if (v == key.text)
                return i;
            ++i;
        }
        return doc.error_at(key.offset, "unknown variant `" + key.text + "`, expected one of " + quoted_list(values));
    }
    if (name->kind != Kind::String)
        return doc.error_at(node.offset, "invalid type: " + describe(node) + ", expected enum " +
                                             std::string(enum_name) + " (one of " + quoted_list(values) + ")");
    std::size_t i = 0;
    for (auto v : values) {
        if (v == name->text)
            return i;
        ++i;
    }
    return doc.error_at(node.offset, "unknown variant `" + name->text + "`, expected one of " + quoted_list(values));
}

// Only references and views are kept: the document and the characters behind `name` and `keys`
// must outlive the Record. `required` must not exceed the number of keys, since read() indexes the
// table up to it.
Record::Record(const Document& doc, std::string_view name, std::initializer_list<std::string_view> keys,
               std::size_t required)
    : doc_(doc), name_(name), keys_(keys), required_(required), slots_(keys.size(), nullptr) {}

// Fills the slots by position for an array and by name for an object. Object keys outside the
// table are skipped without an error. Use a Record for one read only: slots are not cleared, so a
// second object would report its fields as duplicates.
Status Record::read(const Node& node) {
    // Kept for string() and enumeration(), which may find a key missing later and then have no
    // node of their own to point at.
    end_offset_ = node.offset;
    if (node.kind == Kind::Array) {
        if (node.items.size() > keys_.size())
            return doc_.error_at(node.offset, "invalid length " + std::to_string(node.items.size()) + ", expected " +
                                                  std::string(name_) + " with at most " +
                                                  std::to_string(keys_.size()) + " elements");
        // Counting is enough here because the required keys come first in the table: with two
        // required, a two-element array fills exactly slots 0 and 1.
        if (node.items.size() < required_)
            return doc_.error_at(node.offset, "invalid length " + std::to_string(node.items.size()) + ", expected " +
                                                  std::string(name_) + " with at least " +
                                                  std::to_string(required_) + " elements");
        for (std::size_t i = 0; i < node.items.size(); ++i)
            slots_[i] = &node.items[i];
        return {};
    }
    if (node.kind != Kind::Object)
        return type_error(node, name_);
    for (std::size_t m = 0; m < node.keys.size(); ++m) {
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            if (keys_[k] != node.keys[m])
                continue;
            if (slots_[k])
                return doc_.error_at(node.key_offsets[m], "duplicate field `" + node.keys[m] + "`");
            slots_[k] = &node.items[m];
        }
    }
    // This tests presence, not content: a required key holding null passes and is left to the
    // field reader to judge.
    for (std::size_t k = 0; k < required_; ++k)
        if (!slots_[k])
            return doc_.error_at(node.offset, "missing field `" + std::string(keys_[k]) + "`");
    return {};
}

EngineError Record::type_error(const Node& node, std::string_view expected) const {
    return wrong_type(doc_, node, expected);
}

// There is no default to fall back on, so a missing key is an error here even when it was not
// among the required ones.
Result<std::string> Record::string(std::size_t index) const {
    if (!slots_[index])
        return doc_.error_at(end_offset_, "missing field `" + std::string(keys_[index]) + "`");
    return read_string(doc_, *slots_[index]);
}

// The default covers only a missing key; an explicit null is a wrong type. The same holds for i64,
// u64 and f32.
Result<bool> Record::boolean(std::size_t index, bool absent) const {
    return slots_[index] ? read_bool(doc_, *slots_[index]) : Result<bool>(absent);
}

Result<std::int64_t> Record::i64(std::size_t index, std::int64_t absent) const {
    return slots_[index] ? read_i64(doc_, *slots_[index]) : Result<std::int64_t>(absent);
}

Result<std::uint64_t> Record::u64(std::size_t index, std::uint64_t absent) const {
    return slots_[index] ? read_u64(doc_, *slots_[index], std::numeric_limits<std::uint64_t>::max(), "64-bit")
                         : Result<std::uint64_t>(absent);
}

Result<float> Record::f32(std::size_t index, float absent) const {
    return slots_[index] ? read_f32(doc_, *slots_[index]) : Result<float>(absent);
}

// Merges a missing key and an explicit null into an empty optional, while a value of the wrong
// type still fails. The cast to T loses nothing only if `read` has already limited the range, as
// opt_u32 does by passing the 32-bit maximum.
template <typename T, typename Read>
static Result<std::optional<T>> optional_of(const Node* node, Read read) {
    if (!node || node->kind == Kind::Null)
        return std::optional<T>{};
    auto value = read(*node);
    if (!value)
        return std::move(value).error();
    return std::optional<T>(static_cast<T>(*value));
}

Result<std::optional<std::int64_t>> Record::opt_i64(std::size_t index) const {
    return optional_of<std::int64_t>(slots_[index], [&](const Node& n) { return read_i64(doc_, n); });
}

Result<std::optional<std::uint64_t>> Record::opt_u64(std::size_t index) const {
    return optional_of<std::uint64_t>(slots_[index], [&](const Node& n) {
        return read_u64(doc_, n, std::numeric_limits<std::uint64_t>::max(), "64-bit");
    });
}

Result<std::optional<std::uint32_t>> Record::opt_u32(std::size_t index) const {
    return optional_of<std::uint32_t>(slots_[index], [&](const Node& n) {
        return read_u64(doc_, n, std::numeric_limits<std::uint32_t>::max(), "32-bit");
    });
}

Result<std::optional<float>> Record::opt_f32(std::size_t index) const {
    return optional_of<float>(slots_[index], [&](const Node& n) { return read_f32(doc_, n); });
}

Result<std::optional<std::string>> Record::opt_string(std::size_t index) const {
    return optional_of<std::string>(slots_[index], [&](const Node& n) { return read_string(doc_, n); });
}

Result<std::size_t> Record::enumeration(std::size_t index, std::string_view enum_name,
                                        std::initializer_list<std::string_view> values) const {
    if (!slots_[index])
        return doc_.error_at(end_offset_, "missing field `" + std::string(keys_[index]) + "`");
    return read_enum(doc_, *slots_[index], enum_name, values);
}

} // namespace zuvo::json
