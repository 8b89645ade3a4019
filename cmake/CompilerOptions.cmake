# Warnings and sanitizer flags shared by every target of the project.

# Warnings fail the build only where asked (the project's own test runs); a
# user's build with another compiler's new warnings still builds.
option(VUSK_WERROR "Treat the project's warnings as errors" OFF)

function(vusk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  if(VUSK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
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

# A sanitizer's report names file and line and needs no more: line tables
# alone (-g1) make the compiles and links of these builds much lighter than
# full debug information. A debugging session can turn it off.
option(VUSK_SANITIZE_LINE_TABLES "Sanitizer builds carry line tables only (-g1)" ON)
if(NOT VUSK_SANITIZE STREQUAL "" AND VUSK_SANITIZE_LINE_TABLES)
  add_compile_options(-g1)
endif()

# lld links the many test programs in a fraction of the default linker's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VUSK_HAVE_LLD)
if(VUSK_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Libraries we link but do not call yet are dropped from the ELF's needed list.
add_link_options(LINKER:--as-needed)
