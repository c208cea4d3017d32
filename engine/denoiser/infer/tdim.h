#pragma once
// A tensor dimension that may depend on the stream's time symbol "S":
// the affine form a·S + b. Whole-sequence models carry S; a streaming model
// has S = 1 frame and every dimension is a plain number again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::infer {

class TDim {
public:
    constexpr TDim() = default;
    constexpr TDim(std::int64_t value) : b_(value) {}
    static constexpr TDim symbol() { return TDim(1, 0); }

    bool is_const() const { return a_ == 0; }
    std::int64_t value() const { return b_; }          // only when is_const()
    std::int64_t coef() const { return a_; }
    std::int64_t offset() const { return b_; }
    std::int64_t eval(std::int64_t s) const { return a_ * s + b_; }

    friend TDim operator+(TDim x, TDim y) { return TDim(x.a_ + y.a_, x.b_ + y.b_); }
    friend TDim operator-(TDim x, TDim y) { return TDim(x.a_ - y.a_, x.b_ - y.b_); }
    friend bool operator==(TDim x, TDim y) { return x.a_ == y.a_ && x.b_ == y.b_; }
    // Products stay affine only when one side is a number.
    static std::optional<TDim> mul(TDim x, TDim y);
    // Exact division by a number; empty when the result is not whole.
    std::optional<TDim> div_exact(std::int64_t d) const;

    std::string to_string() const;

private:
    constexpr TDim(std::int64_t a, std::int64_t b) : a_(a), b_(b) {}
    std::int64_t a_ = 0;
    std::int64_t b_ = 0;
};

using SymShape = std::vector<TDim>;

std::string to_string(const SymShape& shape);

} // namespace zuvo::infer
