/*
 * Draws textured quads and split comparisons into a headless OpenGL context and checks the pixels
 * read back. The fixture owns the context, the textures made by a test and the last frame read. A
 * test calls Init, makes textures, draws, and then reads the frame; the pixel helpers look only at
 * that stored copy. TearDown removes the renderer's programs and geometry before the textures,
 * while the context still exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "HeadlessGLContext.h"
#include "glrenderer/GLLoader.h"
#include "glrenderer/GLRenderer.h"
#include "glrenderer/ShaderPrograms.h"

namespace vusk {
namespace {

using test::anyLineHas;
using test::logLinesOf;

// The window is twice as wide as high, and the expected columns and rows below are worked out for
// this size.
constexpr int kWidth = 1000;
constexpr int kHeight = 500;

using Rgba = std::array<int, 4>;

// The display conversion of the fragment stage, Adobe RGB to sRGB, on the CPU.
double toLinear(double c) {
    // The sRGB decoding curve: a straight line near black, a power curve above it; 0.5 becomes
    // about 0.214.
    return std::clamp(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4), 0.0, 1.0);
}
double toEncoded(double c) {
    return std::clamp(c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055, 0.0, 1.0);
}
// Goes from linear RGB through XYZ to linear sRGB, clamping after each step. The clamps decide the
// result for strong colours: pure green yields about -0.73 red and 1.23 green, which become 0 and
// 1.
std::array<double, 3> convertedForDisplay(std::array<double, 3> rgb) {
    for (double& c : rgb) c = toLinear(std::clamp(c, 0.0, 1.0));
    const auto& [r, g, b] = rgb;
    const double x = std::clamp(0.79752 * r + 0.13525 * g + 0.03143 * b, 0.0, 1.0);
    const double y = std::clamp(0.28799 * r + 0.71188 * g + 0.00120 * b, 0.0, 1.0);
    const double z = std::clamp(0.00002 * r + 0.00003 * g + 0.82494 * b, 0.0, 1.0);
    return {toEncoded(std::clamp(3.1340956588392700 * x - 1.61740040574531 * y - 0.4906377640637320 * z, 0.0, 1.0)),
            toEncoded(std::clamp(-0.9787926865366860 * x + 1.91629490006743 * y + 0.0334536280208891 * z, 0.0, 1.0)),
            toEncoded(std::clamp(0.0719711279063701 * x - 0.22898710999940 * y + 1.4053801981060100 * z, 0.0, 1.0))};
}

class GLRendererDrawTest : public testing::Test {
protected:
    void SetUp() override {
        VUSK_REQUIRE_HEADLESS_GL(context);
        // glGetError clears one recorded error per call, so this loop runs until none is left over
        // from creating the context.
        while (VUSK_GL(glGetError)() != 0) {
        }
    }
    void TearDown() override {
        // Google Test runs TearDown even after SetUp stopped early, and without a context there is
        // nothing to delete or to call.
        if (!context.ready()) return;
        GLRenderer::TearDown();
        if (!textures.empty()) VUSK_GL(glDeleteTextures)(static_cast<GLsizei>(textures.size()), textures.data());
    }

    void initRenderer() { ASSERT_TRUE(GLRenderer::Init(nullptr)); }

    // An RGB texture of width x height float texels, rows from the first (bottom) one.
    unsigned int texture(int width, int height, const std::vector<float>& rgb,
                         TextureFormat format = TextureFormat::RGB) {
        // Nearest filtering keeps hard edges between texels, so a block of the window shows one
        // texel's exact colour. rgb needs three floats per texel, or one for TextureFormat::Red.
        const unsigned int name =
            GLRenderer::CreateTexture(static_cast<unsigned>(width), static_cast<unsigned>(height), rgb.data(), format,
                                      TextureFilter::Nearest, TextureFilter::Nearest);
        // The fixture owns the texture: the name is kept for TearDown to delete.
        textures.push_back(name);
        return name;
    }
    unsigned int plain(float r, float g, float b) { return texture(1, 1, {r, g, b}); }

    void clear() {
        // Black with alpha 0, so lit colour and alpha can only come from the draw that follows.
        VUSK_GL(glClearColor)(0.0f, 0.0f, 0.0f, 0.0f);
        VUSK_GL(glClear)(GL_COLOR_BUFFER_BIT);
    }

    // at, lit and the lit ranges keep showing the previous frame until this is called again.
    void readBack() { frame = context.readFramebuffer(); }
    // Window pixel (x, y), y counted upwards from the bottom row.
    Rgba at(int x, int y) const {
        // Four bytes per pixel, bottom row first: (500, 250) begins at byte 1002000. x and y are
        // not checked and must lie inside the window.
        const std::size_t i = 4 * (static_cast<std::size_t>(y) * kWidth + x);
        return {frame[i], frame[i + 1], frame[i + 2], frame[i + 3]};
    }
    bool lit(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2] > 0; }
    // First and last lit column of row y, -1 when none.
    std::pair<int, int> litColumns(int y) const {
        // Finds the outer ends only, so a gap between them needs a check of its own.
        int first = -1;
        int last = -1;
        for (int x = 0; x < kWidth; ++x) {
            if (!lit(x, y)) continue;
            if (first < 0) first = x;
            last = x;
        }
        return {first, last};
    }
    std::pair<int, int> litRows(int x) const {
        int first = -1;
        int last = -1;
        for (int y = 0; y < kHeight; ++y) {
            if (!lit(x, y)) continue;
            if (first < 0) first = y;
            last = y;
        }
        return {first, last};
    }

    bool drawQuad(unsigned int name, float imageWidth, float imageHeight, const GLImageOrientation& orientation) {
        clear();
        const bool drawn =
            GLRenderer::DrawFullscreenTexturedQuad(name, kWidth, kHeight, imageWidth, imageHeight, orientation);
        // Read even after a refused draw, so a test can see that the window stayed black.
        readBack();
        return drawn;
    }

    test::HeadlessGLContext context{kWidth, kHeight};
    std::vector<GLuint> textures;
    std::vector<std::uint8_t> frame;
};

TEST_F(GLRendererDrawTest, InitBuildsThreeProgramsAndListsTheirUniforms) {
    bool initialised = false;
    const auto lines = logLinesOf([&] { initialised = GLRenderer::Init(L"ignored"); });
    ASSERT_TRUE(initialised);
    EXPECT_TRUE(anyLineHas(lines, "GLRenderer Init:"));
    EXPECT_TRUE(anyLineHas(lines, "name: img_zoom type: float  num_el: 1"));
    EXPECT_TRUE(anyLineHas(lines, "name: tex1 type: sampler_2d"));
    EXPECT_TRUE(anyLineHas(lines, "name: texA type: sampler_2d"));
    for (const char* name : {"textured_quad", "textured_quad_mask", "compare"}) {
        ASSERT_NE(findProgram(name), nullptr) << name;
        EXPECT_TRUE(findProgram(name)->linked) << name;
    }
    const RenderGeometry* quad = GLRenderer::findGeometry("quad");
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->vertexStride, 20u);
    EXPECT_EQ(quad->vertexLayout, 1u);
}

TEST_F(GLRendererDrawTest, SecondInitFailsAndTearDownLetsInitWorkAgain) {
    initRenderer();
    // Starts true so that the failure has to come from Init; the names of the first run are still
    // registered, which makes the second one stop at textured_quad.
    bool again = true;
    const auto lines = logLinesOf([&] { again = GLRenderer::Init(nullptr); });
    EXPECT_FALSE(again);
    EXPECT_TRUE(anyLineHas(lines, "Program with this name (textured_quad) already exists"));
    EXPECT_TRUE(anyLineHas(lines, "Failed to load textured_quad shader"));

    // The GL names are collected first, because TearDown empties the registries they are read
    // from.
    std::vector<GLuint> shaderObjects;
    for (const char* name : {"textured_quad", "textured_quad_mask", "compare"}) {
        shaderObjects.push_back(findProgram(name)->vertexShader->shaderObject);
        shaderObjects.push_back(findProgram(name)->fragmentShader->shaderObject);
    }
    const GLuint program = findProgram("compare")->programObject;
    GLRenderer::TearDown();
    EXPECT_EQ(findProgram("textured_quad"), nullptr);
    EXPECT_EQ(GLRenderer::findGeometry("quad"), nullptr);
    EXPECT_FALSE(VUSK_GL(glIsProgram)(program));
    EXPECT_TRUE(shaderRegistry(kVertexShaderKind).empty());
    EXPECT_TRUE(shaderRegistry(kFragmentShaderKind).empty());
    // GL keeps a deleted shader alive while it is attached to a program, so this also shows that
    // the programs released them.
    for (GLuint shader : shaderObjects) EXPECT_FALSE(VUSK_GL(glIsShader)(shader)) << shader;

    EXPECT_TRUE(GLRenderer::Init(nullptr));
    EXPECT_NE(findProgram("compare"), nullptr);
}

TEST_F(GLRendererDrawTest, DrawsWithoutProgramsReturnAtOnce) {
    const unsigned int image = plain(1, 1, 1);
    const GLImageOrientation orientation;
    EXPECT_FALSE(drawQuad(image, 100, 100, orientation));  // before Init
    EXPECT_FALSE(lit(500, 250));
    initRenderer();
    GLRenderer::TearDown();
    EXPECT_FALSE(drawQuad(image, 100, 100, orientation));
    EXPECT_FALSE(GLRenderer::DrawCompare(image, image, 300, kWidth, kHeight, 100, 100, orientation));
    readBack();
    EXPECT_FALSE(lit(500, 250));
}

TEST_F(GLRendererDrawTest, FitModePlacesTheImageInTheWindow) {
    initRenderer();
    const unsigned int white = plain(1, 1, 1);
    struct Case {
        float width, height, rotation;
        int firstColumn, lastColumn;
    };
    // The default zoom selects fit mode. Both sides are taken relative to the window and divided
    // by the larger ratio: 600 x 400 gives 0.6 and 0.8, so the width is 0.6 / 0.8 = 0.75, or 750
    // columns from 125. Turned to 400 x 600 it gives 0.4 and 1.2, a third of the width, whose
    // pixel centres lie in columns 333 to 666.
    const Case cases[] = {
        {800, 800, 0, 250, 749},   // scale (0.8, 1.6): full height, half the width
        {100, 100, 0, 0, 999},     // small beside the window: the whole viewport
        {600, 400, 0, 125, 874},   // width 0.75 of the window
        {600, 400, 90, 333, 666},  // a quarter turn swaps the sides: 400 x 600
        {600, 400, 45, 125, 874},  // any other angle neither rotates nor swaps
    };
    for (const Case& c : cases) {
        GLImageOrientation orientation;
        orientation.rotation = c.rotation;
        ASSERT_TRUE(drawQuad(white, c.width, c.height, orientation));
        const auto [first, last] = litColumns(kHeight / 2);
        EXPECT_EQ(first, c.firstColumn) << c.width << "x" << c.height << " at " << c.rotation;
        EXPECT_EQ(last, c.lastColumn) << c.width << "x" << c.height << " at " << c.rotation;
        EXPECT_EQ(litRows(500), std::make_pair(0, kHeight - 1)) << c.width << "x" << c.height;
        EXPECT_EQ(at(500, 250), (Rgba{255, 255, 255, 255}));
    }
}

TEST_F(GLRendererDrawTest, RotationsAndMirrorsMoveTheFirstTexel) {
    initRenderer();
    // 2 x 2 texels: the first (bottom-left when unrotated) red, the others blue.
    const unsigned int marked = texture(2, 2, {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    // The order matters: corner % 2 picks the column and corner / 2 the row below, with row 0 at
    // the bottom.
    enum Corner { BottomLeft, BottomRight, TopLeft, TopRight };
    struct Case {
        float rotation;
        bool flipHorizontal, flipVertical;
        Corner red;
    };
    // Rotation turns counterclockwise and comes before the mirrors: 90 moves red to the bottom
    // right, and the horizontal mirror then brings it back to the bottom left. Mirroring first
    // would end at the top right.
    const Case cases[] = {
        {0, false, false, BottomLeft}, {90, false, false, BottomRight}, {180, false, false, TopRight},
        {270, false, false, TopLeft},  {0, true, false, BottomRight},   {0, false, true, TopLeft},
        {0, true, true, TopRight},     {90, true, false, BottomLeft},   {270, false, true, BottomLeft},
    };
    // The image fills columns 250..749: sample the middle of each quarter.
    const int columns[] = {375, 625};
    const int rows[] = {125, 375};
    for (const Case& c : cases) {
        GLImageOrientation orientation;
        orientation.rotation = c.rotation;
        orientation.flipHorizontal = c.flipHorizontal;
        orientation.flipVertical = c.flipVertical;
        ASSERT_TRUE(drawQuad(marked, 500, 500, orientation));
        for (int corner = 0; corner < 4; ++corner) {
            const Rgba pixel = at(columns[corner % 2], rows[corner / 2]);
            const bool red = corner == c.red;
            EXPECT_EQ(pixel, (red ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}))
                << "rotation " << c.rotation << " flips " << c.flipHorizontal << c.flipVertical << " corner " << corner;
        }
    }
}

TEST_F(GLRendererDrawTest, ZoomScalesAndPansByWindowPixels) {
    initRenderer();
    const unsigned int white = plain(1, 1, 1);
    struct Case {
        float zoom, offsetX, offsetY;
        std::pair<int, int> columns, rows;
    };
    // An 800 x 400 image: at zoom 1 it covers 800 x 400 window pixels.
    const Case cases[] = {
        {1, 0, 0, {100, 899}, {50, 449}},     {1, 100, 0, {200, 999}, {50, 449}},     {1, 0, -50, {100, 899}, {0, 399}},
        {0.5f, 0, 0, {300, 699}, {150, 349}}, {0.5f, 100, 0, {350, 749}, {150, 349}},
    };
    // At zoom 1 the image is centred, leaving (1000 - 800) / 2 = 100 columns on each side.
    // Positive offsets move right and up. The offset is scaled by the zoom: 100 at zoom 0.5 moves
    // the image 50 columns, from 300 to 350.
    for (const Case& c : cases) {
        GLImageOrientation orientation;
        orientation.zoom = c.zoom;
        orientation.offsetX = c.offsetX;
        orientation.offsetY = c.offsetY;
        ASSERT_TRUE(drawQuad(white, 800, 400, orientation));
        const int middleColumn = (c.columns.first + c.columns.second) / 2;
        const int middleRow = (c.rows.first + c.rows.second) / 2;
        EXPECT_EQ(litColumns(middleRow), c.columns) << "zoom " << c.zoom << " offset " << c.offsetX << "," << c.offsetY;
        EXPECT_EQ(litRows(middleColumn), c.rows) << "zoom " << c.zoom << " offset " << c.offsetX << "," << c.offsetY;
    }
}

TEST_F(GLRendererDrawTest, CompareSplitsAtTheWindowColumn) {
    initRenderer();
    const unsigned int a = plain(0, 1, 0);
    const unsigned int b = plain(1, 0, 0);
    struct Case {
        float zoom, split;
        int line;
    };
    // A 1000 x 500 image; at zoom 0.5 it is 500 wide and centred, so the split counts from column 250.
    const Case cases[] = {{0, 300, 300}, {0.5f, 100, 350}, {2, 300, 300}};
    // b (red) fills the image up to the line and a (green) starts on it. At zoom 2 the image is
    // 2000 wide and would begin at column -500, so the split counts from the window's edge
    // instead.
    for (const Case& c : cases) {
        GLImageOrientation orientation;
        orientation.zoom = c.zoom;
        orientation.showMask = true;  // the comparison ignores it
        clear();
        ASSERT_TRUE(GLRenderer::DrawCompare(a, b, c.split, kWidth, kHeight, 1000, 500, orientation));
        readBack();
        EXPECT_EQ(at(c.line - 1, 250), (Rgba{255, 0, 0, 255})) << "zoom " << c.zoom;
        EXPECT_EQ(at(c.line, 250), (Rgba{0, 255, 0, 255})) << "zoom " << c.zoom;
    }
    // Unit 1 stays active with nothing bound; unit 0 keeps textureA.
    GLint active = 0;
    GLint bound = -1;
    // The binding query answers for the active unit, so it is asked once for unit 1 and again
    // after switching to unit 0.
    VUSK_GL(glGetIntegerv)(GL_ACTIVE_TEXTURE, &active);
    VUSK_GL(glGetIntegerv)(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(active, GL_TEXTURE1);
    EXPECT_EQ(bound, 0);
    VUSK_GL(glActiveTexture)(GL_TEXTURE0);
    VUSK_GL(glGetIntegerv)(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<unsigned int>(bound), a);
}

TEST_F(GLRendererDrawTest, ConvertedTexelsMatchTheFormulas) {
    initRenderer();
    // 4 x 2 texels, each covering a 250 x 250 block of the window.
    const std::vector<float> texels = {
        0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f,  0.0f, 0.0f,
        0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f, 0.6f, 0.9f, 0.03f, 0.8f, 0.35f,
    };
    const unsigned int image = texture(4, 2, texels);
    GLImageOrientation orientation;
    orientation.convertColors = true;
    ASSERT_TRUE(drawQuad(image, kWidth, kHeight, orientation));
    // The expected values start from the bytes the texture holds, so rounding during the upload is
    // not counted as a conversion error.
    const auto stored = context.readTexture(image, 4, 2);
    for (int i = 0; i < 8; ++i) {
        std::array<double, 3> rgb{};
        for (int k = 0; k < 3; ++k) rgb[k] = stored[4 * i + k] / 255.0;
        const auto expected = convertedForDisplay(rgb);
        // Centre of the texel's block; texel 5, for example, is in column 1 of the upper row, at
        // (375, 375).
        const Rgba pixel = at(125 + 250 * (i % 4), 125 + 250 * (i / 4));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pixel[k], expected[k] * 255.0, 1.0) << "texel " << i << " channel " << k;
        EXPECT_EQ(pixel[3], 255) << "texel " << i;
    }
    // Without the switch the texels pass unchanged.
    orientation.convertColors = false;
    ASSERT_TRUE(drawQuad(image, kWidth, kHeight, orientation));
    // (625, 125) lies in texel 2, whose bytes begin at 4 * 2 = 8.
    EXPECT_EQ(at(625, 125), (Rgba{stored[8], stored[9], stored[10], 255}));
}

TEST_F(GLRendererDrawTest, MaskShowsTheFirstChannelInRedAndAsAlpha) {
    initRenderer();
    const unsigned int mask = texture(2, 1, {0.25f, 1.0f}, TextureFormat::Red);
    GLImageOrientation orientation;
    orientation.showMask = true;
    orientation.convertColors = true;  // the mask is never converted
    bool drawn = false;
    const auto lines = logLinesOf([&] { drawn = drawQuad(mask, kWidth, kHeight, orientation); });
    ASSERT_TRUE(drawn);
    // Mask value 0.25 becomes 0.25 * 255 = 63.75, rounded to 64, in red and alpha; green and blue
    // stay 0.
    EXPECT_EQ(at(250, 250), (Rgba{64, 0, 0, 64}));
    EXPECT_EQ(at(750, 250), (Rgba{255, 0, 0, 255}));
    // The mask stage never reads the switch, so the driver may drop it; the draw goes on.
    if (!findProgram("textured_quad_mask")->uniforms.count("do_convertion")) {
        EXPECT_TRUE(anyLineHas(lines, "Type mismatch: do_convertion"));
    }
}

TEST_F(GLRendererDrawTest, DrawLeavesNothingBoundAndNoError) {
    initRenderer();
    // Switched on beforehand, so the checks below show that the draw turns both off and leaves
    // them off.
    VUSK_GL(glEnable)(GL_DEPTH_TEST);
    VUSK_GL(glEnable)(GL_CULL_FACE);
    const auto lines = logLinesOf([&] { drawQuad(plain(1, 1, 1), 100, 100, GLImageOrientation{}); });
    // checkGLError writes this doubled prefix, so its absence means no GL error was logged during
    // the draw.
    EXPECT_FALSE(anyLineHas(lines, "GL_GL_")) << (lines.empty() ? "" : lines[0]);
    EXPECT_TRUE(lit(500, 250));
    EXPECT_FALSE(VUSK_GL(glIsEnabled)(GL_DEPTH_TEST));
    EXPECT_FALSE(VUSK_GL(glIsEnabled)(GL_CULL_FACE));
    struct Case {
        GLenum binding;
        const char* what;
    };
    for (const Case& c : {Case{GL_CURRENT_PROGRAM, "program"}, Case{GL_VERTEX_ARRAY_BINDING, "vertex array"},
                          Case{GL_ARRAY_BUFFER_BINDING, "vertex buffer"}, Case{GL_TEXTURE_BINDING_2D, "texture"}}) {
        // A start value of -1 cannot pass for an unbound 0 if the query writes nothing.
        GLint value = -1;
        VUSK_GL(glGetIntegerv)(c.binding, &value);
        EXPECT_EQ(value, 0) << c.what;
    }
}

}  // namespace
}  // namespace vusk
