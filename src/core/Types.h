// Pixel and geometry value types shared by the whole library.
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <type_traits>

#include "core/Export.h"

namespace vusk {

// Pixel types are packed structs of their channels in memory order, so an
// array of them is an interleaved buffer that codecs and converters can use.

template <typename T>
struct VUSK_API PixelRGB {
    T r{}, g{}, b{};
    constexpr PixelRGB() = default;
    constexpr PixelRGB(T r_, T g_, T b_) : r(r_), g(g_), b(b_) {}
    // A grey pixel; only the float working pixel has it.
    constexpr explicit PixelRGB(T v) requires std::is_same_v<T, float> : r(v), g(v), b(v) {}
    constexpr bool operator==(const PixelRGB&) const = default;
};

template <typename T>
struct VUSK_API PixelRGBA {
    T r{}, g{}, b{}, a{};
    constexpr PixelRGBA() = default;
    constexpr PixelRGBA(T r_, T g_, T b_, T a_) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const PixelRGBA&) const = default;
};

template <typename T>
struct VUSK_API PixelBGR {
    T b{}, g{}, r{};
    constexpr PixelBGR() = default;
    constexpr PixelBGR(T b_, T g_, T r_) : b(b_), g(g_), r(r_) {}
    constexpr bool operator==(const PixelBGR&) const = default;
};

template <typename T>
struct VUSK_API PixelBGRA {
    T b{}, g{}, r{}, a{};
    constexpr PixelBGRA() = default;
    constexpr PixelBGRA(T b_, T g_, T r_, T a_) : b(b_), g(g_), r(r_), a(a_) {}
    constexpr bool operator==(const PixelBGRA&) const = default;
};

template <typename T>
struct VUSK_API PixelARGB {
    T a{}, r{}, g{}, b{};
    constexpr PixelARGB() = default;
    constexpr PixelARGB(T a_, T r_, T g_, T b_) : a(a_), r(r_), g(g_), b(b_) {}
    constexpr bool operator==(const PixelARGB&) const = default;
};

static_assert(sizeof(PixelRGB<float>) == 12 && sizeof(PixelRGB<unsigned char>) == 3);
static_assert(sizeof(PixelRGBA<float>) == 16 && sizeof(PixelBGRA<unsigned char>) == 4);
static_assert(sizeof(PixelRGB<unsigned short>) == 6 && sizeof(PixelARGB<float>) == 16);

template <typename T>
struct VUSK_API _Size {
    T width{}, height{};
    constexpr _Size() = default;
    constexpr _Size(T w, T h) : width(w), height(h) {}
    constexpr bool operator==(const _Size&) const = default;
    // In 64 bits: sizes read from files reach here before any image checks
    // them, and 65536 x 65536 already overflows an int.
    constexpr std::int64_t area() const requires std::is_same_v<T, int> {
        return static_cast<std::int64_t>(width) * height;
    }
};

template <typename T>
struct VUSK_API _Point {
    T x{}, y{};
    constexpr _Point() = default;
    constexpr _Point(T x_, T y_) : x(x_), y(y_) {}
    constexpr bool operator==(const _Point&) const = default;
};

template <typename T>
struct VUSK_API _Rect {
    T x{}, y{}, width{}, height{};
    constexpr _Rect() = default;
    constexpr _Rect(T x_, T y_, T w, T h) : x(x_), y(y_), width(w), height(h) {}
    constexpr bool operator==(const _Rect&) const = default;
    constexpr _Size<T> size() const { return {width, height}; }
    // Nothing is clamped: a negative inset grows the rectangle.
    constexpr _Rect inset(T dx, T dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    // The empty rectangle stands for "the whole image" wherever a region is taken.
    constexpr bool isEmptyRect() const { return x == 0 && y == 0 && width == 0 && height == 0; }
};

inline std::ostream& operator<<(std::ostream& os, const _Size<int>& s) {
    return os << "(w:" << s.width << " h:" << s.height << ")";
}

inline std::ostream& operator<<(std::ostream& os, const _Rect<int>& r) {
    return os << "(x:" << r.x << " y:" << r.y << " w:" << r.width << " h:" << r.height << ")";
}

inline constexpr float kSmallestNormalFloat = 1.1754944e-38f;

// Equal when identical; a non-zero value never equals zero; otherwise a
// relative tolerance below the spacing of adjacent floats.
inline bool isFloatEqual(float a, float b) {
    if (a == b) return true;
    const float d = std::fabs(a - b);
    if (a == 0.0f || b == 0.0f || d < kSmallestNormalFloat) return false;
    return d / (std::fabs(a) + std::fabs(b)) < 1e-8f;
}

inline float clampUnit(float c) {
    // `!(c > 0)` sends NaN to 0 as well.
    if (!(c > 0.0f)) return 0.0f;
    return c > 1.0f ? 1.0f : c;
}

inline float clampValue(float v) { return clampUnit(v); }
inline PixelRGB<float> clampValue(PixelRGB<float> p) { return {clampUnit(p.r), clampUnit(p.g), clampUnit(p.b)}; }
inline PixelRGBA<float> clampValue(PixelRGBA<float> p) {
    return {clampUnit(p.r), clampUnit(p.g), clampUnit(p.b), 1.0f};
}
inline PixelRGB<unsigned char> clampValue(PixelRGB<unsigned char> p) { return p; }

class VUSK_API VuskException : public std::exception {
public:
    explicit VuskException(const std::string& message) : message_(message) {}
    VuskException(const VuskException&) = default;
    VuskException(VuskException&&) noexcept = default;
    // Move assignment copies, so a moved-from exception still reports its text.
    VuskException& operator=(const VuskException& o) {
        if (this != &o) message_ = o.message_;
        return *this;
    }
    VuskException& operator=(VuskException&& o) noexcept {
        if (this != &o) message_ = o.message_;
        return *this;
    }
    ~VuskException() override = default;

    const std::string& msg() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace vusk
