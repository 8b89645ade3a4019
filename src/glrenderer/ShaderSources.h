// The renderer's built-in GLSL ES 3.00 texts. A shader is compiled from an
// ordered list of these texts: "common.fs" opens every fragment shader with
// the version line, the precision, the output and the colour conversions,
// and a second part ("textured_quad.fs", "textured_quad_mask.fs",
// "compare.fs") follows it. "textured_quad.vs" is a complete vertex shader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vusk {

struct ShaderSourceEntry {
    const char* name;
    const char* text;
    // The text's bytes without the zero byte that follows them.
    std::uint64_t size;
};

// The rows in name order, ended by a row whose name is null.
extern const ShaderSourceEntry kShaderSources[];

// The text of the row whose name equals name byte for byte, with its size;
// null and size 0 when no row matches.
const char* findShaderSource(const char* name, std::size_t* size);

}  // namespace vusk
