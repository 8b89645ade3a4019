// GLRenderer's GPU resources and geometry registry on the loader's table.
#include "glrenderer/GLRenderer.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "frame/Log.h"
#include "glrenderer/GLLoader.h"

namespace vusk {

namespace {

// Index 2 of each table holds 0xFFFFFFFF, which GL refuses with
// GL_INVALID_ENUM (logged by the next check); values above 2 are refused
// here, since they lie outside the tables.
constexpr GLenum kInvalidGLValue = 0xFFFFFFFFu;
// The tables are indexed by the enums' numeric values, so their order must follow the
// declarations: Pack is 1 and picks GL_PIXEL_PACK_BUFFER.
constexpr GLenum kPixelBufferTargets[] = {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_PACK_BUFFER, kInvalidGLValue};
// This table and the next two are read with the same TextureFormat and must stay in step: Red (1)
// stores GL_R8 and is uploaded as GL_RED floats.
constexpr GLenum kInternalFormats[] = {GL_RGB8, GL_R8, kInvalidGLValue};
constexpr GLenum kPixelFormats[] = {GL_RGB, GL_RED, kInvalidGLValue};
constexpr GLenum kPixelTypes[] = {GL_FLOAT, GL_FLOAT, kInvalidGLValue};
constexpr GLenum kFilters[] = {GL_NEAREST, GL_LINEAR, kInvalidGLValue};
// Must equal the length of each table above, since glValue accepts only arrays of exactly this
// size.
constexpr std::uint32_t kTableSize = 3;

// Guards the table lookups. Callers run it before they create or bind anything, so a refused value
// leaves a log line and no GL object behind.
template <typename Enum>
bool inTable(Enum value, const char* what) {
    if (static_cast<std::uint32_t>(value) < kTableSize) return true;
    LogError("GLRenderer: %s %u is not a known value", what, static_cast<unsigned>(value));
    return false;
}

// Does no range check of its own: the value must have passed inTable first, or the read goes past
// the table.
template <typename Enum>
GLenum glValue(const GLenum (&table)[kTableSize], Enum value) {
    return table[static_cast<std::uint32_t>(value)];
}

// The usage hint follows the direction of the pixels: an unpack buffer is written by the program
// and read by GL, while any other value gets the read-back hint.
GLenum storeUsage(PixelBufferObjectType type) {
    return type == PixelBufferObjectType::Unpack ? GL_STREAM_DRAW : GL_STREAM_READ;
}

// The map is built on first use, so it does not depend on the initialisation order of other files.
// It owns the records through pointers, so a RenderGeometry keeps its address while other names
// are added or removed.
std::map<std::string, std::unique_ptr<RenderGeometry>>& geometries() {
    static std::map<std::string, std::unique_ptr<RenderGeometry>> registry;
    return registry;
}

// Leaves the target unbound. For GL_ELEMENT_ARRAY_BUFFER that binding belongs to the current
// vertex array, so one that is bound during the call loses its index buffer.
unsigned int createBuffer(GLenum target, void const* data, unsigned long long size) {
    GLuint buffer = 0;
    VUSK_GL(glGenBuffers)(1, &buffer);
    VUSK_GL(glBindBuffer)(target, buffer);
    VUSK_GL(glBufferData)(target, static_cast<GLsizeiptr>(size), data, GL_STATIC_DRAW);
    VUSK_GL(glBindBuffer)(target, 0);
    VUSK_CHECK_GL();
    return buffer;
}

// Works on the texture bound to the active unit, so callers bind first. Neither filter value uses
// mipmaps, which matters because the textures have level 0 only and GL's default minifying filter
// would treat them as incomplete.
void setFilters(TextureFilter minFilter, TextureFilter magFilter) {
    VUSK_GL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(glValue(kFilters, magFilter)));
    VUSK_GL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(glValue(kFilters, minFilter)));
}

}  // namespace

unsigned int GLRenderer::CreatePixelBufferObject(PixelBufferObjectType type, unsigned long long size) {
    if (!isOpenGLLoaded() || !inTable(type, "pixel buffer type")) return 0;
    const GLenum target = glValue(kPixelBufferTargets, type);
    GLuint buffer = 0;
    VUSK_GL(glGenBuffers)(1, &buffer);
    VUSK_GL(glBindBuffer)(target, buffer);
    // The null pointer reserves size bytes without filling them; the contents are undefined until
    // an update or a read-back writes them.
    VUSK_GL(glBufferData)(target, static_cast<GLsizeiptr>(size), nullptr, storeUsage(type));
    VUSK_CHECK_GL();
    VUSK_GL(glBindBuffer)(target, 0);
    return buffer;
}

void GLRenderer::UpdatePixelBufferObject(unsigned int pixelBuffer, void const* data, unsigned long long size) {
    if (!isOpenGLLoaded()) return;
    VUSK_GL(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
    VUSK_CHECK_GL();
    // Respecifying the store with null lets the driver detach the old one, so mapping need not
    // wait for an upload that still reads from it.
    VUSK_GL(glBufferData)(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
    void* mapped = VUSK_GL(glMapBuffer)(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
    VUSK_CHECK_GL();
    // Mapping can fail and give null; the copy and the unmapping are then skipped and the new
    // store stays undefined. Null data also leaves it undefined.
    if (mapped) {
        if (data) std::memcpy(mapped, data, static_cast<std::size_t>(size));
        // GL cannot source a texture upload from the buffer while it is mapped, so this must come
        // before the buffer is used.
        VUSK_GL(glUnmapBuffer)(GL_PIXEL_UNPACK_BUFFER);
    }
    VUSK_CHECK_GL();
    VUSK_GL(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
}

// Keeps the store and its usage hint, so the buffer must already hold at least size bytes; a
// larger write is refused by GL and changes nothing.
void GLRenderer::UpdatePixelBufferObject2(unsigned int pixelBuffer, void const* data, unsigned long long size) {
    if (!isOpenGLLoaded()) return;
    VUSK_GL(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
    VUSK_CHECK_GL();
    VUSK_GL(glBufferSubData)(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(size), data);
    VUSK_CHECK_GL();
    VUSK_GL(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
}

void GLRenderer::DeletePixelBufferObject(unsigned int pixelBuffer) {
    if (!isOpenGLLoaded()) return;
    VUSK_GL(glDeleteBuffers)(1, &pixelBuffer);
    VUSK_CHECK_GL();
}

unsigned int GLRenderer::CreateTexture(unsigned int width, unsigned int height, void const* data, TextureFormat format,
                                       TextureFilter minFilter, TextureFilter magFilter) {
    if (!isOpenGLLoaded() || !inTable(format, "texture format") || !inTable(minFilter, "texture filter") ||
        !inTable(magFilter, "texture filter"))
        return 0;
    GLuint texture = 0;
    VUSK_GL(glGenTextures)(1, &texture);
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, texture);
    setFilters(minFilter, magFilter);
    VUSK_GL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    VUSK_GL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    VUSK_CHECK_GL();
    // The source is tightly packed floats, 12 bytes per RGB pixel or 4 per Red one. Rows therefore
    // need no padding at GL's default alignment of 4: three Red pixels take 12 bytes.
    VUSK_GL(glTexImage2D)
    (GL_TEXTURE_2D, 0, static_cast<GLint>(glValue(kInternalFormats, format)), static_cast<GLsizei>(width),
     static_cast<GLsizei>(height), 0, glValue(kPixelFormats, format), glValue(kPixelTypes, format), data);
    VUSK_CHECK_GL();
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, 0);
    return texture;
}

// format describes the floats in data. The rectangle must lie inside the texture's existing
// storage, because this call never grows it.
void GLRenderer::UpdateTexture(unsigned int texture, TextureFormat format, unsigned int x, unsigned int y,
                               unsigned int width, unsigned int height, void const* data) {
    if (!isOpenGLLoaded() || !inTable(format, "texture format")) return;
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, texture);
    VUSK_CHECK_GL();
    VUSK_GL(glTexSubImage2D)
    (GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
     static_cast<GLsizei>(height), glValue(kPixelFormats, format), glValue(kPixelTypes, format), data);
    VUSK_CHECK_GL();
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, 0);
}

void GLRenderer::UpdateTexture(unsigned int texture, unsigned int width, unsigned int height,
                               unsigned int pixelBuffer) {
    if (!isOpenGLLoaded()) return;
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, texture);
    VUSK_CHECK_GL();
    VUSK_GL(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
    VUSK_CHECK_GL();
    // With an unpack buffer bound, the last argument is a byte offset, so nullptr means its start.
    // The buffer must hold width * height * 12 bytes, for example 3,686,400 for 640 x 480.
    VUSK_GL(glTexSubImage2D)
    (GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGB, GL_FLOAT, nullptr);
    VUSK_CHECK_GL();
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, 0);
    // Left bound, the buffer would turn the next upload's host pointer into
    // an offset into it.
    VUSK_GL(glBindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
}

// Filters are stored in the texture object, so they persist after the unbinding and apply to later
// draws.
void GLRenderer::SetTextureFilter(unsigned int texture, TextureFilter minFilter, TextureFilter magFilter) {
    if (!isOpenGLLoaded() || !inTable(minFilter, "texture filter") || !inTable(magFilter, "texture filter")) return;
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, texture);
    setFilters(minFilter, magFilter);
    VUSK_CHECK_GL();
    VUSK_GL(glBindTexture)(GL_TEXTURE_2D, 0);
}

unsigned int GLRenderer::CreateVertexBuffer(void const* data, unsigned long long size) {
    if (!isOpenGLLoaded()) return 0;
    return createBuffer(GL_ARRAY_BUFFER, data, size);
}

unsigned int GLRenderer::CreateIndexBuffer(int const* data, unsigned long long size) {
    if (!isOpenGLLoaded()) return 0;
    return createBuffer(GL_ELEMENT_ARRAY_BUFFER, data, size);
}

void GLRenderer::DestroyBuffers(unsigned int* buffers, int count) {
    if (!isOpenGLLoaded() || (!buffers && count > 0)) return;
    VUSK_GL(glDeleteBuffers)(count, buffers);
    VUSK_CHECK_GL();
}

// Each pointer call records the current GL_ARRAY_BUFFER in the bound vertex array, so both must be
// bound beforehand, as drawQuadAndUnbind does.
void GLRenderer::ApplyVertexLayout(RenderGeometry const* geometry) {
    if (!isOpenGLLoaded() || !geometry) return;
    const auto stride = static_cast<GLsizei>(geometry->vertexStride);
    if (geometry->vertexLayout == 0 || geometry->vertexLayout == 1) {
        VUSK_GL(glEnableVertexAttribArray)(kPositionAttribute);
        VUSK_GL(glVertexAttribPointer)(kPositionAttribute, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    }
    if (geometry->vertexLayout == 1) {
        VUSK_GL(glEnableVertexAttribArray)(kTexCoordAttribute);
        // The offset skips the three position floats, 12 bytes. With the quad's stride of 20,
        // vertex 2 has its texture coordinate at byte 2 * 20 + 12 = 52.
        VUSK_GL(glVertexAttribPointer)
        (kTexCoordAttribute, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
    }
    VUSK_CHECK_GL();
}

void GLRenderer::ResetVertexLayout() {
    if (!isOpenGLLoaded()) return;
    VUSK_GL(glDisableVertexAttribArray)(kPositionAttribute);
    VUSK_GL(glDisableVertexAttribArray)(kTexCoordAttribute);
    VUSK_CHECK_GL();
}

// The GL objects are made before the name is looked up, so a repeated name costs a creation and a
// deletion, and its new data is ignored.
RenderGeometry* GLRenderer::createGeometry(const std::string& name, void const* vertexData,
                                           unsigned long long vertexBytes, unsigned int stride, int const* indexData,
                                           unsigned long long indexBytes, unsigned int layout) {
    if (!isOpenGLLoaded()) return nullptr;
    std::unique_ptr<RenderGeometry> geometry(new (std::nothrow) RenderGeometry);
    if (!geometry) return nullptr;
    geometry->vertexBuffer = CreateVertexBuffer(vertexData, vertexBytes);
    geometry->indexBuffer = CreateIndexBuffer(indexData, indexBytes);
    // Only the name is reserved here; attributes and the index buffer are attached when the
    // geometry is drawn.
    VUSK_GL(glGenVertexArrays)(1, &geometry->vertexArray);
    geometry->vertexLayout = layout;
    geometry->vertexStride = stride;
    // One lookup both tests the name and claims it with a null placeholder, which is filled below;
    // an existing entry is left untouched.
    auto [entry, inserted] = geometries().try_emplace(name, nullptr);
    if (!inserted) {
        // The registry keeps its geometry; an unregistered copy would never be freed.
        unsigned int buffers[] = {geometry->vertexBuffer, geometry->indexBuffer};
        DestroyBuffers(buffers, 2);
        VUSK_GL(glDeleteVertexArrays)(1, &geometry->vertexArray);
        return entry->second.get();
    }
    entry->second = std::move(geometry);
    return entry->second.get();
}

// An unknown name is ignored. Without a loaded GL only the record is freed.
void GLRenderer::destroyGeometry(const std::string& name) {
    auto entry = geometries().find(name);
    if (entry == geometries().end()) return;
    if (isOpenGLLoaded()) {
        RenderGeometry& geometry = *entry->second;
        unsigned int buffers[] = {geometry.vertexBuffer, geometry.indexBuffer};
        DestroyBuffers(buffers, 2);
        VUSK_GL(glDeleteVertexArrays)(1, &geometry.vertexArray);
    }
    // Frees the record, so pointers from createGeometry or findGeometry dangle afterwards. From
    // destroyAllGeometries, name refers to this entry's own key, so it must not be read after the
    // erase.
    geometries().erase(entry);
}

// Takes the first entry afresh each round, since the erase invalidates its iterator; every call
// removes one entry, so the loop ends.
void GLRenderer::destroyAllGeometries() {
    while (!geometries().empty()) destroyGeometry(geometries().begin()->first);
}

// Uses find rather than indexing, so a miss adds no empty entry. The registry keeps ownership of
// the result.
RenderGeometry* GLRenderer::findGeometry(const std::string& name) {
    auto entry = geometries().find(name);
    return entry == geometries().end() ? nullptr : entry->second.get();
}

}  // namespace vusk
