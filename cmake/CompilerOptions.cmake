# Warnings and sanitizer flags shared by every target of the project.

function(vusk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(VUSK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis reports std::regex and boost::optional internals as
  # maybe-uninitialized once the sanitizers instrument them; the release build
  # keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
elseif(VUSK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VUSK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VUSK_SANITIZE must be empty, 'address' or 'thread', not '${VUSK_SANITIZE}'")
endif()

# Libraries we link but do not call yet are dropped from the ELF's needed list.
add_link_options(LINKER:--as-needed)
