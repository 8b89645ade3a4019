// Ready-made parameter descriptions that several effects copy into their own
// parameter lists. Each entry uses the identity value mapping and is not hidden.
#pragma once

#include <array>

namespace vusk {

struct BuiltinParameter {
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
};

// The tuning controls that the dynamic-contrast effects list first when made
// under their expert identifiers.
inline constexpr std::array<BuiltinParameter, 7> kDynamicContrastTuning{{
    {"Histogram smoothing", 0.0f, 100.0f, 30.0f},
    {"Shadows", 0.0f, 200.0f, 100.0f},
    {"Highlights", 0.0f, 200.0f, 150.0f},
    {"Histogram correction", -100.0f, 100.0f, -25.0f},
    {"Grid size", 2.0f, 32.0f, 15.0f},
    {"Saturation", 0.0f, 100.0f, 24.0f},
    {"Filtering Mode", 0.0f, 20.0f, 10.0f},
}};

using FillColorParameters = std::array<BuiltinParameter, 4>;

// Fill colours as "R", "G", "B", "A" on 0..1, by preset number.
inline constexpr std::array<FillColorParameters, 6> kFillColorPresets{{
    {{{"R", 0, 1, 0}, {"G", 0, 1, 0}, {"B", 0, 1, 0}, {"A", 0, 1, 1}}},  // 0 black
    {{{"R", 0, 1, 1}, {"G", 0, 1, 1}, {"B", 0, 1, 1}, {"A", 0, 1, 1}}},  // 1 white
    {{{"R", 0, 1, 1}, {"G", 0, 1, 0}, {"B", 0, 1, 0}, {"A", 0, 1, 1}}},  // 2 red
    {{{"R", 0, 1, 0}, {"G", 0, 1, 1}, {"B", 0, 1, 0}, {"A", 0, 1, 1}}},  // 3 green
    {{{"R", 0, 1, 0}, {"G", 0, 1, 0}, {"B", 0, 1, 1}, {"A", 0, 1, 1}}},  // 4 blue
    {{{"R", 0, 1, 0}, {"G", 0, 1, 0}, {"B", 0, 1, 0}, {"A", 0, 1, 0}}},  // 5 transparent
}};

inline constexpr int kTransparentFillPreset = 5;

// The preset of that number; any other number writes a warning line on
// standard error and gives the transparent preset.
const FillColorParameters& fillColorPreset(int preset);

}  // namespace vusk
