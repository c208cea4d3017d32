/*
 * Multiplies, divides and prints dimensions of the form a·S + b, giving an empty result where the
 * answer would leave that form.
 */
#include "denoiser/infer/tdim.h"

namespace zuvo::infer {

std::optional<TDim> TDim::mul(TDim x, TDim y) {
    // A constant x has no S part, so its b_ scales both parts of y.
    if (x.is_const()) return TDim(x.b_ * y.a_, x.b_ * y.b_);
    if (y.is_const()) return TDim(y.b_ * x.a_, y.b_ * x.b_);
    return std::nullopt;
}

std::optional<TDim> TDim::div_exact(std::int64_t d) const {
    // Both parts must divide: 6S+4 by 2 gives 3S+2, but 6S+3 is refused.
    if (d == 0 || a_ % d != 0 || b_ % d != 0) return std::nullopt;
    return TDim(a_ / d, b_ / d);
}

std::string TDim::to_string() const {
    if (a_ == 0) return std::to_string(b_);
    std::string s = a_ == 1 ? "S" : std::to_string(a_) + "S";
    if (b_ > 0) s += "+" + std::to_string(b_);
    // A negative number brings its own sign, as in 2S-3.
    if (b_ < 0) s += std::to_string(b_);
    return s;
}

std::string to_string(const SymShape& shape) {
    std::string s = "[";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i) s += ",";
        s += shape[i].to_string();
    }
    return s + "]";
}

} // namespace zuvo::infer
