/*
 * Derives element counts, printed text and row-major strides from a shape alone.
 */
#include "denoiser/infer/tensor.h"

namespace zuvo::infer {

std::int64_t element_count(const Shape& shape) {
    // An empty shape keeps this 1: a scalar has one element.
    std::int64_t n = 1;
    for (auto d : shape) n *= d;
    return n;
}

std::string to_string(const Shape& shape) {
    std::string s = "[";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i) s += ",";
        s += std::to_string(shape[i]);
    }
    return s + "]";
}

Shape strides_of(const Shape& shape) {
    Shape st(shape.size(), 1);
    // {2,3,4} gives {12,4,1}; the last axis always steps by 1.
    for (size_t i = shape.size(); i-- > 1;) st[i - 1] = st[i] * shape[i];
    return st;
}

} // namespace zuvo::infer
