// The renderer as the host sees it: Init loads OpenGL and builds the three
// shader programs and the full-window quad, TearDown releases them, and the
// draws put one image (or a mask), or two images split at a window column,
// into the framebuffer and viewport the host has made current. The host owns
// the window, the context, the viewport, clearing, blending and swapping.
//
// The renderer's GPU resources: pixel buffers for streaming pixels, 2-D
// textures filled from floats (8 bits per channel on the GPU), vertex and
// index buffers, vertex layouts, and the registry of named geometries that
// the draws take their meshes from. Every GL call goes through the loader's
// entry table and each step that can fail is followed by an error check;
// GL errors are only logged. Before a successful loadOpenGL every operation
// returns at once (0 from the creators). All of it runs on the thread that
// holds the GL context; the registry has no lock.
#pragma once

#include <cstdint>
#include <string>

namespace vusk {

enum class PixelBufferObjectType : std::uint32_t { Unpack = 0, Pack = 1 };
enum class TextureFormat : std::uint32_t { RGB = 0, Red = 1 };
enum class TextureFilter : std::uint32_t { Nearest = 0, Linear = 1 };

// One drawable indexed mesh, owned by the geometry registry.
struct RenderGeometry {
    unsigned int vertexBuffer = 0;
    unsigned int indexBuffer = 0;
    unsigned int vertexArray = 0;
    // 0: a position of three floats per vertex; 1: the position followed by
    // a texture coordinate of two floats; any other value: no attributes.
    unsigned int vertexLayout = 0;
    unsigned int vertexStride = 0;
};

// How an image is placed in the window.
struct GLImageOrientation {
    // Degrees; exactly 90, 180 and 270 rotate (counter-clockwise on screen for
    // 90), any other value leaves the image as it is.
    float rotation = 0.0f;
    // Mirrors after the rotation: left-right first, then top-bottom.
    bool flipHorizontal = false;
    bool flipVertical = false;
    // 0 fits the image to the window; any other value is the zoom factor.
    float zoom = 0.0f;
    // Pan in image pixels, used only when zoom is not 0.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // Convert the texture's colours from Adobe RGB to sRGB for display.
    bool convertColors = false;
    // DrawFullscreenTexturedQuad shows the first channel as a red mask.
    bool showMask = false;
};

// Attribute locations the shaders declare.
inline constexpr unsigned int kPositionAttribute = 0;
inline constexpr unsigned int kTexCoordAttribute = 1;

class GLRenderer {
public:
    GLRenderer() {}
    GLRenderer(const GLRenderer&) = default;
    GLRenderer& operator=(const GLRenderer&) { return *this; }
    GLRenderer& operator=(GLRenderer&&) { return *this; }

    // True when OpenGL 3.0 or later is loaded and all three programs are
    // built; the folder argument is not used. A second Init without TearDown
    // fails, as the programs exist already.
    static bool Init(wchar_t const* shaderFolder);
    // Destroys the programs and the geometries; Init can build them again.
    static void TearDown();
    // Draws texture into the current viewport of windowWidth x windowHeight
    // pixels; imageWidth x imageHeight is its size before rotation. False,
    // drawing nothing, before Init or after TearDown.
    static bool DrawFullscreenTexturedQuad(unsigned int texture, float windowWidth, float windowHeight,
                                           float imageWidth, float imageHeight, GLImageOrientation const& orientation);
    // textureB left of the window column split, textureA on it and right of it.
    static bool DrawCompare(unsigned int textureA, unsigned int textureB, float split, float windowWidth,
                            float windowHeight, float imageWidth, float imageHeight,
                            GLImageOrientation const& orientation);

    static unsigned int CreatePixelBufferObject(PixelBufferObjectType type, unsigned long long size);
    // Replaces the buffer's store by a fresh one of size bytes and copies data in through a mapping.
    static void UpdatePixelBufferObject(unsigned int pixelBuffer, void const* data, unsigned long long size);
    // Writes size bytes of data at the start of the existing store.
    static void UpdatePixelBufferObject2(unsigned int pixelBuffer, void const* data, unsigned long long size);
    static void DeletePixelBufferObject(unsigned int pixelBuffer);

    // A texture of level 0 only, clamped at the edges; data may be null (storage only).
    static unsigned int CreateTexture(unsigned int width, unsigned int height, void const* data, TextureFormat format,
                                      TextureFilter minFilter, TextureFilter magFilter);
    static void UpdateTexture(unsigned int texture, TextureFormat format, unsigned int x, unsigned int y,
                              unsigned int width, unsigned int height, void const* data);
    // The width x height rectangle at (0, 0) from the start of a pixel buffer
    // of float RGB pixels. The unpack target is free again when it returns.
    static void UpdateTexture(unsigned int texture, unsigned int width, unsigned int height, unsigned int pixelBuffer);
    static void SetTextureFilter(unsigned int texture, TextureFilter minFilter, TextureFilter magFilter);

    static unsigned int CreateVertexBuffer(void const* data, unsigned long long size);
    // size is in bytes, not in indices.
    static unsigned int CreateIndexBuffer(int const* data, unsigned long long size);
    static void DestroyBuffers(unsigned int* buffers, int count);

    // Declares the geometry's attributes on the vertex buffer bound now.
    static void ApplyVertexLayout(RenderGeometry const* geometry);
    // Switches the position and texture-coordinate attributes off.
    static void ResetVertexLayout();

    // Makes and registers a geometry under name; a name registered already
    // keeps its geometry, which is returned (what was made is deleted again).
    // Null before a load or when the record cannot be allocated.
    static RenderGeometry* createGeometry(const std::string& name, void const* vertexData,
                                          unsigned long long vertexBytes, unsigned int stride, int const* indexData,
                                          unsigned long long indexBytes, unsigned int layout);
    static void destroyGeometry(const std::string& name);
    static void destroyAllGeometries();
    // The registered geometry of name, or null.
    static RenderGeometry* findGeometry(const std::string& name);
};

}  // namespace vusk
