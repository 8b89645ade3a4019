/*
 * Exercises the shader and program functions on a real headless OpenGL context, from compiling
 * source lists through program creation, uniform reflection, setters and upload to reloading and
 * file times. The fixture holds one context per test, skips the test when there is none, drains
 * old GL errors before the body and destroys programs by name after it. The shader registries and
 * named programs outlive a single test, so each test has to leave them empty for the ones that
 * check registry sizes. Log lines are captured around single calls because the messages are part
 * of what is checked.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// The embedded text is picked by the part after the last '/', so the folder here serves as part of
// the registry key and need not exist on disk.
const std::vector<std::wstring> kVertexFiles = {L"shaders/textured_quad.vs"};
const std::vector<std::wstring> kFragmentFiles = {L"shaders/common.fs", L"shaders/textured_quad.fs"};

// The null length array tells GL that the text ends at its zero. The compile status is not read
// here, so a broken text shows up only later, as a program without the expected uniforms.
GLuint compiledShader(GLenum type, const char* text) {
    const GLuint shader = VUSK_GL(glCreateShader)(type);
    VUSK_GL(glShaderSource)(shader, 1, &text, nullptr);
    VUSK_GL(glCompileShader)(shader);
    return shader;
}

// A program of the test's own texts, linked and with its shaders deleted.
GLuint linkedProgram(const char* vertexText, const char* fragmentText) {
    // Deleting an attached shader only marks it; it lives on until the program is deleted, so
    // callers have just the program to release.
    const GLuint vertex = compiledShader(GL_VERTEX_SHADER, vertexText);
    const GLuint fragment = compiledShader(GL_FRAGMENT_SHADER, fragmentText);
    const GLuint program = VUSK_GL(glCreateProgram)();
    VUSK_GL(glAttachShader)(program, vertex);
    VUSK_GL(glAttachShader)(program, fragment);
    VUSK_GL(glLinkProgram)(program);
    VUSK_GL(glDeleteShader)(vertex);
    VUSK_GL(glDeleteShader)(fragment);
    return program;
}

// The context is a member, so it exists before SetUp runs and is destroyed after TearDown. That
// order lets TearDown delete GL objects while their context is still current.
class ShaderProgramsTest : public testing::Test {
protected:
    void SetUp() override {
        VUSK_REQUIRE_HEADLESS_GL(context);
        // glGetError hands out one recorded error per call. Without draining them, an error left
        // by the setup would be blamed on the test that later expects 0.
        while (VUSK_GL(glGetError)() != 0) {
        }
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped the test, and then there is no loaded GL to
        // call.
        if (!context.ready()) return;
        // Names without a program are passed too, so destroyProgram has to accept them. A test
        // that creates a program under a name not listed here must destroy it itself, or its
        // record outlives the context.
        for (const char* name : {"one", "two", "three", "textured_quad", "textured_quad_mask", "compare"})
            destroyProgram(name);
    }

    test::HeadlessGLContext context{16, 16};
};

TEST_F(ShaderProgramsTest, MissingTextGivesNoShaderAndNoMessage) {
    struct Case {
        std::vector<std::wstring> paths;
        bool compiles;
    };
    // The third row differs from the second by one capital letter, which shows that the lookup
    // respects case. In the last row one part exists and one does not: a single missing part is
    // enough to give no shader.
    const Case cases[] = {
        {{L"textured_quad.vs"}, true},  // a path without '/' is looked up whole
        {{L"a/b/textured_quad.vs"}, true},
        {{L"a/b/Textured_quad.vs"}, false},
        {{L"common.fs", L"missing.fs"}, false},
    };
    for (const Case& c : cases) {
        // Starts at 1 so that a call which never set the result could not pass as the expected 0.
        unsigned int shader = 1;
        const auto lines = logLinesOf([&] { shader = compileShaderSources(GL_VERTEX_SHADER, c.paths); });
        EXPECT_EQ(shader != 0, c.compiles) << toUtf8(c.paths.back());
        EXPECT_TRUE(lines.empty());
        if (shader) {
            // checkShaderStatus returns true for a failure, so false here means the text compiled.
            EXPECT_FALSE(checkShaderStatus(shader, GL_COMPILE_STATUS));
            VUSK_GL(glDeleteShader)(shader);
        }
    }
}

// Having all the parts is not enough: compare.fs followed by common.fs holds the same two texts as
// the first row, yet fails because the version line comes after other code.
TEST_F(ShaderProgramsTest, PartsCompileInOrderAndAFragmentPartAloneFails) {
    struct Case {
        std::vector<std::wstring> paths;
        bool compiles;
    };
    // The second part relies on the first part's version line and declarations.
    const Case cases[] = {
        {{L"d/common.fs", L"d/compare.fs"}, true},
        {{L"d/common.fs", L"d/textured_quad_mask.fs"}, true},
        {{L"d/compare.fs"}, false},
        {{L"d/compare.fs", L"d/common.fs"}, false},
    };
    for (const Case& c : cases) {
        const unsigned int shader = compileShaderSources(GL_FRAGMENT_SHADER, c.paths);
        // A shader object comes back even for text that does not compile; 0 is kept for missing
        // text. The compile result is therefore read separately, through checkShaderStatus.
        ASSERT_NE(shader, 0u);
        bool failed = false;
        const auto lines = logLinesOf([&] { failed = checkShaderStatus(shader, GL_COMPILE_STATUS); });
        EXPECT_EQ(failed, !c.compiles) << toUtf8(c.paths.back()) << " of " << c.paths.size();
        if (failed) {
            EXPECT_TRUE(anyLineHas(lines, "CompileShader: "));
        }
        VUSK_GL(glDeleteShader)(shader);
    }
}

TEST_F(ShaderProgramsTest, ShaderThatDoesNotCompileIsDeletedAndNamed) {
    ShaderRecord* shader = nullptr;
    const auto lines = logLinesOf([&] { shader = createShader(kFragmentShaderKind, {L"d/compare.fs"}); });
    EXPECT_EQ(shader, nullptr);
    EXPECT_TRUE(anyLineHas(lines, "Shader filename: d/compare.fs"));
    // The check covers the whole registry, so it also relies on the tests before this one having
    // destroyed their programs.
    EXPECT_TRUE(shaderRegistry(kFragmentShaderKind).empty());
}

TEST_F(ShaderProgramsTest, SecondProgramOfANameIsRefusedWithoutCompiling) {
    ASSERT_NE(createProgram("one", kVertexFiles, kFragmentFiles), nullptr);
    // The first program has registered one vertex shader. Compiling again before checking the name
    // could add a second entry under the key with "_" appended, and the size would go from 1 to 2.
    const auto shadersBefore = shaderRegistry(kVertexShaderKind).size();
    ProgramRecord* again = nullptr;
    const auto lines = logLinesOf([&] { again = createProgram("one", kVertexFiles, kFragmentFiles); });
    EXPECT_EQ(again, nullptr);
    EXPECT_TRUE(anyLineHas(lines, "Program with this name (one) already exists"));
    EXPECT_EQ(shaderRegistry(kVertexShaderKind).size(), shadersBefore);
}

TEST_F(ShaderProgramsTest, ProgramsOfTheSameFilesCompileTheirOwnShadersAndDeleteThem) {
    const std::wstring key = L"shaders/textured_quad.vs";
    ProgramRecord* records[3] = {createProgram("one", kVertexFiles, kFragmentFiles),
                                 createProgram("two", kVertexFiles, kFragmentFiles),
                                 createProgram("three", kVertexFiles, kFragmentFiles)};
    for (ProgramRecord* record : records) ASSERT_NE(record, nullptr);
    // This is a reference to the live registry, not a copy, so the checks after each
    // destroyProgram below see its current entries.
    const auto& vertexShaders = shaderRegistry(kVertexShaderKind);
    // Three programs give two entries: the first takes the plain key, the second the key with "_",
    // and the third finds both taken and stays out, though its record carries the second's key.
    ASSERT_EQ(vertexShaders.size(), 2u);
    EXPECT_EQ(vertexShaders.at(key), records[0]->vertexShader);
    EXPECT_EQ(vertexShaders.at(key + L"_"), records[1]->vertexShader);
    EXPECT_EQ(records[2]->vertexShader->registryKey, key + L"_");  // the third is not registered
    // The object names are saved now because the records cannot be read once their programs are
    // destroyed.
    std::vector<GLuint> objects;
    for (ProgramRecord* record : records) {
        objects.push_back(record->vertexShader->shaderObject);
        objects.push_back(record->fragmentShader->shaderObject);
    }
    // Compares each pair of the six objects once, 15 in all, to show that no program borrows a
    // shader from another.
    for (std::size_t i = 0; i < objects.size(); ++i)
        for (std::size_t j = i + 1; j < objects.size(); ++j) EXPECT_NE(objects[i], objects[j]);

    // Destroying the unregistered third must leave the second's registry entry.
    destroyProgram("three");
    // Erasing by registryKey alone would remove this entry, since the third record holds the same
    // key. The owner of the entry has to be compared before it is erased.
    EXPECT_EQ(vertexShaders.at(key + L"_"), records[1]->vertexShader);
    destroyProgram("one");
    destroyProgram("two");
    EXPECT_TRUE(shaderRegistry(kVertexShaderKind).empty());
    EXPECT_TRUE(shaderRegistry(kFragmentShaderKind).empty());
    // A shader still attached to a living program would count as a shader even after
    // glDeleteShader, so this also shows that the programs let go of them.
    for (GLuint object : objects) EXPECT_FALSE(VUSK_GL(glIsShader)(object)) << object;
    EXPECT_EQ(findProgram("one"), nullptr);
    EXPECT_EQ(VUSK_GL(glGetError)(), 0u);
}

TEST_F(ShaderProgramsTest, ReflectionTypesTheUniformsAndLeavesOutUnknownTypes) {
    // Each uniform is used in main on purpose: a linker may drop unused ones, and they would then
    // be missing from the reflection for the wrong reason.
    const char* vertexText = R"(#version 300 es
layout(location = 0) in vec3 pos;
uniform float weights[3];
uniform vec2 points[3];
uniform mat3 turn;
uniform uint counter;
uniform ivec2 cells;
void main() {
    vec3 p = turn * pos + vec3(points[0] + points[1] + points[2] + vec2(cells), 0.0);
    gl_Position = vec4(p * (weights[0] + weights[1] + weights[2] + float(counter)), 1.0);
}
)";
    const char* fragmentText = R"(#version 300 es
precision highp float;
uniform sampler2D image;
uniform highp sampler2DArray layers;
out vec4 color;
void main() { color = texture(image, vec2(0.5)) + texture(layers, vec3(0.5)); }
)";
    const GLuint program = linkedProgram(vertexText, fragmentText);
    ProgramRecord record;
    // A record on the stack, unknown to the program registry, so TearDown will not clean up after
    // it and the test deletes the program itself.
    record.programObject = program;
    const auto lines = logLinesOf([&] { reflectUniforms(program, &record); });

    struct Case {
        const char* name;
        int kind;
        int count;
    };
    // An array is listed under the name of its first element. The float array is recorded with one
    // element, while the vec2 array keeps all three.
    const Case cases[] = {
        {"weights[0]", kUniformFloat, 1},
        {"points[0]", kUniformVec2, 3},
        {"turn", kUniformMat3, 1},
        {"cells", kUniformIVec2, 1},
    };
    // The vertex shader has five uniforms and four are recorded, because counter has an
    // unsupported type. Samplers are kept in a map of their own and do not count here.
    EXPECT_EQ(record.uniforms.size(), std::size(cases));
    for (const Case& c : cases) {
        ASSERT_TRUE(record.uniforms.count(c.name)) << c.name;
        const UniformRecord& uniform = record.uniforms.at(c.name);
        EXPECT_EQ(uniform.uniformKind, c.kind) << c.name;
        EXPECT_EQ(uniform.elementCount, c.count) << c.name;
        EXPECT_EQ(uniform.values.size(), static_cast<std::size_t>(uniformElementSize(c.kind) * c.count)) << c.name;
        // Uniforms start out dirty, so the first applyUniforms uploads every one of them, also
        // those never set.
        EXPECT_TRUE(uniform.dirty) << c.name;
        EXPECT_GE(uniform.location, 0) << c.name;
    }
    ASSERT_EQ(record.samplers.size(), 1u);
    EXPECT_EQ(record.samplers.at("image").samplerKind, 1);
    EXPECT_TRUE(anyLineHas(lines, "name: points[0] type: vec2   num_el: 3"));
    EXPECT_TRUE(anyLineHas(lines, "name: image type: sampler_2d"));
    // Unsupported types are logged by their GL number in hexadecimal: 0x1405 is GL_UNSIGNED_INT
    // and 0x8DC1 below is GL_SAMPLER_2D_ARRAY.
    EXPECT_TRUE(anyLineHas(lines, "name: counter type: 0x1405 is not supported"));
    EXPECT_TRUE(anyLineHas(lines, "name: layers type: 0x8DC1 is not supported"));

    // A setter copies the one element it is given, also into an array.
    const float point[2] = {1.5f, -2.0f};
    EXPECT_TRUE(setUniformVec2(&record, "points[0]", point));
    const auto* stored = reinterpret_cast<const float*>(record.uniforms.at("points[0]").values.data());
    EXPECT_EQ(stored[0], 1.5f);
    EXPECT_EQ(stored[1], -2.0f);
    // Index 2 is the x of points[1]. It is still 0, so the setter wrote two floats and left the
    // rest of the array alone.
    EXPECT_EQ(stored[2], 0.0f);
    applyUniforms(&record);
    GLfloat uploaded[2] = {};
    // Reads the value back from the program object, which shows that the upload arrived and not
    // merely that the record changed.
    VUSK_GL(glGetUniformfv)(program, record.uniforms.at("points[0]").location, uploaded);
    EXPECT_EQ(uploaded[0], 1.5f);
    EXPECT_EQ(uploaded[1], -2.0f);
    // A program that is current is only marked for deletion, so it is released from use first.
    VUSK_GL(glUseProgram)(0);
    VUSK_GL(glDeleteProgram)(program);
    EXPECT_EQ(VUSK_GL(glGetError)(), 0u);
}

TEST_F(ShaderProgramsTest, SettersCheckNameAndKindAndUploadOnlyWhatChanged) {
    ProgramRecord* program = createProgram("one", kVertexFiles, kFragmentFiles);
    ASSERT_NE(program, nullptr);
    // The vec3 case is given this array of two floats as well, so the setter has to refuse by kind
    // before it reads the value.
    const float pair[2] = {3.0f, 4.0f};
    const float quad[4] = {90.0f, 1.0f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        bool (*set)(ProgramRecord*, const char*, const float*);
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"vec2 into vec2", setUniformVec2, "window_size", true},
        {"vec4 into vec4", setUniformVec4, "rotation_info", true},
        {"vec2 into float", setUniformVec2, "img_zoom", false},
        {"vec3 into vec2", setUniformVec3, "img_offset", false},
        {"missing name", setUniformVec2, "no_such_uniform", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the check passes only if the setter's
        // result was really stored.
        bool accepted = !c.accepted;
        const float* value = c.set == setUniformVec4 ? quad : pair;
        const auto lines = logLinesOf([&] { accepted = c.set(program, c.name, value); });
        EXPECT_EQ(accepted, c.accepted) << c.what;
        // A name that does not exist is reported with the same "Type mismatch" text as a wrong
        // kind.
        EXPECT_EQ(anyLineHas(lines, std::string("Type mismatch: ") + c.name), !c.accepted) << c.what;
    }
    // The refused float must leave the pair stored by the table's first row untouched; the window
    // values read back below confirm it.
    EXPECT_FALSE(setUniformFloat(program, "window_size", 1.0f));
    EXPECT_TRUE(setUniformFloat(program, "img_zoom", 2.5f));

    applyUniforms(program);
    GLint current = 0;
    VUSK_GL(glGetIntegerv)(GL_CURRENT_PROGRAM, &current);
    // applyUniforms leaves the program current. The direct glUniform1f further down depends on
    // this, since it acts on the current program.
    EXPECT_EQ(static_cast<GLuint>(current), program->programObject);
    for (const auto& [name, uniform] : program->uniforms) EXPECT_FALSE(uniform.dirty) << name;
    GLfloat zoom = 0.0f;
    GLfloat window[2] = {};
    VUSK_GL(glGetUniformfv)(program->programObject, program->uniforms.at("img_zoom").location, &zoom);
    VUSK_GL(glGetUniformfv)(program->programObject, program->uniforms.at("window_size").location, window);
    EXPECT_EQ(zoom, 2.5f);
    EXPECT_EQ(window[0], 3.0f);
    EXPECT_EQ(window[1], 4.0f);

    // A clean value is not uploaded again; a set one is, even to the same number.
    VUSK_GL(glUniform1f)(program->uniforms.at("img_zoom").location, 7.0f);
    applyUniforms(program);
    VUSK_GL(glGetUniformfv)(program->programObject, program->uniforms.at("img_zoom").location, &zoom);
    // The 7 was written behind the record's back, while the record still held a clean 2.5. Had
    // applyUniforms uploaded it again, 2.5 would be read here.
    EXPECT_EQ(zoom, 7.0f);
    setUniformFloat(program, "img_zoom", 2.5f);
    applyUniforms(program);
    VUSK_GL(glGetUniformfv)(program->programObject, program->uniforms.at("img_zoom").location, &zoom);
    EXPECT_EQ(zoom, 2.5f);
    VUSK_GL(glUseProgram)(0);
    EXPECT_EQ(VUSK_GL(glGetError)(), 0u);
}

TEST_F(ShaderProgramsTest, ReloadRecompilesAndReadsUniformsAndSamplersAgain) {
    ProgramRecord* program = createProgram("one", kVertexFiles, kFragmentFiles);
    ASSERT_NE(program, nullptr);
    const GLuint oldVertex = program->vertexShader->shaderObject;
    const GLuint oldFragment = program->fragmentShader->shaderObject;
    setUniformFloat(program, "img_zoom", 2.5f);
    applyUniforms(program);
    program->samplers.at("tex1").location = 1234;  // as a stale location from before a relink

    EXPECT_TRUE(reloadProgram(program));
    EXPECT_TRUE(program->linked);
    EXPECT_NE(program->vertexShader->shaderObject, oldVertex);
    EXPECT_NE(program->fragmentShader->shaderObject, oldFragment);
    EXPECT_FALSE(VUSK_GL(glIsShader)(oldVertex));
    EXPECT_FALSE(VUSK_GL(glIsShader)(oldFragment));
    EXPECT_EQ(program->samplers.at("tex1").location, VUSK_GL(glGetUniformLocation)(program->programObject, "tex1"));
    // Looked up after the reload, because the uniform records are read anew and a reference from
    // before might no longer be valid.
    const UniformRecord& zoom = program->uniforms.at("img_zoom");
    EXPECT_TRUE(zoom.dirty);
    // Reloading does not carry values over: the 2.5 set above is back to 0 and marked dirty.
    // Callers have to set their uniforms again after a reload.
    EXPECT_EQ(*reinterpret_cast<const float*>(zoom.values.data()), 0.0f);
    EXPECT_EQ(VUSK_GL(glGetError)(), 0u);
}

TEST_F(ShaderProgramsTest, SourceTimeIsTheNewestReadableFile) {
    // The process id in the name keeps test runs at the same time from sharing a folder.
    const auto folder = std::filesystem::temp_directory_path() / ("vusk-shader-times-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto older = folder / "common.fs";
    const auto newer = folder / "textured_quad.fs";
    // The temporary stream closes at the end of the statement, so this write cannot disturb the
    // modification time set further down.
    std::ofstream(older) << "x";
    std::ofstream(newer) << "x";
    // Turns Unix seconds into the file system's clock, whose epoch may differ, so the table can
    // state plain Unix times.
    const auto at = [](std::int64_t seconds) {
        return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    };
    std::filesystem::last_write_time(older, at(1'600'000'000));
    std::filesystem::last_write_time(newer, at(1'700'000'000));
    const std::wstring olderPath = older.wstring();
    const std::wstring newerPath = newer.wstring();
    const std::wstring missingPath = (folder / "missing.fs").wstring();

    struct Case {
        std::vector<std::wstring> files;
        std::int64_t time;
    };
    // Missing files are passed over, and 0 means that no file could be read. The last row ends in
    // the name of an embedded text and still gives 0: only files on disk have a time.
    const Case cases[] = {
        {{}, 0},
        {{missingPath}, 0},
        {{olderPath}, 1'600'000'000},
        {{olderPath, newerPath}, 1'700'000'000},
        {{newerPath, missingPath}, 1'700'000'000},
        {{L"c:/rep/vusk/vusk/glrenderer/GLSources/common.fs"}, 0},
    };
    for (const Case& c : cases) {
        ShaderRecord shader{GL_FRAGMENT_SHADER, c.files, L"", 0};
        EXPECT_EQ(sourceFilesTime(&shader), c.time) << c.files.size();
    }
    ShaderRecord vertex{GL_VERTEX_SHADER, {olderPath}, L"", 0};
    ShaderRecord fragment{GL_FRAGMENT_SHADER, {newerPath}, L"", 0};
    ProgramRecord program;
    program.vertexShader = &vertex;
    // The fragment shader is still null here and is left out, so the vertex file's time stands
    // alone. With both set, the newer of the two wins.
    EXPECT_EQ(programSourceTime(&program), 1'600'000'000);
    program.fragmentShader = &fragment;
    EXPECT_EQ(programSourceTime(&program), 1'700'000'000);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vusk
