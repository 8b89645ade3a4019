# What `cmake --install` puts under the prefix for a host that builds against
# the library: the shared library with its SONAME links, the headers its
# public calls need under include/vusk/, a CMake package (vusk::vusk) and a
# pkg-config file. The installed headers are the include closure of the entry
# headers below, found at configure time, so an include added to a public
# header is installed with it and internal headers stay out.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The calls a host makes: start-up and settings, the reader and the writer,
# the processor with its layers, effects and their factory, presets and the
# one-shot runs, and the resampling and colour conversion of image buffers.
set(VUSK_ENTRY_HEADERS
  frame/Vusk.h frame/EffectIds.h frame/Log.h frame/Settings.h
  reader/ImageReader.h io/ImageMagickReader.h io/SafeOutput.h
  processing/ImageProcessor.h processing/ImageLayer.h processing/AdjustmentLayer.h
  processing/Effect.h processing/EffectFactory.h processing/Parameter.h processing/Presets.h
  oneshot/OneShotRuns.h core/MaskImage.h color/ImageDataResample.h color/ImageDataColorTransform.h)

# Every header reached from the entry headers through quoted includes.
function(vusk_header_closure out source_root)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST seen)
      continue()
    endif()
    if(NOT EXISTS "${source_root}/${header}")
      message(FATAL_ERROR "public header ${header} is not under ${source_root}")
    endif()
    list(APPEND seen "${header}")
    file(STRINGS "${source_root}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending "${included}")
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

vusk_header_closure(vusk_public_headers "${CMAKE_SOURCE_DIR}/src" ${VUSK_ENTRY_HEADERS})

# Installed, the headers sit under one include root: a host puts only
# <prefix>/include on its path, so its own "core/Types.h" cannot be taken for
# the library's, and the headers name each other as <vusk/area/File.h>. The
# copies are rewritten when the tree is configured; a changed header
# configures it again.
set(vusk_installed_include_dir "${CMAKE_BINARY_DIR}/include")
foreach(header IN LISTS vusk_public_headers)
  set(source "${CMAKE_SOURCE_DIR}/src/${header}")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  string(REGEX REPLACE "(#[ \t]*include[ \t]+)\"([^\"]+)\"" "\\1<vusk/\\2>" text "${text}")
  # Written through a copy that replaces the file only when it changed, and
  # taken as it is: a header's text is not a template.
  file(WRITE "${CMAKE_BINARY_DIR}/CMakeFiles/vusk-header.tmp" "${text}")
  configure_file("${CMAKE_BINARY_DIR}/CMakeFiles/vusk-header.tmp" "${vusk_installed_include_dir}/vusk/${header}"
                 COPYONLY)
  get_filename_component(folder "${header}" DIRECTORY)
  install(FILES "${vusk_installed_include_dir}/vusk/${header}"
          DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/vusk/${folder}" COMPONENT devel)
endforeach()

# The version of the headers, for a host to check at compile time.
file(CONFIGURE OUTPUT "${vusk_installed_include_dir}/vusk/version.h" CONTENT [=[
// Generated: the version of the library these headers belong to.
#pragma once

#define VUSK_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
#define VUSK_VERSION_MINOR @PROJECT_VERSION_MINOR@
#define VUSK_VERSION_STRING "@PROJECT_VERSION@"
]=] @ONLY)

# One header that brings all of the entry headers: #include <vusk/vusk.h>.
set(umbrella "// Generated: every header of the library's public calls.\n#pragma once\n\n#include <vusk/version.h>\n")
foreach(header IN LISTS VUSK_ENTRY_HEADERS)
  string(APPEND umbrella "#include <vusk/${header}>\n")
endforeach()
file(CONFIGURE OUTPUT "${vusk_installed_include_dir}/vusk/vusk.h" CONTENT "${umbrella}" @ONLY)
install(FILES "${vusk_installed_include_dir}/vusk/vusk.h" "${vusk_installed_include_dir}/vusk/version.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/vusk" COMPONENT devel)

target_include_directories(vusk INTERFACE "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
install(TARGETS vusk EXPORT vuskTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT devel)
# The modules the library loads from its own folder.
install(TARGETS vusk_dnn vusk_landmarks vusk_features vusk_magick vusk_glyphs vusk_imgproc vusk_exif LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime)
install(EXPORT vuskTargets NAMESPACE vusk:: DESTINATION "${CMAKE_INSTALL_LIBDIR}/cmake/vusk" COMPONENT devel)
configure_package_config_file("${CMAKE_SOURCE_DIR}/cmake/vuskConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/vuskConfig.cmake" INSTALL_DESTINATION "${CMAKE_INSTALL_LIBDIR}/cmake/vusk"
  PATH_VARS CMAKE_INSTALL_DATADIR)
# Until the first major version every minor version may change the calls.
write_basic_package_version_file("${CMAKE_BINARY_DIR}/vuskConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_BINARY_DIR}/vuskConfig.cmake" "${CMAKE_BINARY_DIR}/vuskConfigVersion.cmake"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/cmake/vusk" COMPONENT devel)

# The pkg-config file names its prefix relative to its own folder.
file(RELATIVE_PATH VUSK_PC_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" VUSK_PC_PREFIX "${VUSK_PC_PREFIX}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/vusk.pc.in" "${CMAKE_BINARY_DIR}/vusk.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/vusk.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT devel)

# The resources a run reads (models, lens data, looks; the packed camera
# profiles are made by tools/). The face-landmark model of the tree is a link
# into another package's folder: the prefix gets a copy of the file itself,
# so that it holds no absolute link.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/" DESTINATION "${CMAKE_INSTALL_DATADIR}/vusk" COMPONENT runtime
        PATTERN "face_model_68.dat" EXCLUDE)
if(EXISTS "${CMAKE_SOURCE_DIR}/resources/face_model_68.dat")
  file(REAL_PATH "${CMAKE_SOURCE_DIR}/resources/face_model_68.dat" vusk_face_model)
  install(FILES "${vusk_face_model}" DESTINATION "${CMAKE_INSTALL_DATADIR}/vusk" RENAME face_model_68.dat
          COMPONENT runtime)
endif()

# The metadata reader's module (exiv2), beside the library like the others.
install(TARGETS vusk_metadata LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime)
