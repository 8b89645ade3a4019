#include "frame/Globals.h"

#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <optional>
#include <string>

#include "core/PowLut.h"
#include "frame/Settings.h"

namespace vusk {

namespace {

std::optional<std::uint64_t> parseUnsigned(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

const LutDefaults& lutDefaults() {
    static const LutDefaults defaults = readLutDefaults(settings());
    return defaults;
}

}  // namespace

LutDefaults readLutDefaults(const boost::property_tree::ptree& tree) {
    LutDefaults d;
    if (const auto v = tree.get_optional<bool>("default_lut_interpolate")) d.interpolate = *v;
    // Parsed by hand: a stream read of "-5" into an unsigned value wraps
    // around instead of failing.
    if (const auto text = tree.get_optional<std::string>("default_lut_size"))
        if (const auto v = parseUnsigned(*text)) d.size = *v;
    return d;
}

bool defaultLutInterpolate() { return lutDefaults().interpolate; }

std::uint64_t defaultLutSize() { return lutDefaults().size; }

bool verboseLut() { return settings().get<bool>("verbose_lut", false); }

namespace {

// Every power table, whichever area builds it, reports under this switch.
[[maybe_unused]] const bool kPowLutReportingSet = setPowLutReporting(&verboseLut);

}  // namespace

std::mutex& rawDenoiseMutex() {
    static std::mutex m;
    return m;
}

std::mutex& updateListenerMutex() {
    static std::mutex m;
    return m;
}

std::mutex& filterRegistrationMutex() {
    static std::mutex m;
    return m;
}

std::mutex& tiledDenoiseMutex() {
    static std::mutex m;
    return m;
}

std::mutex& tiledGrainMutex() {
    static std::mutex m;
    return m;
}

std::mutex& faceDetectionMutex() {
    static std::mutex m;
    return m;
}

std::mutex& timingReportMutex() {
    static std::mutex m;
    return m;
}

}  // namespace vusk
