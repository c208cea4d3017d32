#pragma once
// Dense row-major arrays. `Tensor` (32-bit floats) is what callers feed and
// get back; `DimArray` holds the integer tensors of a graph (shapes, pads,
// indices), whose elements may depend on the time symbol while a model is
// being typed.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "denoiser/infer/tdim.h"

namespace zuvo::infer {

using Shape = std::vector<std::int64_t>;

std::int64_t element_count(const Shape& shape);
std::string to_string(const Shape& shape);
// Row-major strides of a shape, in elements.
Shape strides_of(const Shape& shape);

template <typename T>
struct Array {
    using value_type = T;
    Shape shape;
    std::vector<T> data;

    Array() = default;
    explicit Array(Shape s) : shape(std::move(s)), data(static_cast<size_t>(element_count(shape))) {}
    Array(Shape s, std::vector<T> d) : shape(std::move(s)), data(std::move(d)) {}

    std::int64_t size() const { return static_cast<std::int64_t>(data.size()); }
    size_t rank() const { return shape.size(); }
    // Sets the shape, keeping the buffer when the element count is unchanged.
    void reshape_to(const Shape& s) {
        shape = s;
        data.resize(static_cast<size_t>(element_count(shape)));
    }
};

using Tensor = Array<float>;
using DimArray = Array<TDim>;

// A value flowing through a graph: float data or integer (possibly symbolic) data.
using Value = std::variant<Tensor, DimArray>;

inline bool is_float(const Value& v) { return v.index() == 0; }
inline const Shape& shape_of(const Value& v) {
    return v.index() == 0 ? std::get<0>(v).shape : std::get<1>(v).shape;
}

} // namespace zuvo::infer
