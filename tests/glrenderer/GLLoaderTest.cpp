/*
 * Runs the OpenGL command loader and the renderer's buffer, texture and geometry calls against a
 * fake driver, so no real context is needed. The fake is one shared object: a test sets what it
 * offers, loads through its platform hooks, and then looks at the command table, the log lines or
 * the calls the fake recorded. The loaded table is shared too, so the fixture resets the fake
 * before a test and empties the table after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "glrenderer/GLLoader.h"
#include "glrenderer/GLRenderer.h"

namespace vusk {
namespace {

using test::fakeGL;
using test::fakeGLPlatform;
using test::logLinesOf;

// clang-format off
const char* const kCoreCommandNames[] = {
#include "CoreCommandNames.inc"
};
// clang-format on

class GLLoaderTest : public testing::Test {
protected:
    void SetUp() override { fakeGL() = test::FakeGL{}; }
    void TearDown() override {
        // Leave nothing pointing into the fake for the tests that follow.
        fakeGL().libraryOpens = false;
        // With no library to open the load fails, and a failed load empties the command table.
        loadOpenGL(fakeGLPlatform());
    }
};

bool tableIsEmpty() {
    for (GLProc entry : gl::entries)
        if (entry) return false;
    return true;
}

TEST(GLCommandsTest, TableHoldsTheCoreCommandsInByteOrder) {
    ASSERT_EQ(gl::kCommandCount, std::size(kCoreCommandNames));
    for (std::size_t i = 0; i < gl::kCommandCount; ++i) EXPECT_STREQ(gl::kCommandNames[i], kCoreCommandNames[i]) << i;
    // A strict order also rules out duplicate names.
    for (std::size_t i = 1; i < gl::kCommandCount; ++i)
        EXPECT_LT(std::strcmp(gl::kCommandNames[i - 1], gl::kCommandNames[i]), 0) << i;
    // Ties the index constants to the names: the constant must select its own command.
    EXPECT_STREQ(gl::kCommandNames[gl::glGetIntegerv], "glGetIntegerv");
}

TEST_F(GLLoaderTest, ResultCodesFollowThePlatform) {
    struct Case {
        const char* what;
        bool libraryOpens, hasGetIntegerv, knowsVersionQueries;
        int major, minor, code;
    };
    // Versions below 3.0 count as too old. The fourth case says 4.1 but cannot answer the version
    // queries, so it is refused as well. The 2.1 case has resolved glGetIntegerv by the time it
    // learns the version, so its empty table shows that the load cleared it again.
    const Case cases[] = {
        {"no library", false, true, true, 4, 1, kGLNoLibrary},
        {"no glGetIntegerv", true, false, true, 4, 1, kGLNoGetIntegerv},
        {"a 2.1 context", true, true, true, 2, 1, kGLVersionTooOld},
        {"a context without version queries", true, true, false, 4, 1, kGLVersionTooOld},
        {"a 3.0 context", true, true, true, 3, 0, kGLLoaded},
        {"a 4.6 context", true, true, true, 4, 6, kGLLoaded},
    };
    for (const Case& c : cases) {
        fakeGL() = test::FakeGL{};
        fakeGL().libraryOpens = c.libraryOpens;
        fakeGL().hasGetIntegerv = c.hasGetIntegerv;
        fakeGL().knowsVersionQueries = c.knowsVersionQueries;
        fakeGL().major = c.major;
        fakeGL().minor = c.minor;
        EXPECT_EQ(loadOpenGL(fakeGLPlatform()), c.code) << c.what;
        EXPECT_EQ(isOpenGLLoaded(), c.code == kGLLoaded) << c.what;
        // A failed load keeps nothing it resolved, so nothing can call through it.
        EXPECT_EQ(tableIsEmpty(), c.code != kGLLoaded) << c.what;
        EXPECT_EQ(isOpenGLVersionSupported(3, 0), c.code == kGLLoaded) << c.what;
    }
}

TEST_F(GLLoaderTest, FailedLoadCanBeTriedAgain) {
    // A failure must not be remembered: the second call has to start the load over and fill the
    // table.
    fakeGL().libraryOpens = false;
    EXPECT_EQ(loadOpenGL(fakeGLPlatform()), kGLNoLibrary);
    fakeGL().libraryOpens = true;
    EXPECT_EQ(loadOpenGL(fakeGLPlatform()), kGLLoaded);
    EXPECT_NE(gl::entries[gl::glGetIntegerv], nullptr);
}

TEST_F(GLLoaderTest, ContextLookupAnswersFirstAndTheLibrarySecond) {
    // The context lookup knows this one name; the rest have to come from the library.
    fakeGL().fromContext = {"glGetIntegerv"};
    ASSERT_EQ(loadOpenGL(fakeGLPlatform()), kGLLoaded);
    EXPECT_EQ(gl::entries[gl::glGetIntegerv], test::fakeCommand("glGetIntegerv", true));
    // Shows that the fake gives different pointers for the two sources, without which the line
    // above would prove nothing.
    EXPECT_NE(gl::entries[gl::glGetIntegerv], test::fakeCommand("glGetIntegerv", false));
    EXPECT_EQ(gl::entries[gl::glGetError], test::fakeCommand("glGetError", false));
    EXPECT_EQ(getGLProcAddress("glGetError"), test::fakeCommand("glGetError", false));
    // A command that neither source has leaves a null entry, yet the load as a whole succeeds.
    EXPECT_EQ(gl::entries[gl::glDrawArrays], nullptr);
    EXPECT_EQ(getGLProcAddress("glNoSuchCommand"), nullptr);
    EXPECT_EQ(getGLProcAddress(nullptr), nullptr);
}

TEST_F(GLLoaderTest, VersionTestOnA41Context) {
    ASSERT_EQ(loadOpenGL(fakeGLPlatform()), kGLLoaded);
    struct Case {
        int major, minor;
        bool supported;
    };
    // Up to 4.1 the answer is yes, but a request below 3.0 is refused even though 2.9 is older
    // than 4.1.
    for (const Case& c : {Case{3, 0, true}, Case{3, 3, true}, Case{4, 0, true}, Case{4, 1, true}, Case{4, 2, false},
                          Case{5, 0, false}, Case{2, 0, false}, Case{2, 9, false}, Case{1, 0, false}})
        EXPECT_EQ(isOpenGLVersionSupported(c.major, c.minor), c.supported) << c.major << "." << c.minor;
}

TEST_F(GLLoaderTest, ErrorCheckLogsEveryQueuedErrorInOrder) {
    ASSERT_EQ(loadOpenGL(fakeGLPlatform()), kGLLoaded);
    // GL hands out one queued error per query, so the check has to repeat until the queue is
    // empty; the second check at the end finds nothing left.
    fakeGL().queuedErrors = {0x0500, 0x0502, 0x0505};
    const auto lines = logLinesOf([] { checkGLError("glrenderer/GLRenderer.cpp", 42); });
    ASSERT_EQ(lines.size(), 3u);
    // The log puts GL_ in front of names that already begin with GL_, hence the doubled prefix in
    // the expected text.
    EXPECT_NE(lines[0].find("GL_GL_INVALID_ENUM - glrenderer/GLRenderer.cpp:42"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("GL_GL_INVALID_OPERATION - glrenderer/GLRenderer.cpp:42"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("GL_GL_OUT_OF_MEMORY - glrenderer/GLRenderer.cpp:42"), std::string::npos) << lines[2];
    EXPECT_TRUE(logLinesOf([] { checkGLError("f", 1); }).empty());
}

TEST_F(GLLoaderTest, ErrorCheckBeforeALoadDoesNothing) {
    fakeGL().libraryOpens = false;
    ASSERT_EQ(loadOpenGL(fakeGLPlatform()), kGLNoLibrary);
    // glGetError has no table entry here, so the check has to return before calling it.
    EXPECT_TRUE(logLinesOf([] { checkGLError("f", 1); }).empty());
}

TEST(GLErrorNamesTest, NamesOfErrorCodes) {
    struct Case {
        unsigned code;
        const char* name;
    };
    // The named errors run from 0x0500 to 0x0506; 0x0507 tests the first value past them.
    for (const Case& c :
         {Case{0, "GL_NO_ERROR"}, Case{0x0500, "GL_INVALID_ENUM"}, Case{0x0501, "GL_INVALID_VALUE"},
          Case{0x0502, "GL_INVALID_OPERATION"}, Case{0x0503, "GL_STACK_OVERFLOW"}, Case{0x0504, "GL_STACK_UNDERFLOW"},
          Case{0x0505, "GL_OUT_OF_MEMORY"}, Case{0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
          Case{0x0507, "unknown error code"}, Case{0xFFFFFFFF, "unknown error code"}})
        EXPECT_STREQ(glErrorName(c.code), c.name) << std::hex << c.code;
}

TEST(GLDebugMessageTest, NamesOfSourcesTypesAndSeverities) {
    struct Case {
        const char* (*name)(unsigned);
        unsigned value;
        const char* expected;
    };
    // The ranges of the kinds meet: 0x824C is past the last source but is the first type, so a
    // lookup must use the table of its own kind.
    for (const Case& c :
         {Case{debugSourceName, 0x8246, "DEBUG_SOURCE_API"}, Case{debugSourceName, 0x824B, "DEBUG_SOURCE_OTHER"},
          Case{debugSourceName, 0x824C, "(undefined)"}, Case{debugTypeName, 0x824C, "DEBUG_TYPE_ERROR"},
          Case{debugTypeName, 0x8251, "DEBUG_TYPE_OTHER"}, Case{debugTypeName, 0x826A, "DEBUG_TYPE_POP_GROUP"},
          Case{debugTypeName, 0x8252, "(undefined)"}, Case{debugSeverityName, 0x9146, "DEBUG_SEVERITY_HIGH"},
          Case{debugSeverityName, 0x826B, "DEBUG_SEVERITY_NOTIFICATION"},
          Case{debugSeverityName, 0x9149, "(undefined)"}})
        EXPECT_STREQ(c.name(c.value), c.expected) << std::hex << c.value;
}

TEST(GLDebugMessageTest, HandlerDropsLowSeveritiesAndLogsTheRest) {
    struct Case {
        unsigned severity;
        std::size_t lines;
    };
    // Notification (0x826B) and low (0x9148) are dropped; medium and high give two lines, a header
    // and the message. Length -1 stands for a null-terminated message, while the 8 used further
    // down is the length of the text itself.
    for (const Case& c : {Case{0x826B, 0}, Case{0x9148, 0}, Case{0x9147, 2}, Case{0x9146, 2}}) {
        const auto lines =
            logLinesOf([&] { glDebugMessageHandler(0x8246, 0x824C, 7, c.severity, -1, "bad enum", nullptr); });
        EXPECT_EQ(lines.size(), c.lines) << std::hex << c.severity;
    }
    const auto lines = logLinesOf([] { glDebugMessageHandler(0x8246, 0x824C, 7, 0x9146, 8, "bad enum", nullptr); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Type: DEBUG_TYPE_ERROR; Source: DEBUG_SOURCE_API; ID: 7; Severity : DEBUG_SEVERITY_HIGH"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("Message : bad enum"), std::string::npos) << lines[1];
}

TEST_F(GLLoaderTest, OperationsBeforeALoadMakeNoCall) {
    fakeGL().libraryOpens = false;
    ASSERT_EQ(loadOpenGL(fakeGLPlatform()), kGLNoLibrary);
    const float pixels[3] = {0.5f, 0.5f, 0.5f};
    unsigned int buffers[2] = {1, 2};
    RenderGeometry geometry;
    // With an empty table a call through it would jump to a null pointer. Operations that create
    // something answer 0 or null instead, the others just return.
    EXPECT_EQ(GLRenderer::CreatePixelBufferObject(PixelBufferObjectType::Unpack, 12), 0u);
    GLRenderer::UpdatePixelBufferObject(1, pixels, sizeof pixels);
    GLRenderer::UpdatePixelBufferObject2(1, pixels, sizeof pixels);
    GLRenderer::DeletePixelBufferObject(1);
    EXPECT_EQ(GLRenderer::CreateTexture(1, 1, pixels, TextureFormat::RGB, TextureFilter::Linear, TextureFilter::Linear),
              0u);
    GLRenderer::UpdateTexture(1, TextureFormat::RGB, 0, 0, 1, 1, pixels);
    GLRenderer::UpdateTexture(1, 1, 1, 1);
    GLRenderer::SetTextureFilter(1, TextureFilter::Linear, TextureFilter::Nearest);
    EXPECT_EQ(GLRenderer::CreateVertexBuffer(pixels, sizeof pixels), 0u);
    EXPECT_EQ(GLRenderer::CreateIndexBuffer(nullptr, 0), 0u);
    GLRenderer::DestroyBuffers(buffers, 2);
    GLRenderer::ApplyVertexLayout(&geometry);
    GLRenderer::ResetVertexLayout();
    EXPECT_EQ(GLRenderer::createGeometry("quad", pixels, sizeof pixels, 12, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GLRenderer::findGeometry("quad"), nullptr);
    GLRenderer::destroyGeometry("quad");
    GLRenderer::destroyAllGeometries();
    EXPECT_TRUE(fakeGL().calls.empty());
}

TEST_F(GLLoaderTest, ValuesOutsideTheEnumerationTablesAreRefused) {
    ASSERT_EQ(loadOpenGL(fakeGLPlatform()), kGLLoaded);
    // Turns 3 into whichever enumeration the argument has; 3 lies past the values the lookup
    // tables know.
    const auto three = [](auto e) { return static_cast<decltype(e)>(3); };
    const float pixels[3] = {};
    struct Case {
        const char* what;
        std::function<unsigned()> call;
    };
    const Case cases[] = {
        {"pixel buffer type", [&] { return GLRenderer::CreatePixelBufferObject(three(PixelBufferObjectType{}), 12); }},
        {"texture format",
         [&] {
             return GLRenderer::CreateTexture(1, 1, pixels, three(TextureFormat{}), TextureFilter::Linear,
                                              TextureFilter::Linear);
         }},
        {"minifying filter",
         [&] {
             return GLRenderer::CreateTexture(1, 1, pixels, TextureFormat::RGB, three(TextureFilter{}),
                                              TextureFilter::Linear);
         }},
        {"magnifying filter",
         [&] {
             return GLRenderer::CreateTexture(1, 1, pixels, TextureFormat::RGB, TextureFilter::Linear,
                                              three(TextureFilter{}));
         }},
        {"memory update format",
         [&] {
             // Returns nothing, so a 0 is supplied to let the loop treat it like the others; what
             // counts here is the empty call list and the log line.
             GLRenderer::UpdateTexture(1, three(TextureFormat{}), 0, 0, 1, 1, pixels);
             return 0u;
         }},
        {"filter change",
         [&] {
             GLRenderer::SetTextureFilter(1, three(TextureFilter{}), TextureFilter::Linear);
             return 0u;
         }},
    };
    for (const Case& c : cases) {
        fakeGL().calls.clear();
        // Starts at 1, so a 0 can only come from the call.
        unsigned result = 1;
        const auto lines = logLinesOf([&] { result = c.call(); });
        EXPECT_EQ(result, 0u) << c.what;
        EXPECT_TRUE(fakeGL().calls.empty()) << c.what;
        // One line per refusal: the value is reported once and the operation ends there.
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find("3 is not a known value"), std::string::npos) << lines[0];
    }
    // The fake does answer for values inside the tables.
    fakeGL().calls.clear();
    // 7 is the texture name the fake hands out, so the zeros above came from the refusal and not
    // from a fake that creates nothing.
    EXPECT_EQ(
        GLRenderer::CreateTexture(1, 1, pixels, TextureFormat::Red, TextureFilter::Nearest, TextureFilter::Linear), 7u);
    EXPECT_FALSE(fakeGL().calls.empty());
}

}  // namespace
}  // namespace vusk
