// A headless desktop OpenGL 3.3 core context on Mesa's EGL surfaceless
// platform (llvmpipe when no GPU is there), made current on the calling
// thread, with the renderer's loader run on it and an RGBA8 framebuffer
// object bound for drawing. EGL is opened at run time, like GL itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vusk::test {

class HeadlessGLContext {
public:
    HeadlessGLContext(int width, int height);
    ~HeadlessGLContext();
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

    // False, with the reason in whyNot(), when no context could be made.
    bool ready() const { return ready_; }
    const std::string& whyNot() const { return whyNot_; }
    // The loader's code on this context.
    int loadResult() const { return loadResult_; }

    // RGBA8 bytes of the bound framebuffer, rows from the bottom.
    std::vector<std::uint8_t> readFramebuffer() const;
    // RGBA8 bytes of level 0 of a texture, read through a framebuffer.
    std::vector<std::uint8_t> readTexture(unsigned int texture, int width, int height) const;

private:
    void fail(const std::string& why);

    bool ready_ = false;
    std::string whyNot_;
    int loadResult_ = -2;
    int width_ = 0;
    int height_ = 0;
    void* display_ = nullptr;
    void* context_ = nullptr;
    unsigned int framebuffer_ = 0;
    unsigned int colorBuffer_ = 0;
};

}  // namespace vusk::test

// Makes the context or skips the test with the reason.
#define VUSK_REQUIRE_HEADLESS_GL(context) \
    do { \
        if (!(context).ready()) GTEST_SKIP() << "no headless OpenGL: " << (context).whyNot(); \
    } while (0)
