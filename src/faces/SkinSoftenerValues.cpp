/*
 * Turns an effect's parameters and settings into the numbers the skin softener works with. A
 * parameter found by name takes precedence; percentages are scaled by kPercent, while settings are
 * used as stored. Detail sizes differ: there the parameter scales the setting instead of replacing
 * it.
 */
#include "faces/SkinSoftenerValues.h"

#include <cmath>

namespace vusk {

namespace {

constexpr float kPercent = 0.01f;

struct SizeKeys {
    const char* parameter;
    const char* setting;
    float fallback;
};

// Indexed by DetailSize, so the rows must keep the order of its enumerators.
constexpr SizeKeys kSizeKeys[] = {
    {"Smallest details size", "size_smallest", 0.002f},
    {"Small details size", "size_small", 0.0035f},
    {"Medium details size", "size_medium", 0.01f},
    {"Large details size", "size_large", 0.02f},
};

}  // namespace

float readAmountFactor(const Effect& effect) {
    // An "Amount" of 150 gives 1.5, the same as the default setting.
    if (const Parameter* p = findParameter(effect.parameters(), "Amount")) return p->value() * kPercent;
    return effect.effectSettings().get<float>("amount_coefficient", 1.5f);
}

float readColorRange(const Effect& effect) {
    if (const Parameter* p = findParameter(effect.parameters(), "Color range")) return p->value() * kPercent;
    return effect.effectSettings().get<float>("color_range", 0.5f);
}

float readColorExclusionRange(const Effect& effect, float colorRange) {
    if (const Parameter* p = findParameter(effect.parameters(), "Color exclusion range")) return p->value() * kPercent;
    // No setting is consulted here: a colour range of 0.3 leaves an exclusion of 0.7.
    return 1.0f - colorRange;
}

bool readShowMask(const Effect& effect) {
    if (const Parameter* p = findParameter(effect.parameters(), "Show mask")) return p->value() > 0.5f;
    return effect.effectSettings().get<bool>("show_mask", false);
}

float readDetailSize(const Effect& effect, DetailSize size) {
    const SizeKeys& keys = kSizeKeys[static_cast<int>(size)];
    const float s = effect.effectSettings().get<float>(keys.setting, keys.fallback);
    // 50 is neutral, as e^0 = 1; 0 divides the size by e and 100 multiplies it by e. A medium size
    // of 0.01 thus runs from about 0.0037 to 0.0272.
    if (const Parameter* p = findParameter(effect.parameters(), keys.parameter))
        return s * std::exp(2.0f * (p->value() * kPercent - 0.5f));
    return s;
}

}  // namespace vusk
