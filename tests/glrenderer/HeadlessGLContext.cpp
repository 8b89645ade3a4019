/*
 * Builds an offscreen OpenGL context in one constructor pass: EGL functions are looked up at run
 * time, a display shared by the process is opened, a 3.3 core context is made current, the
 * renderer's loader runs on it and an RGBA8 framebuffer is bound. A step that fails stores its
 * reason through fail() and returns, so ready_ turns true only after the last step. The destructor
 * works out from framebuffer_, display_ and context_ how far construction came and releases just
 * that. Both read functions need this context current on the calling thread.
 */
#include "HeadlessGLContext.h"

// Set before the EGL headers so that they declare only types and constants; with prototypes a
// direct call would compile and then need libEGL at link time.
#define EGL_EGL_PROTOTYPES 0
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <type_traits>

#include "glrenderer/GLLoader.h"

namespace vusk::test {

namespace {

struct EGLCalls {
    PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
    PFNEGLINITIALIZEPROC initialize = nullptr;
    PFNEGLBINDAPIPROC bindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC createContext = nullptr;
    PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
    PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
};

// libEGL stays open for the process, as the GL library does.
const EGLCalls* eglCalls() {
    // The lookup runs once, on first use. When the library cannot be opened the struct is still
    // returned with null pointers, so callers test the pointers and not the struct.
    static const EGLCalls calls = [] {
        EGLCalls c;
        void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!egl) return c;
        // decltype(fn) is a reference, so decay_t strips it to get the field's own pointer type
        // for the cast. A missing symbol leaves the field null.
        auto sym = [egl](auto& fn, const char* name) {
            fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(egl, name));
        };
        sym(c.getProcAddress, "eglGetProcAddress");
        sym(c.initialize, "eglInitialize");
        sym(c.bindAPI, "eglBindAPI");
        sym(c.chooseConfig, "eglChooseConfig");
        sym(c.createContext, "eglCreateContext");
        sym(c.makeCurrent, "eglMakeCurrent");
        sym(c.destroyContext, "eglDestroyContext");
        if (c.getProcAddress)
            c.getPlatformDisplay =
                reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(c.getProcAddress("eglGetPlatformDisplayEXT"));
        return c;
    }();
    return &calls;
}

// One display for the process, never terminated: terminating it would unload
// the driver together with its one-time state.
EGLDisplay surfacelessDisplay() {
    // Calls getPlatformDisplay and initialize unchecked, so the constructor must test both first.
    // A failed result is kept for the process as well.
    static const EGLDisplay display = [] {
        const EGLCalls& egl = *eglCalls();
        EGLDisplay d = egl.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        return d != EGL_NO_DISPLAY && egl.initialize(d, nullptr, nullptr) ? d : EGL_NO_DISPLAY;
    }();
    return display;
}

}  // namespace

HeadlessGLContext::HeadlessGLContext(int width, int height) : width_(width), height_(height) {
    const EGLCalls& egl = *eglCalls();
    if (!egl.getPlatformDisplay || !egl.initialize || !egl.bindAPI || !egl.chooseConfig || !egl.createContext ||
        !egl.makeCurrent || !egl.destroyContext) {
        fail("libEGL.so.1 with eglGetPlatformDisplayEXT is not available");
        return;
    }
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        fail("no EGL surfaceless display");
        return;
    }
    // Stored before the steps that can still fail, so the destructor can undo them. While it is
    // null the destructor makes no EGL call, which matters when the pointers are null.
    display_ = display;
    // EGL creates OpenGL ES contexts unless another API is bound on the thread first.
    if (!egl.bindAPI(EGL_OPENGL_API)) {
        fail("EGL has no desktop OpenGL");
        return;
    }
    // The default surface type asks for windows, which a surfaceless display has none of.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // The call can succeed with no match, so the count is tested too.
    if (!egl.chooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        fail("no EGL configuration for desktop OpenGL");
        return;
    }
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context_ = egl.createContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context_ == EGL_NO_CONTEXT) {
        fail("no OpenGL 3.3 core context");
        return;
    }
    if (!egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
        fail("the context cannot be made current without a surface");
        return;
    }
    loadResult_ = loadOpenGL();
    if (loadResult_ != kGLLoaded) {
        fail("the loader returned " + std::to_string(loadResult_));
        return;
    }
    VUSK_GL(glGenFramebuffers)(1, &framebuffer_);
    VUSK_GL(glBindFramebuffer)(GL_FRAMEBUFFER, framebuffer_);
    VUSK_GL(glGenRenderbuffers)(1, &colorBuffer_);
    VUSK_GL(glBindRenderbuffer)(GL_RENDERBUFFER, colorBuffer_);
    VUSK_GL(glRenderbufferStorage)(GL_RENDERBUFFER, GL_RGBA8, width, height);
    VUSK_GL(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
    if (VUSK_GL(glCheckFramebufferStatus)(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        fail("the RGBA8 framebuffer is not complete");
        return;
    }
    // A context first made current without a surface starts with an empty viewport, and drawing
    // would leave no pixels.
    VUSK_GL(glViewport)(0, 0, width, height);
    ready_ = true;
}

HeadlessGLContext::~HeadlessGLContext() {
    const EGLCalls& egl = *eglCalls();
    // framebuffer_ is nonzero only after the loader succeeded, and the objects must go while the
    // context is still current.
    if (isOpenGLLoaded() && framebuffer_) {
        VUSK_GL(glBindFramebuffer)(GL_FRAMEBUFFER, 0);
        VUSK_GL(glDeleteFramebuffers)(1, &framebuffer_);
        VUSK_GL(glDeleteRenderbuffers)(1, &colorBuffer_);
    }
    if (display_) {
        egl.makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT) egl.destroyContext(display_, context_);
    }
}

void HeadlessGLContext::fail(const std::string& why) { whyNot_ = why; }

std::vector<std::uint8_t> HeadlessGLContext::readFramebuffer() const {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * height_ * 4);
    // Rows must be unpadded to fit the vector: under an alignment of 8, a row of 3 pixels would
    // take 16 bytes instead of 12.
    VUSK_GL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    VUSK_GL(glReadPixels)(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<std::uint8_t> HeadlessGLContext::readTexture(unsigned int texture, int width, int height) const {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    GLuint reader = 0;
    VUSK_GL(glGenFramebuffers)(1, &reader);
    VUSK_GL(glBindFramebuffer)(GL_FRAMEBUFFER, reader);
    VUSK_GL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    VUSK_GL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    VUSK_GL(glReadPixels)(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Deleting reader while it is bound would leave framebuffer 0 bound, and later drawing would
    // miss framebuffer_.
    VUSK_GL(glBindFramebuffer)(GL_FRAMEBUFFER, framebuffer_);
    VUSK_GL(glDeleteFramebuffers)(1, &reader);
    return pixels;
}

}  // namespace vusk::test
