// A 68-point face in the landmark layout of the face detector, placed and
// scaled for synthetic face tests: an upright face of the given width
// (landmark 0 to landmark 16) centred between its jaw ends at (cx, cy),
// turned by angle radians (positive turns the second eye down).
#pragma once

#include <array>
#include <cmath>
#include <numbers>

#include "core/Detections.h"

namespace vusk::test {

inline FaceLandmarks templateFace(float cx, float cy, float width, float angle = 0.0f) {
    // In face widths, x to the right and y down, origin between the jaw ends.
    static const std::array<std::array<float, 2>, 68> unit = [] {
        std::array<std::array<float, 2>, 68> u{};
        for (int i = 0; i <= 16; ++i) {
            const double t = std::numbers::pi * i / 16.0;
            u[i] = {static_cast<float>(-0.5 * std::cos(t)), static_cast<float>(0.6 * std::sin(t))};
        }
        for (int j = 0; j < 5; ++j) {
            const float arch = -0.04f * static_cast<float>(std::sin(std::numbers::pi * j / 4.0));
            u[17 + j] = {-0.40f + 0.08f * j, -0.26f + arch};
            u[22 + j] = {0.08f + 0.08f * j, -0.26f + arch};
        }
        for (int j = 0; j < 4; ++j) u[27 + j] = {0.0f, -0.14f + 0.08f * j};
        for (int j = 0; j < 5; ++j) u[31 + j] = {-0.08f + 0.04f * j, 0.18f};
        const float eye[6][2] = {{-0.32f, -0.10f}, {-0.26f, -0.14f}, {-0.18f, -0.14f},
                                 {-0.12f, -0.10f}, {-0.18f, -0.06f}, {-0.26f, -0.06f}};
        for (int j = 0; j < 6; ++j) {
            u[36 + j] = {eye[j][0], eye[j][1]};
            // The second eye is the mirror image, its corner 42 inside.
            u[42 + j] = {-eye[(3 + 6 - j) % 6][0], eye[(3 + 6 - j) % 6][1]};
        }
        const float lips[20][2] = {{-0.20f, 0.32f}, {-0.12f, 0.28f}, {-0.05f, 0.26f}, {0.00f, 0.27f},  {0.05f, 0.26f},
                                   {0.12f, 0.28f},  {0.20f, 0.32f},  {0.12f, 0.38f},  {0.05f, 0.41f},  {0.00f, 0.42f},
                                   {-0.05f, 0.41f}, {-0.12f, 0.38f}, {-0.16f, 0.32f}, {-0.06f, 0.30f}, {0.00f, 0.30f},
                                   {0.06f, 0.30f},  {0.16f, 0.32f},  {0.06f, 0.36f},  {0.00f, 0.37f},  {-0.06f, 0.36f}};
        for (int j = 0; j < 20; ++j) u[48 + j] = {lips[j][0], lips[j][1]};
        return u;
    }();
    const float c = std::cos(angle), s = std::sin(angle);
    FaceLandmarks face{};
    for (std::size_t i = 0; i < 68; ++i) {
        const float x = unit[i][0] * width, y = unit[i][1] * width;
        face[i] = {static_cast<int>(std::lround(cx + c * x - s * y)),
                   static_cast<int>(std::lround(cy + s * x + c * y))};
    }
    return face;
}

}  // namespace vusk::test
