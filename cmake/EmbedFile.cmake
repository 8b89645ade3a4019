# Embeds a file's bytes into the library as a constant array, written at build
# time into a generated C++ source:
#   namespace vusk { extern const unsigned char SYMBOL[]; extern const std::size_t SYMBOLSize; }
# Included, it offers vusk_embed_file(); run with `cmake -P`, it writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  if(size EQUAL 0)
    message(FATAL_ERROR "${INPUT} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line keep the generated file readable by diff tools.
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  get_filename_component(name "${INPUT}" NAME)
  file(WRITE "${OUTPUT}.tmp"
       "// Generated at build time from ${name}; do not edit.\n"
       "#include <cstddef>\n\nnamespace vusk {\n\n"
       "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Size;\n\n"
       "const unsigned char ${SYMBOL}[] = {\n${bytes}};\n"
       "const std::size_t ${SYMBOL}Size = ${size};\n\n}  // namespace vusk\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(VUSK_EMBED_FILE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# Compiles the bytes of `input` into `target` under `symbol`.
function(vusk_embed_file target input symbol)
  set(output "${CMAKE_BINARY_DIR}/generated/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated/embedded"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P "${VUSK_EMBED_FILE_SCRIPT}"
    DEPENDS "${input}" "${VUSK_EMBED_FILE_SCRIPT}"
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE "${output}")
endfunction()
