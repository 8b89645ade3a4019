// GLRenderer's lifecycle and draws: Init, TearDown, the textured quad (image
// or mask) and the split comparison of two images.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/Log.h"
#include "glrenderer/GLLoader.h"
#include "glrenderer/GLRenderer.h"
#include "glrenderer/ShaderPrograms.h"

namespace vusk {

namespace {

// The folder whose file times would ask for a rebuild; where it does not
// exist the times stay 0 and the built-in texts are never recompiled.
constexpr const wchar_t* kShaderFolder = L"c:/rep/vusk/vusk/glrenderer/GLSources/";

constexpr const char* kQuadProgram = "textured_quad";
constexpr const char* kMaskProgram = "textured_quad_mask";
constexpr const char* kCompareProgram = "compare";
constexpr const char* kQuadGeometry = "quad";

// Position (x, y, z) and texture coordinate (u, v) of the full-window quad.
constexpr float kQuadVertices[] = {
    -1.0f, -1.0f, 0.0f, 0.0f, 1.0f,  //
    -1.0f, 1.0f,  0.0f, 0.0f, 0.0f,  //
    1.0f,  1.0f,  0.0f, 1.0f, 0.0f,  //
    1.0f,  -1.0f, 0.0f, 1.0f, 1.0f,  //
};
constexpr int kQuadIndices[] = {0, 1, 2, 0, 2, 3};
constexpr unsigned int kQuadStride = 5 * sizeof(float);
constexpr unsigned int kPositionAndTexCoordLayout = 1;

std::vector<std::wstring> shaderFiles(std::initializer_list<const wchar_t*> names) {
    std::vector<std::wstring> files;
    for (const wchar_t* name : names) files.push_back(std::wstring(kShaderFolder) + name);
    return files;
}

bool buildProgram(const char* name, const wchar_t* fragmentPart, const char* failure) {
    if (createProgram(name, shaderFiles({L"textured_quad.vs"}), shaderFiles({L"common.fs", fragmentPart}))) return true;
    LogError("%s", failure);
    return false;
}

// A program whose files are newer than the draw last saw is rebuilt; the
// rebuilt texts are the built-in ones, so it comes back the same.
void rebuildWhenChanged(ProgramRecord* program, std::int64_t& lastSourceTime) {
    const std::int64_t time = programSourceTime(program);
    if (lastSourceTime < time) {
        reloadProgram(program);
        lastSourceTime = time;
    }
}

bool hasSamplers(const ProgramRecord* program, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!program->samplers.count(name)) return false;
    return true;
}

void prepareFixedState() {
    VUSK_GL(glDisable)(GL_DEPTH_TEST);
    VUSK_GL(glDepthMask)(GL_FALSE);
    VUSK_GL(glDisable)(GL_CULL_FACE);
}

// The uniforms of the vertex stage and the conversion switch, in the order
// the draws set them; amount only for the comparison. A uniform the driver
// dropped is logged by its setter and the draw goes on.
void setPlacementUniforms(ProgramRecord* program, float windowWidth, float windowHeight, float imageWidth,
                          float imageHeight, const GLImageOrientation& orientation, const float* amount) {
    const float windowSize[] = {windowWidth, windowHeight};
    const float imageSize[] = {imageWidth, imageHeight};
    const float offset[] = {orientation.offsetX, orientation.offsetY};
    const float rotation[] = {orientation.rotation, orientation.flipHorizontal ? 1.0f : 0.0f,
                              orientation.flipVertical ? 1.0f : 0.0f, 0.0f};
    setUniformVec2(program, "window_size", windowSize);
    setUniformVec2(program, "img_rect_size", imageSize);
    setUniformFloat(program, "img_zoom", orientation.zoom);
    setUniformVec2(program, "img_offset", offset);
    if (amount) setUniformFloat(program, "amount", *amount);
    setUniformVec4(program, "rotation_info", rotation);
    setUniformFloat(program, "do_convertion", orientation.convertColors ? 1.0f : 0.0f);
}

void bindTextureToSampler(const ProgramRecord* program, const char* sampler, GLenum unit, unsigned int texture) {
    VUSK_GL(glActiveTexture)(GL_TEXTURE0 + unit);
    VUSK_CHECK_GL();
    VUSK_GL(glUniform1i)(program->samplers.at(sampler).location, static_cast<GLint>(unit));
    VUSK_CHECK_GL();
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, texture);
    VUSK_CHECK_GL();
}

// Draws the quad's two triangles and leaves no texture (on the active
// unit), buffer, vertex array or program bound and the attributes off.
void drawQuadAndUnbind(const RenderGeometry* quad) {
    VUSK_GL(glBindVertexArray)(quad->vertexArray);
    VUSK_CHECK_GL();
    VUSK_GL(glBindBuffer)(GL_ARRAY_BUFFER, quad->vertexBuffer);
    VUSK_CHECK_GL();
    GLRenderer::ApplyVertexLayout(quad);
    VUSK_CHECK_GL();
    VUSK_GL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, quad->indexBuffer);
    VUSK_CHECK_GL();
    VUSK_GL(glDrawElements)(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    VUSK_CHECK_GL();

    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, 0);
    VUSK_GL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
    VUSK_GL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Attributes are switched off while the quad's vertex array is bound: a
    // core context has no default vertex array to switch them off in.
    GLRenderer::ResetVertexLayout();
    VUSK_GL(glBindVertexArray)(0);
    VUSK_GL(glUseProgram)(0);
    VUSK_CHECK_GL();
}

}  // namespace

bool GLRenderer::Init(wchar_t const* /*shaderFolder*/) {
    const int code = loadOpenGL();
    if (code != kGLLoaded) {
        LogError("failed to initialize OpenGL, error code: %d\n", code);
        return false;
    }
    if (!isOpenGLVersionSupported(3, 0)) {
        LogError("OpenGL 3.0 not supported\n");
        return false;
    }
    LogComment("GLRenderer Init:");
    // A core context refuses GL_EXTENSIONS here; the check logs it and Init goes on.
    for (GLenum name : {GL_VERSION, GL_SHADING_LANGUAGE_VERSION, GL_VENDOR, GL_RENDERER, GL_EXTENSIONS}) {
        if (const GLubyte* text = VUSK_GL(glGetString)(name)) LogComment("\t%s", reinterpret_cast<const char*>(text));
        VUSK_CHECK_GL();
    }
    if (!buildProgram(kQuadProgram, L"textured_quad.fs", "Failed to load textured_quad shader")) return false;
    if (!buildProgram(kMaskProgram, L"textured_quad_mask.fs", "Failed to load textured_quad_mask shader")) return false;
    if (!buildProgram(kCompareProgram, L"compare.fs", "Failed to load \"compare\" shader")) return false;
    createGeometry(kQuadGeometry, kQuadVertices, sizeof kQuadVertices, kQuadStride, kQuadIndices, sizeof kQuadIndices,
                   kPositionAndTexCoordLayout);
    return true;
}

void GLRenderer::TearDown() {
    for (const char* name : {kQuadProgram, kMaskProgram, kCompareProgram}) destroyProgram(name);
    destroyAllGeometries();
}

bool GLRenderer::DrawFullscreenTexturedQuad(unsigned int texture, float windowWidth, float windowHeight,
                                            float imageWidth, float imageHeight,
                                            GLImageOrientation const& orientation) {
    VUSK_CHECK_GL();
    ProgramRecord* program = findProgram(orientation.showMask ? kMaskProgram : kQuadProgram);
    if (!program) return false;
    // One value for both programs of this draw, first taken from the program of the first call.
    static std::int64_t lastSourceTime = programSourceTime(program);
    rebuildWhenChanged(program, lastSourceTime);
    const RenderGeometry* quad = findGeometry(kQuadGeometry);
    if (!hasSamplers(program, {"tex1"}) || !quad) return false;

    prepareFixedState();
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, texture);
    VUSK_CHECK_GL();
    setPlacementUniforms(program, windowWidth, windowHeight, imageWidth, imageHeight, orientation, nullptr);
    applyUniforms(program);
    bindTextureToSampler(program, "tex1", 0, texture);
    drawQuadAndUnbind(quad);
    return true;
}

bool GLRenderer::DrawCompare(unsigned int textureA, unsigned int textureB, float split, float windowWidth,
                             float windowHeight, float imageWidth, float imageHeight,
                             GLImageOrientation const& orientation) {
    VUSK_CHECK_GL();
    ProgramRecord* program = findProgram(kCompareProgram);
    if (!program) return false;
    static std::int64_t lastSourceTime = programSourceTime(program);
    rebuildWhenChanged(program, lastSourceTime);
    const RenderGeometry* quad = findGeometry(kQuadGeometry);
    if (!hasSamplers(program, {"texA", "texB"}) || !quad) return false;

    prepareFixedState();
    setPlacementUniforms(program, windowWidth, windowHeight, imageWidth, imageHeight, orientation, &split);
    applyUniforms(program);
    bindTextureToSampler(program, "texA", 0, textureA);
    // Unit 1 stays active, and unit 0 keeps textureA.
    bindTextureToSampler(program, "texB", 1, textureB);
    drawQuadAndUnbind(quad);
    return true;
}

}  // namespace vusk
