// The six GLSL texts of the renderer. The maths is that of the draws: the
// vertex stage places the unit quad in the window (fit, rotation, mirrors,
// zoom and pan), the fragment stages sample, convert colours from Adobe RGB
// to sRGB for display, show a mask or split two images at a window column.
#include "glrenderer/ShaderSources.h"

#include <array>
#include <cstring>

namespace vusk {

namespace {

// The first part of every fragment shader. The conversions work per channel
// and clamp where a step could leave 0..1, so pow never sees a negative base.
constexpr char kCommonFragment[] = R"GLSL(#version 300 es
#define PREC highp
precision PREC float;

layout(location = 0) out PREC vec4 FragColor;

PREC vec3 sRGB_To_linear(PREC vec3 c) {
    PREC vec3 low = c / 12.92;
    PREC vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
    return clamp(mix(high, low, lessThanEqual(c, vec3(0.04045))), 0.0, 1.0);
}

PREC vec3 linear_To_sRGB(PREC vec3 c) {
    PREC vec3 low = 12.92 * c;
    PREC vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return clamp(mix(high, low, lessThanEqual(c, vec3(0.0031308))), 0.0, 1.0);
}

PREC vec3 AdobeRGB_To_XYZ(PREC vec3 c) {
    PREC vec3 l = sRGB_To_linear(clamp(c, 0.0, 1.0));
    PREC vec3 xyz = vec3(dot(vec3(0.79752, 0.13525, 0.03143), l),
                         dot(vec3(0.28799, 0.71188, 0.00120), l),
                         dot(vec3(0.00002, 0.00003, 0.82494), l));
    return clamp(xyz, 0.0, 1.0);
}

PREC vec3 XYZ_To_sRGB(PREC vec3 c) {
    PREC vec3 rgb = vec3(dot(vec3(3.1340956588392700, -1.61740040574531, -0.4906377640637320), c),
                         dot(vec3(-0.9787926865366860, 1.91629490006743, 0.0334536280208891), c),
                         dot(vec3(0.0719711279063701, -0.22898710999940, 1.4053801981060100), c));
    return linear_To_sRGB(clamp(rgb, 0.0, 1.0));
}
)GLSL";

// The declarations and orientation functions of the vertex stage; on their
// own they serve a vertex shader that brings its own main.
constexpr char kCommonVertex[] = R"GLSL(#version 300 es
layout(location = 0) in vec3 pos;
layout(location = 1) in vec2 texcoord;

uniform vec2 window_size;
uniform vec2 img_rect_size;
uniform float img_zoom;
uniform vec2 img_offset;
uniform vec4 rotation_info;
uniform sampler2D tex1;

out vec2 Texcoord;
out float cm;

// Only exact quarter turns swap the image's sides; any other angle leaves it.
bool swapsSides(float r) {
    return r == 90.0 || r == 270.0;
}

vec2 rotated(vec2 p, float r) {
    if (r == 90.0) return vec2(-p.y, p.x);
    if (r == 180.0) return vec2(-p.x, -p.y);
    if (r == 270.0) return vec2(p.y, -p.x);
    return p;
}

vec2 mirrored(vec2 p, bool hflip, bool vflip) {
    if (hflip) p.x = -p.x;
    if (vflip) p.y = -p.y;
    return p;
}
)GLSL";

// Relies on common.fs ahead of it for #version, PREC, FragColor and the conversions. With amount
// 300, an image 400 wide after zoom and a window of 1000, af is (300 - 200) / 200 = 0.5 and wc is
// 0.5 * 500 * 0.4 + 500 = 600, which is 300 plus the left margin of 300. Columns from 600 on show
// texA, those before it texB. With img_zoom 0, amount itself is the window column.
constexpr char kCompareFragment[] = R"GLSL(in PREC vec2 Texcoord;
in PREC float cm;

uniform sampler2D texA;
uniform sampler2D texB;
uniform PREC float amount;
uniform PREC float img_zoom;
uniform PREC float do_convertion;
uniform PREC vec2 img_rect_size;
uniform PREC vec2 window_size;

void main() {
    // A zoomed image narrower than the window is centred: the split then
    // counts from its left edge, amount + (window width - image width) / 2.
    PREC float wc = amount;
    PREC float R = img_rect_size.x * img_zoom;
    if (img_zoom != 0.0 && R < window_size.x) {
        PREC float af = (amount - 0.5 * R) / (0.5 * R);
        wc = af * 0.5 * window_size.x * (R / window_size.x) + 0.5 * window_size.x;
    }
    PREC vec4 a = texture(texA, Texcoord);
    PREC vec4 b = texture(texB, Texcoord);
    PREC vec4 c = gl_FragCoord.x >= wc ? a : b;
    if (do_convertion != 0.0) c.rgb = XYZ_To_sRGB(AdobeRGB_To_XYZ(c.rgb));
    c.rgb = c.rgb * cm;
    FragColor = c;
}
)GLSL";

// Needs common.fs before it in the path list, like the other fragment texts without a #version
// line. The conversion and the factor cm change only the colour; alpha passes through from the
// texture.
constexpr char kTexturedQuadFragment[] = R"GLSL(in PREC vec2 Texcoord;
in PREC float cm;

uniform sampler2D tex1;
uniform PREC float do_convertion;

void main() {
    PREC vec4 c = texture(tex1, Texcoord);
    if (do_convertion != 0.0) c.rgb = XYZ_To_sRGB(AdobeRGB_To_XYZ(c.rgb));
    c.rgb = c.rgb * cm;
    FragColor = c;
}
)GLSL";

// The complete vertex stage: the declarations above and its main.
constexpr char kTexturedQuadVertexMain[] = R"GLSL(
void main() {
    float r = rotation_info.x;
    vec2 imageSize = swapsSides(r) ? img_rect_size.yx : img_rect_size;
    float iw = imageSize.x;
    float ih = imageSize.y;
    vec2 scale = vec2(iw / window_size.x, ih / window_size.y);
    float windowAspect = window_size.x / window_size.y;
    vec2 fit;
    if (iw / window_size.x > ih / window_size.y)
        fit = vec2(1.0, (ih / iw) * windowAspect);
    else
        fit = vec2(1.0 / (ih / iw) / windowAspect, 1.0);
    cm = 1.0;

    vec2 p = mirrored(rotated(pos.xy, r), rotation_info.y != 0.0, rotation_info.z != 0.0);
    if (img_zoom == 0.0) {
        // An image that is small beside the window fills it.
        if (scale.x > 0.75 || scale.y > 0.75) p = p * fit;
    } else {
        p = p + vec2(2.0 * img_offset.x / iw, 2.0 * img_offset.y / ih);
        p = p * scale;
        p = p * img_zoom;
    }
    gl_Position = vec4(p, 1.0, 1.0);
    // From the unrotated corner: the first row of the texture lies at the bottom.
    Texcoord = pos.xy * 0.5 + 0.5;
}
)GLSL";

// Joins two literals at compile time into one text with a single terminator. "ab" and "cd" are
// arrays of 3 characters each and give 3 + 3 - 1 = 5: four letters and the closing zero.
template <std::size_t A, std::size_t B>
constexpr std::array<char, A + B - 1> joined(const char (&a)[A], const char (&b)[B]) {
    std::array<char, A + B - 1> text{};
    // Stops before the terminator of the first text; a zero left there would end up inside the
    // shader source.
    for (std::size_t i = 0; i + 1 < A; ++i) text[i] = a[i];
    // Starts at A - 1, where that terminator would have stood, and copies the second text
    // including its own.
    for (std::size_t i = 0; i < B; ++i) text[A - 1 + i] = b[i];
    return text;
}

// Already contains the common vertex text, so its path list must not name common.vs as well, or
// #version and the declarations would appear twice. In its main, with img_zoom 0, an 800 x 400
// image in an 800 x 800 window has scale (1, 0.5) and fit (1, 0.5), so the quad covers half the
// height. A 400 x 200 image has scale (0.5, 0.25), below the 0.75 limit, and is stretched over the
// whole window.
constexpr auto kTexturedQuadVertex = joined(kCommonVertex, kTexturedQuadVertexMain);

constexpr char kTexturedQuadMaskFragment[] = R"GLSL(in PREC vec2 Texcoord;
in PREC float cm;

uniform sampler2D tex1;
uniform PREC float do_convertion;

void main() {
    PREC float m = texture(tex1, Texcoord).r;
    FragColor = vec4(m * cm, 0.0, 0.0, m);
}
)GLSL";

// The size leaves out the terminator, because compileShaderSources passes it to GL as the string's
// length. The row keeps only a pointer, so the text must have static storage, as the constants
// above do.
template <std::size_t N>
constexpr ShaderSourceEntry row(const char* name, const char (&text)[N]) {
    return ShaderSourceEntry{name, text, N - 1};
}

// The same for a text built by joined, whose array also ends in one zero.
template <std::size_t N>
constexpr ShaderSourceEntry row(const char* name, const std::array<char, N>& text) {
    return ShaderSourceEntry{name, text.data(), N - 1};
}

}  // namespace

// findShaderSource stops at the row with the null name, so new rows must go before it. The names
// are matched against the file-name part of the shader paths.
const ShaderSourceEntry kShaderSources[] = {
    row("common.fs", kCommonFragment),
    row("common.vs", kCommonVertex),
    row("compare.fs", kCompareFragment),
    row("textured_quad.fs", kTexturedQuadFragment),
    row("textured_quad.vs", kTexturedQuadVertex),
    row("textured_quad_mask.fs", kTexturedQuadMaskFragment),
    ShaderSourceEntry{nullptr, nullptr, 0},
};

// The comparison is exact, including case. The returned text belongs to the table and must not be
// freed; a null name finds nothing, and size may be null if the caller does not need it.
const char* findShaderSource(const char* name, std::size_t* size) {
    for (const ShaderSourceEntry* entry = kShaderSources; name && entry->name; ++entry) {
        if (std::strcmp(entry->name, name) == 0) {
            if (size) *size = static_cast<std::size_t>(entry->size);
            return entry->text;
        }
    }
    // A miss also sets the size, so the caller never keeps a stale length beside the null text.
    if (size) *size = 0;
    return nullptr;
}

}  // namespace vusk
