/*
 * Checks GLRenderer's textures, pixel buffers, vertex and index buffers, vertex layouts and
 * geometry registry against a headless GL context. The tests create objects through GLRenderer,
 * then query GL directly or read texels back, so results are judged by GL's state and not by the
 * renderer's own. The fixture builds a context per test, while registered geometries belong to
 * GLRenderer's static interface and must be destroyed while that context still exists. Tests
 * unbind what they bound for a query, since leftover bindings would change later calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "HeadlessGLContext.h"
#include "glrenderer/GLLoader.h"
#include "glrenderer/GLRenderer.h"

namespace vusk {
namespace {

using test::logLinesOf;

// Side of the square test textures, which gives 16 texels or, as RGB floats, 48 values in 192
// bytes.
constexpr unsigned kSize = 4;

class GLResourcesTest : public testing::Test {
protected:
    void SetUp() override {
        // Each glGetError call returns and clears one recorded error, so the loop reads until 0.
        // An error left from setting up the context would otherwise fail the tests that end by
        // expecting none.
        VUSK_REQUIRE_HEADLESS_GL(context);
        // Start with an empty error queue.
        while (VUSK_GL(glGetError)() != 0) {
        }
    }
    // GoogleTest calls this even when SetUp failed or skipped, hence the check for a ready
    // context. It also removes geometries left by a test that an ASSERT ended early, before the
    // context member is destroyed.
    void TearDown() override {
        if (context.ready()) GLRenderer::destroyAllGeometries();
    }

    // Reads the parameter through the 2D binding and leaves that binding at 0, so a texture the
    // caller had bound there has to be bound again.
    GLint textureParameter(unsigned int texture, GLenum name) {
        GLint value = 0;
        VUSK_GL(glBindTexture)(GL_TEXTURE_2D, texture);
        VUSK_GL(glGetTexParameteriv)(GL_TEXTURE_2D, name, &value);
        VUSK_GL(glBindTexture)(GL_TEXTURE_2D, 0);
        return value;
    }

    GLint boundBuffer(GLenum binding) {
        // A refused query writes nothing, so -1 keeps a failed call distinct from 0, which means
        // that no object is bound.
        GLint value = -1;
        VUSK_GL(glGetIntegerv)(binding, &value);
        return value;
    }

    // RGB floats of a kSize x kSize texture with (a, b, c) in every texel.
    static std::vector<float> rgbPixels(float a, float b, float c) {
        std::vector<float> pixels;
        for (unsigned i = 0; i < kSize * kSize; ++i) pixels.insert(pixels.end(), {a, b, c});
        return pixels;
    }

    // The read-back holds four bytes per texel, so texel i starts at 4 * i, and alpha is not
    // compared. The tolerance of 1 covers rounding: 0.5 * 255 is 127.5, which may be stored as 127
    // or 128.
    void expectTexels(unsigned int texture, std::uint8_t r, std::uint8_t g, std::uint8_t b, const char* what) {
        const auto read = context.readTexture(texture, kSize, kSize);
        for (unsigned i = 0; i < kSize * kSize; ++i) {
            EXPECT_NEAR(read[4 * i], r, 1) << what << " texel " << i;
            EXPECT_NEAR(read[4 * i + 1], g, 1) << what << " texel " << i;
            EXPECT_NEAR(read[4 * i + 2], b, 1) << what << " texel " << i;
        }
    }

    // GoogleTest constructs a new fixture for each test, so object names and bindings do not carry
    // over from one test to the next.
    test::HeadlessGLContext context{64, 64};
};

TEST_F(GLResourcesTest, LoaderRunsOnTheRealContext) {
    EXPECT_EQ(context.loadResult(), kGLLoaded);
    EXPECT_TRUE(isOpenGLVersionSupported(3, 0));
    GLint major = 0;
    VUSK_GL(glGetIntegerv)(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 3);
    // The entry table must have been filled by the load, as a null entry would mean that the
    // command was not resolved.
    EXPECT_NE(gl::entries[gl::glTexImage2D], nullptr);
    EXPECT_EQ(loadOpenGL(), kGLLoaded);  // a second load resolves the same library again
}

TEST_F(GLResourcesTest, TexturesKeepEightBitsOfTheirFloats) {
    struct Case {
        const char* what;
        TextureFormat format;
        std::vector<float> pixels;
        std::uint8_t r, g, b;
    };
    // Values outside 0 to 1 are clamped when stored in eight bits, so 1.5 reads as 255 and -0.25
    // as 0. A Red texture has no green or blue, and those channels read back as 0.
    const Case cases[] = {
        {"RGB", TextureFormat::RGB, rgbPixels(0.5f, 1.5f, -0.25f), 128, 255, 0},
        {"Red", TextureFormat::Red, std::vector<float>(kSize * kSize, 0.5f), 128, 0, 0},
        {"Red clamped", TextureFormat::Red, std::vector<float>(kSize * kSize, 1.5f), 255, 0, 0},
    };
    for (const Case& c : cases) {
        const unsigned int texture = GLRenderer::CreateTexture(kSize, kSize, c.pixels.data(), c.format,
                                                               TextureFilter::Nearest, TextureFilter::Nearest);
        ASSERT_NE(texture, 0u) << c.what;
        expectTexels(texture, c.r, c.g, c.b, c.what);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE) << c.what;
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE) << c.what;
        EXPECT_EQ(boundBuffer(GL_TEXTURE_BINDING_2D), 0) << c.what;
        VUSK_GL(glDeleteTextures)(1, &texture);
    }
}

// A null pixel pointer allocates storage without contents, so every texel checked here comes from
// the updates.
TEST_F(GLResourcesTest, StorageOnlyTextureIsFilledByAMemoryUpdate) {
    const unsigned int texture = GLRenderer::CreateTexture(kSize, kSize, nullptr, TextureFormat::RGB,
                                                           TextureFilter::Linear, TextureFilter::Linear);
    const auto pixels = rgbPixels(1.0f, 0.0f, 0.5f);
    GLRenderer::UpdateTexture(texture, TextureFormat::RGB, 0, 0, kSize, kSize, pixels.data());
    expectTexels(texture, 255, 0, 128, "whole update");
    // Holds 16 texels, of which the 2 x 2 update needs only the first four.
    const auto corner = rgbPixels(0.0f, 1.0f, 0.0f);
    // The rectangle starts at column 2, row 2 and covers columns and rows 2 to 3. The whole update
    // left green at 0, so green shows which texels were replaced.
    GLRenderer::UpdateTexture(texture, TextureFormat::RGB, 2, 2, 2, 2, corner.data());
    const auto read = context.readTexture(texture, kSize, kSize);
    // Texel (3, 3) has index 15, so its green byte is at 4 * 15 + 1 = 61. Texel (1, 1) has index 5
    // and its green byte at 21.
    EXPECT_EQ(read[4 * (3 * kSize + 3) + 1], 255);  // inside the rectangle
    EXPECT_EQ(read[4 * (1 * kSize + 1) + 1], 0);    // outside it
    VUSK_GL(glDeleteTextures)(1, &texture);
}

TEST_F(GLResourcesTest, StreamingPathUpdatesATextureAndFreesTheUnpackTarget) {
    const auto first = rgbPixels(0.0f, 0.5f, 1.0f);
    const auto second = rgbPixels(1.0f, 1.0f, 0.0f);
    // 48 floats of four bytes make 192, the size used both to create the buffer and for each
    // update.
    const unsigned long long bytes = first.size() * sizeof(float);
    const unsigned int buffer = GLRenderer::CreatePixelBufferObject(PixelBufferObjectType::Unpack, bytes);
    ASSERT_NE(buffer, 0u);
    const unsigned int texture = GLRenderer::CreateTexture(kSize, kSize, nullptr, TextureFormat::RGB,
                                                           TextureFilter::Nearest, TextureFilter::Nearest);

    // The pixels go to the buffer first and from there to the texture, and this overload of
    // UpdateTexture takes the buffer's name in place of a pointer.
    GLRenderer::UpdatePixelBufferObject(buffer, first.data(), bytes);
    GLRenderer::UpdateTexture(texture, kSize, kSize, buffer);
    expectTexels(texture, 0, 128, 255, "mapped update");
    // While a buffer is bound to the unpack target, GL takes the pixel pointer of an upload as an
    // offset into that buffer. The target must therefore be back at 0 before any upload from
    // memory.
    EXPECT_EQ(boundBuffer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);

    // An upload from memory right after must read the host's pixels, not the buffer.
    const auto fromMemory = rgbPixels(0.25f, 0.75f, 0.5f);
    const unsigned int other = GLRenderer::CreateTexture(kSize, kSize, fromMemory.data(), TextureFormat::RGB,
                                                         TextureFilter::Nearest, TextureFilter::Nearest);
    expectTexels(other, 64, 191, 128, "texture from memory after streaming");

    // Repeats the path with the other update function, on the same buffer and texture. The second
    // colours differ from the first in every channel, so stale contents would show.
    GLRenderer::UpdatePixelBufferObject2(buffer, second.data(), bytes);
    GLRenderer::UpdateTexture(texture, kSize, kSize, buffer);
    expectTexels(texture, 255, 255, 0, "sub-data update");
    EXPECT_EQ(boundBuffer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);

    GLRenderer::DeletePixelBufferObject(buffer);
    EXPECT_FALSE(VUSK_GL(glIsBuffer)(buffer));
    const unsigned int textures[] = {texture, other};
    VUSK_GL(glDeleteTextures)(2, textures);
    EXPECT_EQ(VUSK_GL(glGetError)(), 0u);
}

// Creates one buffer of each kind and asks GL for its size and usage. Unpack buffers are written
// by the host and read by GL, hence GL_STREAM_DRAW; pack buffers go the other way, hence
// GL_STREAM_READ.
TEST_F(GLResourcesTest, PixelBuffersOfBothKindsTakeTheirSize) {
    for (PixelBufferObjectType type : {PixelBufferObjectType::Unpack, PixelBufferObjectType::Pack}) {
        const GLenum target = type == PixelBufferObjectType::Unpack ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER;
        const unsigned int buffer = GLRenderer::CreatePixelBufferObject(type, 96);
        GLint size = 0;
        GLint usage = 0;
        VUSK_GL(glBindBuffer)(target, buffer);
        VUSK_GL(glGetBufferParameteriv)(target, GL_BUFFER_SIZE, &size);
        VUSK_GL(glGetBufferParameteriv)(target, GL_BUFFER_USAGE, &usage);
        // A pixel buffer left bound would redirect later pixel transfers, so the target is cleared
        // before the next type.
        VUSK_GL(glBindBuffer)(target, 0);
        EXPECT_EQ(size, 96);
        EXPECT_EQ(usage, type == PixelBufferObjectType::Unpack ? GL_STREAM_DRAW : GL_STREAM_READ);
        GLRenderer::DeletePixelBufferObject(buffer);
    }
}

// The two filters differ in each call and are swapped between creation and SetTextureFilter.
// Exchanged arguments, or a setter without effect, would thus fail the checks.
TEST_F(GLResourcesTest, TextureFiltersTakeMinifyingThenMagnifying) {
    const unsigned int texture = GLRenderer::CreateTexture(kSize, kSize, nullptr, TextureFormat::Red,
                                                           TextureFilter::Nearest, TextureFilter::Linear);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    GLRenderer::SetTextureFilter(texture, TextureFilter::Linear, TextureFilter::Nearest);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    VUSK_GL(glDeleteTextures)(1, &texture);
}

TEST_F(GLResourcesTest, GLErrorsAreLoggedWithTheCheckThatFoundThem) {
    const unsigned int texture = GLRenderer::CreateTexture(kSize, kSize, nullptr, TextureFormat::Red,
                                                           TextureFilter::Nearest, TextureFilter::Linear);
    // Value 2 passes the all-ones value of the tables, which GL refuses.
    const auto lines = logLinesOf(
        [&] { GLRenderer::SetTextureFilter(texture, static_cast<TextureFilter>(2), TextureFilter::Linear); });
    // Has to be an ASSERT, because the next checks index lines[0].
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("GL_GL_INVALID_ENUM - "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("glrenderer/GLRenderer.cpp:"), std::string::npos) << lines[0];
    VUSK_GL(glDeleteTextures)(1, &texture);
}

TEST_F(GLResourcesTest, VertexAndIndexBuffersHoldTheirBytes) {
    const float vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const int indices[] = {0, 1, 2, 2, 1, 0};
    struct Case {
        GLenum target;
        unsigned int buffer;
        GLint size;
    };
    // The sizes are in bytes: nine floats make 36 and six ints make 24.
    const Case cases[] = {
        {GL_ARRAY_BUFFER, GLRenderer::CreateVertexBuffer(vertices, sizeof vertices), 36},
        {GL_ELEMENT_ARRAY_BUFFER, GLRenderer::CreateIndexBuffer(indices, sizeof indices), 24},
    };
    GLuint vertexArray = 0;  // the core profile keeps element buffers in a vertex array
    VUSK_GL(glGenVertexArrays)(1, &vertexArray);
    VUSK_GL(glBindVertexArray)(vertexArray);
    for (const Case& c : cases) {
        GLint size = 0;
        GLint usage = 0;
        VUSK_GL(glBindBuffer)(c.target, c.buffer);
        VUSK_GL(glGetBufferParameteriv)(c.target, GL_BUFFER_SIZE, &size);
        VUSK_GL(glGetBufferParameteriv)(c.target, GL_BUFFER_USAGE, &usage);
        VUSK_GL(glBindBuffer)(c.target, 0);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(usage, GL_STATIC_DRAW);
    }
    // Unbinding comes before deletion, and the buffers outlive the vertex array, so DestroyBuffers
    // is what removes them.
    VUSK_GL(glBindVertexArray)(0);
    VUSK_GL(glDeleteVertexArrays)(1, &vertexArray);
    unsigned int buffers[] = {cases[0].buffer, cases[1].buffer};
    GLRenderer::DestroyBuffers(buffers, 2);
    EXPECT_FALSE(VUSK_GL(glIsBuffer)(buffers[0]));
    EXPECT_FALSE(VUSK_GL(glIsBuffer)(buffers[1]));
}

TEST_F(GLResourcesTest, VertexLayoutsDeclareTheirAttributes) {
    const float vertices[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1};
    const int indices[] = {0, 1, 2};
    struct Case {
        // Layout 0 is three position floats, 12 bytes. Layout 1 adds two texture coordinate
        // floats, 20 bytes in all. Layout 2 is expected to enable neither attribute.
        unsigned int layout, stride;
        bool position, texCoord;
    };
    for (const Case& c : {Case{0, 12, true, false}, Case{1, 20, true, true}, Case{2, 20, false, false}}) {
        RenderGeometry* geometry = GLRenderer::createGeometry("layout", vertices, sizeof vertices, c.stride, indices,
                                                              sizeof indices, c.layout);
        ASSERT_NE(geometry, nullptr);
        // Attribute state is stored in the bound vertex array, and an attribute pointer takes the
        // buffer bound to GL_ARRAY_BUFFER at the time it is set. Both must be bound before the
        // layout is applied.
        VUSK_GL(glBindVertexArray)(geometry->vertexArray);
        VUSK_GL(glBindBuffer)(GL_ARRAY_BUFFER, geometry->vertexBuffer);
        GLRenderer::ApplyVertexLayout(geometry);
        GLint enabled[2] = {};
        GLint stride = 0;
        void* offset = nullptr;
        VUSK_GL(glGetVertexAttribiv)(kPositionAttribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled[0]);
        VUSK_GL(glGetVertexAttribiv)(kTexCoordAttribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled[1]);
        EXPECT_EQ(enabled[0] != 0, c.position) << c.layout;
        EXPECT_EQ(enabled[1] != 0, c.texCoord) << c.layout;
        if (c.texCoord) {
            VUSK_GL(glGetVertexAttribiv)(kTexCoordAttribute, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
            VUSK_GL(glGetVertexAttribPointerv)(kTexCoordAttribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
            // A vertex is five floats, 5 * 4 = 20 bytes, and the texture coordinates follow three
            // position floats, 3 * 4 = 12.
            EXPECT_EQ(stride, 20);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(offset), 12u);
        }
        // The vertex array stays bound here, since the reset and the queries after it act on the
        // bound one.
        GLRenderer::ResetVertexLayout();
        VUSK_GL(glGetVertexAttribiv)(kPositionAttribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled[0]);
        VUSK_GL(glGetVertexAttribiv)(kTexCoordAttribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled[1]);
        EXPECT_EQ(enabled[0], 0) << c.layout;
        EXPECT_EQ(enabled[1], 0) << c.layout;
        VUSK_GL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
        VUSK_GL(glBindVertexArray)(0);
        // The cases share one name, and creating a name that is still registered returns the old
        // geometry, so each case must remove its own before the next begins.
        GLRenderer::destroyGeometry("layout");
        EXPECT_EQ(VUSK_GL(glGetError)(), 0u) << c.layout;
    }
}

TEST_F(GLResourcesTest, RegistryKeepsOneGeometryPerName) {
    const float vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const int indices[] = {0, 1, 2};
    RenderGeometry* quad =
        GLRenderer::createGeometry("quad", vertices, sizeof vertices, 12, indices, sizeof indices, 0);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(GLRenderer::findGeometry("quad"), quad);
    EXPECT_EQ(quad->vertexStride, 12u);
    EXPECT_TRUE(VUSK_GL(glIsBuffer)(quad->vertexBuffer));
    EXPECT_TRUE(VUSK_GL(glIsBuffer)(quad->indexBuffer));

    // A second geometry of the name gives the registered one back and keeps no buffer of its own.
    RenderGeometry* again =
        GLRenderer::createGeometry("quad", vertices, sizeof vertices, 20, indices, sizeof indices, 1);
    EXPECT_EQ(again, quad);
    EXPECT_EQ(GLRenderer::findGeometry("quad")->vertexStride, 12u);
    EXPECT_TRUE(VUSK_GL(glIsBuffer)(quad->vertexBuffer));
    // Looks for leftover buffers by probing names from 1 to a little past the registered pair. If
    // the pair is 1 and 2, the loop runs to 6 and would find a surplus 3 or 4. This relies on GL
    // handing out low, nearby names.
    for (GLuint name = 1; name <= quad->indexBuffer + 4; ++name) {
        const bool registered = name == quad->vertexBuffer || name == quad->indexBuffer;
        EXPECT_EQ(VUSK_GL(glIsBuffer)(name) != 0, registered) << name;
    }

    RenderGeometry* other =
        GLRenderer::createGeometry("other", vertices, sizeof vertices, 12, indices, sizeof indices, 0);
    ASSERT_NE(other, nullptr);
    // The names are copied out first, because quad must not be read once its geometry is
    // destroyed.
    const GLuint quadBuffers[] = {quad->vertexBuffer, quad->indexBuffer};
    // Destroying an unregistered name must leave the registered geometries alone.
    GLRenderer::destroyGeometry("missing");
    EXPECT_EQ(GLRenderer::findGeometry("other"), other);
    GLRenderer::destroyGeometry("quad");
    EXPECT_EQ(GLRenderer::findGeometry("quad"), nullptr);
    EXPECT_FALSE(VUSK_GL(glIsBuffer)(quadBuffers[0]));
    EXPECT_FALSE(VUSK_GL(glIsBuffer)(quadBuffers[1]));
    EXPECT_EQ(GLRenderer::findGeometry("other"), other);
    GLRenderer::destroyAllGeometries();
    EXPECT_EQ(GLRenderer::findGeometry("other"), nullptr);
    // A second call meets an empty registry and must be harmless, as TearDown makes the same call
    // once more.
    GLRenderer::destroyAllGeometries();
    EXPECT_EQ(VUSK_GL(glGetError)(), 0u);
}

}  // namespace
}  // namespace vusk
