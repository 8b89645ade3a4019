// The renderer's shader and program registries. A shader is compiled from an
// ordered list of paths: only the file-name part of each picks a built-in
// text, the whole paths are the shader's identity and the files whose
// modification times ask for a rebuild. A program joins one vertex and one
// fragment shader under a name; after linking its active uniforms are read
// back into typed records, which the setters fill by name and applyUniforms
// uploads (only what changed) before a draw. A program owns its two shaders:
// destroying it deletes them too, so no shader object outlives the program.
// Everything runs on the thread that holds the GL context; there are no locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vusk {

// Value uniform kinds in the order of their upload functions; a GL type of
// the float-vector family gives kind = type - 0x8B4E.
enum UniformKind : std::int32_t {
    kUniformFloat = 0,
    kUniformInt = 1,
    kUniformVec2 = 2,
    kUniformVec3 = 3,
    kUniformVec4 = 4,
    kUniformIVec2 = 5,
    kUniformIVec3 = 6,
    kUniformIVec4 = 7,
    kUniformBool = 8,
    kUniformBVec2 = 9,
    kUniformBVec3 = 10,
    kUniformBVec4 = 11,
    kUniformMat2 = 12,
    kUniformMat3 = 13,
    kUniformMat4 = 14,
};
inline constexpr int kUniformKindCount = 15;
// Sampler kinds are the GL type minus GL_SAMPLER_1D: 1D, 2D, 3D, cube, 1D shadow, 2D shadow.
inline constexpr int kSamplerKindCount = 6;

// The printed names of the kinds, five characters each for value kinds.
const char* uniformKindName(int kind);
const char* samplerKindName(int kind);
// Bytes of one element of a value kind.
int uniformElementSize(int kind);

struct ShaderRecord {
    std::uint32_t shaderType = 0;  // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER
    std::vector<std::wstring> sourceFiles;
    std::wstring registryKey;
    std::uint32_t shaderObject = 0;
};

struct UniformRecord {
    std::int32_t uniformKind = 0;
    std::int32_t elementCount = 0;
    std::string uniformName;
    std::int32_t location = -1;
    std::vector<std::uint8_t> values;  // element size x elementCount bytes
    bool dirty = true;
};

struct SamplerRecord {
    std::int32_t samplerKind = 0;
    std::string uniformName;
    std::int32_t location = -1;
};

struct ProgramRecord {
    std::map<std::string, UniformRecord> uniforms;
    std::map<std::string, SamplerRecord> samplers;
    // False from the start of a rebuild until one succeeds.
    bool linked = false;
    std::uint32_t programObject = 0;
    ShaderRecord* vertexShader = nullptr;
    ShaderRecord* fragmentShader = nullptr;
};

// Shader kinds: 0 vertex, 1 fragment.
inline constexpr int kVertexShaderKind = 0;
inline constexpr int kFragmentShaderKind = 1;

// The shaders of a kind by registry key (read-only view).
const std::map<std::wstring, ShaderRecord*>& shaderRegistry(int kind);

// The text of a wide path as UTF-8; empty when it holds no valid code points.
std::string toUtf8(const std::wstring& text);

// A GL shader of shaderType from the built-in texts that the paths' file
// names select, joined with "#line 1\n" after each so compiler messages count
// lines per text; 0 when a text is missing or no shader object was made.
// Whether it compiled is left to the caller.
unsigned int compileShaderSources(unsigned int shaderType, const std::vector<std::wstring>& paths);

// True when the status (GL_COMPILE_STATUS / GL_LINK_STATUS) reports failure;
// the info log is logged then.
bool checkShaderStatus(unsigned int shader, unsigned int statusName);
bool checkProgramStatus(unsigned int program, unsigned int statusName);

// A compiled shader of kind 0 or 1, registered under its joined paths (with
// one "_" added when the key is taken); null when it does not compile.
ShaderRecord* createShader(int kind, const std::vector<std::wstring>& paths);
// Removes the record from its registry (when it is the one registered under
// its key), deletes its GL shader and frees it.
void destroyShader(ShaderRecord* shader);

// A linked program registered under name; null when the name is taken or a
// shader does not compile or the program does not link.
ProgramRecord* createProgram(const char* name, const std::vector<std::wstring>& vertexPaths,
                             const std::vector<std::wstring>& fragmentPaths);
ProgramRecord* findProgram(const char* name);
// Deletes the program, its GL objects and its two shaders.
void destroyProgram(const char* name);

// Fills the record's uniforms and samplers from the program's active
// uniforms; a name present already keeps its record, and types outside the
// kind tables are left out with a log line.
void reflectUniforms(unsigned int program, ProgramRecord* record);

// Set the first element of the named uniform of the setter's kind and mark
// it for upload; false, with "Type mismatch: NAME" logged, when the name is
// missing or of another kind. No GL call is made.
bool setUniformFloat(ProgramRecord* record, const char* name, float value);
bool setUniformVec2(ProgramRecord* record, const char* name, const float* value);
bool setUniformVec3(ProgramRecord* record, const char* name, const float* value);
bool setUniformVec4(ProgramRecord* record, const char* name, const float* value);

// Makes the program current and uploads every value set since the last upload.
void applyUniforms(ProgramRecord* record);

// Compiles both shaders afresh and relinks; a shader that fails keeps its
// old object and the rebuild fails. On success the uniforms (all zero and
// to be uploaded) and samplers are read again.
bool reloadProgram(ProgramRecord* record);

// The newest modification time in seconds of the record's files; a file
// whose time cannot be read counts as 0, and so does an empty list.
std::int64_t sourceFilesTime(const ShaderRecord* shader);
// The newer of the two shaders' times.
std::int64_t programSourceTime(const ProgramRecord* program);

}  // namespace vusk
