#pragma once
// Floating-point to integer conversion that is defined for every input:
// values beyond the type's range give its nearest limit, NaN gives 0, the
// rest truncate toward zero as a cast does.

#include <concepts>
#include <limits>

namespace zuvo {

template <std::integral T>
constexpr T saturate_cast(double value) {
    constexpr T lowest = std::numeric_limits<T>::min();
    constexpr T highest = std::numeric_limits<T>::max();
    // highest + 1 is a power of two, exact as a double.
    constexpr double above = (static_cast<double>(highest / 2) + 1.0) * 2.0;
    if (value != value) return 0;
    if (value >= above) return highest;
    if (value <= static_cast<double>(lowest)) return lowest;
    return static_cast<T>(value);
}

} // namespace zuvo
