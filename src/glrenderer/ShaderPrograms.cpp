// Shader compilation from the built-in texts, the shader and program
// registries, uniform reflection and upload, rebuilds and file times.
#include "glrenderer/ShaderPrograms.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/StringConv.h"
#include "frame/Log.h"
#include "glrenderer/GLLoader.h"
#include "glrenderer/ShaderSources.h"

namespace vusk {

namespace {

// The difference to this first type is the sampler kind: GL_SAMPLER_CUBE, 0x8B60, gives 3.
// Checking both bounds before subtracting keeps the kind within 0..5, the range of
// kSamplerKindNames.
constexpr GLenum kFirstSamplerType = 0x8B5D;  // GL_SAMPLER_1D
constexpr GLenum kLastSamplerType = 0x8B62;   // GL_SAMPLER_2D_SHADOW
constexpr GLenum kFirstVectorType = 0x8B50;   // GL_FLOAT_VEC2
constexpr GLenum kLastValueType = 0x8B5C;     // GL_FLOAT_MAT4
// Subtracting this maps the whole run onto UniformKind: 0x8B50 gives 2 (kUniformVec2), 0x8B56
// gives 8 (kUniformBool) and 0x8B5C gives 14 (kUniformMat4). GL_FLOAT and GL_INT lie outside the
// run, so valueKindOf handles them by hand.
constexpr GLenum kVectorKindBase = 0x8B4E;    // GL_FLOAT_VEC2 is kind 2

constexpr const char* kUniformKindNames[kUniformKindCount] = {
    "float", "int  ", "vec2 ", "vec3 ", "vec4 ", "ivec2", "ivec3", "ivec4",
    "bool ", "bvec2", "bvec3", "bvec4", "mat2 ", "mat3 ", "mat4 ",
};
// Tightly packed bytes, as the glUniform*v calls read them: mat3 is 9 floats, 36 bytes. A bool
// takes 4 because it is uploaded as a GLint.
constexpr int kUniformElementSizes[kUniformKindCount] = {4, 4, 8, 12, 16, 8, 12, 16, 4, 8, 12, 16, 16, 36, 64};
constexpr const char* kSamplerKindNames[kSamplerKindCount] = {
    "sampler_1d", "sampler_2d", "sampler_3d", "sampler_cube", "sampler_1d_shadow", "sampler_2d_shadow",
};

// The matrix kinds must stay last in UniformKind, since uploadUniform tells them apart with a
// single comparison against this value.
constexpr int kFirstMatrixKind = kUniformMat2;

// The upload command of each kind; booleans go up as integers.
constexpr gl::Command kUploadCommands[kUniformKindCount] = {
    gl::glUniform1fv, gl::glUniform1iv, gl::glUniform2fv,       gl::glUniform3fv,       gl::glUniform4fv,
    gl::glUniform2iv, gl::glUniform3iv, gl::glUniform4iv,       gl::glUniform1iv,       gl::glUniform2iv,
    gl::glUniform3iv, gl::glUniform4iv, gl::glUniformMatrix2fv, gl::glUniformMatrix3fv, gl::glUniformMatrix4fv,
};
// Runs parallel to kUploadCommands and says whether the command reads GLfloat or GLint data. A
// kind added to one table needs its entry in the other, and in the name and size tables, at the
// same index.
constexpr bool kFloatKinds[kUniformKindCount] = {true,  false, true,  true,  true, false, false, false,
                                                 false, false, false, false, true, true,  true};

// Taken from the entry table on the first program creation (or upload) and
// kept: the loader resolves the same library for the whole process.
std::array<GLProc, kUniformKindCount> g_uploads{};
bool g_uploadsFilled = false;

// Whatever the entry table holds at the first call is kept, so callers must test isOpenGLLoaded
// before they come here.
void fillUploadTable() {
    if (g_uploadsFilled) return;
    for (int kind = 0; kind < kUniformKindCount; ++kind) g_uploads[kind] = gl::entries[kUploadCommands[kind]];
    g_uploadsFilled = true;
}

// The maps hold plain pointers and own nothing; records are freed by destroyShader. Any kind other
// than kVertexShaderKind selects the fragment map.
std::map<std::wstring, ShaderRecord*>& shaders(int kind) {
    static std::map<std::wstring, ShaderRecord*> registries[2];
    return registries[kind == kVertexShaderKind ? 0 : 1];
}

// The map owns its records through unique_ptr, so a ProgramRecord pointer handed out stays valid
// while other programs come and go, until destroyProgram is called for its name.
std::map<std::string, std::unique_ptr<ProgramRecord>>& programs() {
    static std::map<std::string, std::unique_ptr<ProgramRecord>> registry;
    return registry;
}

GLenum shaderTypeOf(int kind) { return kind == kVertexShaderKind ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER; }
int kindOf(std::uint32_t shaderType) {
    return shaderType == GL_VERTEX_SHADER ? kVertexShaderKind : kFragmentShaderKind;
}

std::string lastPathUtf8(const std::vector<std::wstring>& paths) {
    return paths.empty() ? std::string() : toUtf8(paths.back());
}

// "a/b/common.fs" gives "common.fs", and a path without a slash is returned whole.
std::wstring fileNameOf(const std::wstring& path) {
    const std::size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The info log of a shader or program, empty when it holds no text.
template <typename Query, typename Fetch>
std::string infoLog(GLuint object, Query query, Fetch fetch) {
    // Stays 0 if the query fails, which then reads as an empty log. The buffer below is
    // zero-filled and one byte longer than reported, so the text is terminated whatever the fetch
    // writes.
    GLint length = 0;
    query(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    std::vector<GLchar> text(static_cast<std::size_t>(length) + 1, 0);
    fetch(object, length, nullptr, text.data());
    return std::string(text.data());
}

// A status query that fails leaves status 0, which counts as failure.
template <typename Query, typename Fetch>
bool statusFails(GLuint object, GLenum statusName, Query query, Fetch fetch, const char* format) {
    if (!isOpenGLLoaded()) return true;
    GLint status = 0;
    query(object, statusName, &status);
    if (status != 0) return false;
    // The format must take exactly one string. An object that fails without any log text still
    // returns true, only without a message from here.
    const std::string log = infoLog(object, query, fetch);
    if (!log.empty()) LogError(format, log.c_str());
    return true;
}

// Also true for object 0, because the status query then fails and leaves status 0. Callers can
// therefore pass on the result of compileShaderSources without testing it first.
bool shaderFails(GLuint shader) { return checkShaderStatus(shader, GL_COMPILE_STATUS); }

bool linkFails(GLuint program) { return checkProgramStatus(program, GL_LINK_STATUS); }

// Kind and element count of a value type, false for a type outside the table.
bool valueKindOf(GLenum type, GLint size, std::int32_t* kind, std::int32_t* count) {
    if (type == GL_FLOAT || type == GL_INT) {
        *kind = type == GL_FLOAT ? kUniformFloat : kUniformInt;
        *count = 1;
        return true;
    }
    // Keeps the subtraction below within kinds 2..14, so the result can index every kind table
    // without a further check.
    if (type < kFirstVectorType || type > kLastValueType) return false;
    *kind = static_cast<std::int32_t>(type - kVectorKindBase);
    *count = std::max(size, 1);
    return true;
}

// Changes only the record's byte copy; the value reaches GL at the next applyUniforms. Kinds must
// match exactly, with no conversion, so setting a float on an int uniform fails. A null record,
// name or value ends in the same mismatch message as an unknown name.
bool setUniform(ProgramRecord* record, const char* name, int kind, const void* value, const char* mismatchFormat) {
    // The name has to be tested before the lookup, since find builds a std::string from it.
    if (record && name && value) {
        auto entry = record->uniforms.find(name);
        if (entry != record->uniforms.end() && entry->second.uniformKind == kind) {
            UniformRecord& uniform = entry->second;
            // The caller hands over one element, also for an array uniform.
            const std::size_t bytes =
                std::min(uniform.values.size(), static_cast<std::size_t>(uniformElementSize(kind)));
            // For a vec3 uniform with 4 elements the buffer holds 48 bytes and 12 are copied;
            // elements 1 to 3 keep their values.
            std::memcpy(uniform.values.data(), value, bytes);
            uniform.dirty = true;
            return true;
        }
    }
    LogError(mismatchFormat, name ? name : "");
    return false;
}

// The program that owns the uniform must be current, as glUniform* calls write to the current
// program. The single pointer type per family is enough because the vector commands differ only in
// how many components they read per element.
void uploadUniform(const UniformRecord& uniform) {
    const GLProc upload = g_uploads[uniform.uniformKind];
    if (!upload) return;
    if (uniform.uniformKind >= kFirstMatrixKind) {
        // GL_TRUE asks GL to transpose, so the bytes of a matrix uniform are taken row by row.
        reinterpret_cast<PFNGLUNIFORMMATRIX2FVPROC>(upload)(uniform.location, uniform.elementCount, GL_TRUE,
                                                            reinterpret_cast<const GLfloat*>(uniform.values.data()));
        return;
    }
    if (kFloatKinds[uniform.uniformKind])
        reinterpret_cast<PFNGLUNIFORM1FVPROC>(upload)(uniform.location, uniform.elementCount,
                                                      reinterpret_cast<const GLfloat*>(uniform.values.data()));
    else
        reinterpret_cast<PFNGLUNIFORM1IVPROC>(upload)(uniform.location, uniform.elementCount,
                                                      reinterpret_cast<const GLint*>(uniform.values.data()));
    if (VUSK_GL(glGetError)() == GL_INVALID_OPERATION) LogError("Error setting variable\n");
}

// A fresh shader object for the record's files; 0 when it does not compile.
GLuint recompiled(const ShaderRecord& shader) {
    // Works on a new object and leaves the record alone, so the caller still has the old shader if
    // this fails. The delete below may receive 0, which GL ignores.
    const GLuint object = compileShaderSources(shader.shaderType, shader.sourceFiles);
    if (!shaderFails(object)) return object;
    VUSK_GL(glDeleteShader)(object);
    return 0;
}

}  // namespace

const char* uniformKindName(int kind) { return kind >= 0 && kind < kUniformKindCount ? kUniformKindNames[kind] : ""; }

const char* samplerKindName(int kind) { return kind >= 0 && kind < kSamplerKindCount ? kSamplerKindNames[kind] : ""; }

int uniformElementSize(int kind) { return kind >= 0 && kind < kUniformKindCount ? kUniformElementSizes[kind] : 0; }

const std::map<std::wstring, ShaderRecord*>& shaderRegistry(int kind) { return shaders(kind); }

std::string toUtf8(const std::wstring& text) {
    // A range_error becomes an empty string, which matches no built-in name. A path that cannot be
    // converted thus makes compileShaderSources return 0 instead of throwing through it.
    try {
        return ws2s(text);
    } catch (const std::range_error&) {
        return {};
    }
}

unsigned int compileShaderSources(unsigned int shaderType, const std::vector<std::wstring>& paths) {
    if (!isOpenGLLoaded()) return 0;
    // Follows each text rather than preceding it, because the #version line must come first in the
    // joined source. Two paths give four strings: text, reset, text, reset.
    static constexpr char kLineReset[] = "#line 1\n";
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
    texts.reserve(2 * paths.size());
    lengths.reserve(2 * paths.size());
    for (const std::wstring& path : paths) {
        std::size_t size = 0;
        const char* text = findShaderSource(toUtf8(fileNameOf(path)).c_str(), &size);
        // Leaving before glCreateShader means there is no GL object to release here.
        if (!text) return 0;
        texts.push_back(text);
        lengths.push_back(static_cast<GLint>(size));
        texts.push_back(kLineReset);
        // The lengths are passed explicitly, so the terminating zero is taken off; counting it
        // would put a zero byte into the middle of the source.
        lengths.push_back(static_cast<GLint>(sizeof kLineReset - 1));
    }
    const GLuint shader = VUSK_GL(glCreateShader)(shaderType);
    if (shader == 0) return 0;
    VUSK_GL(glShaderSource)(shader, static_cast<GLsizei>(texts.size()), texts.data(), lengths.data());
    VUSK_GL(glCompileShader)(shader);
    // A GL error is only logged and the object is still returned. The compile status, which the
    // caller checks, decides whether it is usable.
    if (const GLenum code = VUSK_GL(glGetError)()) {
        LogError("Shader filename: %s\n", lastPathUtf8(paths).c_str());
        LogError("OpenGL Error: %s\n", glErrorName(code));
    }
    return shader;
}

bool checkShaderStatus(unsigned int shader, unsigned int statusName) {
    return statusFails(shader, statusName, VUSK_GL(glGetShaderiv), VUSK_GL(glGetShaderInfoLog), "CompileShader: %s");
}

bool checkProgramStatus(unsigned int program, unsigned int statusName) {
    return statusFails(program, statusName, VUSK_GL(glGetProgramiv), VUSK_GL(glGetProgramInfoLog),
                       "CompileShader: %s\n");
}

// The new record belongs to the caller, which must end it with destroyShader; createProgram passes
// that duty on to the program record.
ShaderRecord* createShader(int kind, const std::vector<std::wstring>& paths) {
    if (!isOpenGLLoaded()) return nullptr;
    std::wstring key;
    // Joined without a separator, so "a.fs" and "b.fs" give "a.fsb.fs". The order of the paths is
    // part of the key.
    for (const std::wstring& path : paths) key += path;
    auto& registry = shaders(kind);
    // The first shader of a file list gets the plain key and the second the key with "_". A third
    // also gets "_", finds it taken, and is left unregistered.
    if (registry.count(key)) key += L"_";
    const GLuint shader = compileShaderSources(shaderTypeOf(kind), paths);
    if (shaderFails(shader)) {
        LogError("Shader filename: %s\n", lastPathUtf8(paths).c_str());
        VUSK_GL(glDeleteShader)(shader);
        return nullptr;
    }
    auto* record = new ShaderRecord{shaderTypeOf(kind), paths, key, shader};
    // A third shader of the same files stays out of the registry; its
    // program owns it all the same.
    registry.try_emplace(key, record);
    return record;
}

void destroyShader(ShaderRecord* shader) {
    if (!shader) return;
    auto& registry = shaders(kindOf(shader->shaderType));
    auto entry = registry.find(shader->registryKey);
    // Comparing the pointer matters when several shaders share a key: destroying an unregistered
    // third one must not remove the entry of the second. Erasing before the delete below keeps
    // freed records out of the registry.
    if (entry != registry.end() && entry->second == shader) registry.erase(entry);
    if (isOpenGLLoaded()) VUSK_GL(glDeleteShader)(shader->shaderObject);
    delete shader;
}

ProgramRecord* createProgram(const char* name, const std::vector<std::wstring>& vertexPaths,
                             const std::vector<std::wstring>& fragmentPaths) {
    if (!isOpenGLLoaded() || !name) return nullptr;
    fillUploadTable();
    // Tested before anything is compiled, so a duplicate name costs no GL objects and leaves the
    // existing program as it is.
    if (programs().count(name)) {
        LogError("Program with this name (%s) already exists", name);
        return nullptr;
    }
    ShaderRecord* vertex = createShader(kVertexShaderKind, vertexPaths);
    if (!vertex) return nullptr;
    ShaderRecord* fragment = createShader(kFragmentShaderKind, fragmentPaths);
    if (!fragment) {
        // From here on each failure has to undo what was made before it: only the vertex shader at
        // this point, both shaders and the program in fail below.
        destroyShader(vertex);
        return nullptr;
    }
    // A program that is not made keeps no shader object behind.
    auto fail = [&](GLuint program) -> ProgramRecord* {
        // Deleting the program detaches whatever was attached to it, so the shader objects can go
        // at once afterwards. A program of 0 is ignored by GL.
        VUSK_GL(glDeleteProgram)(program);
        destroyShader(vertex);
        destroyShader(fragment);
        return nullptr;
    };
    // A result of 0 is not tested here; attaching to it raises a GL error, and the loop below then
    // takes the failure path.
    const GLuint program = VUSK_GL(glCreateProgram)();
    for (ShaderRecord* shader : {vertex, fragment}) {
        VUSK_GL(glAttachShader)(program, shader->shaderObject);
        if (VUSK_GL(glGetError)() != 0) {
            LogError("glAttachShader: error during attaching %s", toUtf8(shader->registryKey).c_str());
            return fail(program);
        }
    }
    if (const GLenum code = VUSK_GL(glGetError)()) LogError("Shader name: %s Error: %s\n", name, glErrorName(code));
    VUSK_GL(glLinkProgram)(program);
    // Only logged; the link status read next decides whether the program is kept.
    if (const GLenum code = VUSK_GL(glGetError)()) {
        LogError("Shader name: %s\n", name);
        LogError("OpenGL Error: %s\n", glErrorName(code));
    }
    if (linkFails(program)) return fail(program);

    auto record = std::make_unique<ProgramRecord>();
    record->linked = true;
    record->programObject = program;
    record->vertexShader = vertex;
    record->fragmentShader = fragment;
    // The linked program keeps its executable without the shaders. With nothing left attached,
    // reloadProgram can attach fresh objects without the old stages taking part in the new link.
    VUSK_GL(glDetachShader)(program, vertex->shaderObject);
    VUSK_GL(glDetachShader)(program, fragment->shaderObject);
    // Must follow a successful link, since the active uniforms and their locations are results of
    // linking.
    reflectUniforms(program, record.get());
    return programs().emplace(name, std::move(record)).first->second.get();
}

ProgramRecord* findProgram(const char* name) {
    if (!name) return nullptr;
    auto entry = programs().find(name);
    return entry == programs().end() ? nullptr : entry->second.get();
}

void destroyProgram(const char* name) {
    if (!name) return;
    auto entry = programs().find(name);
    if (entry == programs().end()) return;
    // Moved out of the map first, so the record outlives the erased entry and its shader pointers
    // can still be followed. Pointers from createProgram or findProgram are dead once this
    // function returns.
    std::unique_ptr<ProgramRecord> record = std::move(entry->second);
    programs().erase(entry);
    // The shaders were detached after linking, so deleting the program
    // leaves them free to be deleted with it.
    if (record->programObject != 0 && isOpenGLLoaded()) VUSK_GL(glDeleteProgram)(record->programObject);
    destroyShader(record->vertexShader);
    destroyShader(record->fragmentShader);
}

void reflectUniforms(unsigned int program, ProgramRecord* record) {
    if (!isOpenGLLoaded() || !record) return;
    GLint count = 0;
    GLint maxLength = 0;
    VUSK_GL(glGetProgramiv)(program, GL_ACTIVE_UNIFORMS, &count);
    VUSK_GL(glGetProgramiv)(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    // The reported maximum counts the terminator. The extra byte gives the buffer at least one
    // element, so buffer[0] exists even for a program without uniforms.
    std::vector<GLchar> buffer(static_cast<std::size_t>(std::max(maxLength, 0)) + 1, 0);
    for (GLint index = 0; index < count; ++index) {
        GLint size = 0;
        GLenum type = 0;
        // Cleared on each round, so a failed query yields an empty name and type 0, which is left
        // out below, rather than the previous uniform's name again.
        buffer[0] = 0;
        VUSK_GL(glGetActiveUniform)
        (program, static_cast<GLuint>(index), static_cast<GLsizei>(buffer.size()), nullptr, &size, &type,
         buffer.data());
        const std::string name(buffer.data());
        // Samplers go into their own map with a location but no value bytes, so neither the
        // setters nor applyUniforms touch them.
        if (type >= kFirstSamplerType && type <= kLastSamplerType) {
            SamplerRecord sampler{static_cast<std::int32_t>(type - kFirstSamplerType), name,
                                  VUSK_GL(glGetUniformLocation)(program, name.c_str())};
            LogComment("name: %s type: %s\n", name.c_str(), samplerKindName(sampler.samplerKind));
            record->samplers.try_emplace(name, std::move(sampler));
            continue;
        }
        std::int32_t kind = 0;
        std::int32_t elements = 0;
        if (!valueKindOf(type, size, &kind, &elements)) {
            // No upload function or sampler kind exists for it.
            LogWarning("name: %s type: 0x%04X is not supported and is left out\n", name.c_str(),
                       static_cast<unsigned>(type));
            continue;
        }
        UniformRecord uniform;
        uniform.uniformKind = kind;
        uniform.elementCount = elements;
        uniform.uniformName = name;
        uniform.location = VUSK_GL(glGetUniformLocation)(program, name.c_str());
        // A mat4 uniform with 2 elements gets 64 x 2 = 128 zero bytes. uploadUniform hands GL this
        // buffer with the same element count, so its size must always be element size times count.
        uniform.values.assign(static_cast<std::size_t>(uniformElementSize(kind)) * elements, 0);
        // The first applyUniforms therefore uploads zeros for each uniform that no setter has
        // filled by then.
        uniform.dirty = true;
        LogComment("name: %s type: %s  num_el: %d\n", name.c_str(), uniformKindName(kind), elements);
        record->uniforms.try_emplace(name, std::move(uniform));
    }
}

bool setUniformFloat(ProgramRecord* record, const char* name, float value) {
    return setUniform(record, name, kUniformFloat, &value, "Type mismatch: %s\n");
}

// The pointer must lead to as many floats as the kind has components, here two; setUniform reads
// the full element size from it.
bool setUniformVec2(ProgramRecord* record, const char* name, const float* value) {
    return setUniform(record, name, kUniformVec2, value, "Type mismatch: %s\n");
}

bool setUniformVec3(ProgramRecord* record, const char* name, const float* value) {
    return setUniform(record, name, kUniformVec3, value, "Type mismatch: %s\n");
}

bool setUniformVec4(ProgramRecord* record, const char* name, const float* value) {
    return setUniform(record, name, kUniformVec4, value, "Type mismatch: %s");
}

void applyUniforms(ProgramRecord* record) {
    if (!isOpenGLLoaded() || !record) return;
    // Also for a record that no createProgram of this process made.
    fillUploadTable();
    // Has to come before the loop, because the uploads go to whichever program is current. The
    // program stays current afterwards.
    VUSK_GL(glUseProgram)(record->programObject);
    for (auto& [name, uniform] : record->uniforms) {
        if (!uniform.dirty) continue;
        uploadUniform(uniform);
        // Cleared whether or not the upload reported an error, so a value is not sent again until
        // a setter marks it.
        uniform.dirty = false;
    }
    VUSK_CHECK_GL();
}

bool reloadProgram(ProgramRecord* record) {
    if (!isOpenGLLoaded() || !record || !record->vertexShader || !record->fragmentShader) return false;
    record->linked = false;
    bool failed = false;
    // Both shaders are tried even if the first fails, so one rebuild logs the compile errors of
    // both. One that compiles replaces its old object at once, also when the other fails; the
    // program is then not relinked.
    for (ShaderRecord* shader : {record->vertexShader, record->fragmentShader}) {
        const GLuint fresh = recompiled(*shader);
        if (fresh == 0) {
            failed = true;
            continue;
        }
        VUSK_GL(glDeleteShader)(shader->shaderObject);
        shader->shaderObject = fresh;
    }
    if (failed) return false;
    // The same program object is linked again, so its number and the record's address stay valid
    // across a rebuild.
    const GLuint program = record->programObject;
    VUSK_GL(glAttachShader)(program, record->vertexShader->shaderObject);
    VUSK_GL(glAttachShader)(program, record->fragmentShader->shaderObject);
    VUSK_GL(glLinkProgram)(program);
    const bool linkFailed = linkFails(program);
    // Detached either way, so a later rebuild can attach again.
    VUSK_GL(glDetachShader)(program, record->vertexShader->shaderObject);
    VUSK_GL(glDetachShader)(program, record->fragmentShader->shaderObject);
    // After a failed link the uniform and sampler maps still describe the earlier link, and linked
    // stays false.
    if (linkFailed) return false;
    // Locations may change with a new link, samplers' as much as values'.
    record->uniforms.clear();
    record->samplers.clear();
    // Values set before the rebuild are gone with the old records, so callers have to set them
    // again before drawing.
    reflectUniforms(program, record);
    record->linked = true;
    return true;
}

std::int64_t sourceFilesTime(const ShaderRecord* shader) {
    if (!shader) return 0;
    std::int64_t newest = 0;
    // Uses the whole path on disk, unlike compileShaderSources, which looks only at the file name.
    for (const std::wstring& path : shader->sourceFiles) {
        std::error_code error;
        // The error_code form reports a missing file without throwing, and such a file is skipped
        // below.
        const auto written = std::filesystem::last_write_time(std::filesystem::path(toUtf8(path)), error);
        if (error) continue;
        // file_clock's epoch depends on the library, so the time is converted to the system clock
        // first. Fractions are cut off: two writes within the same second give the same result.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(written).time_since_epoch());
        newest = std::max<std::int64_t>(newest, seconds.count());
    }
    return newest;
}

std::int64_t programSourceTime(const ProgramRecord* program) {
    if (!program) return 0;
    // A null shader counts as 0, so a record with only one shader still gives that shader's time.
    return std::max(sourceFilesTime(program->vertexShader), sourceFilesTime(program->fragmentShader));
}

}  // namespace vusk
