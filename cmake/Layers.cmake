# The areas of src/ and the areas each may include, floor by floor: an include
# points down or sideways, never up. Each area is compiled as an object
# library whose include root (build/layers/<area>/) holds links only to the
# areas it may include and to itself, so "area/File.h" of any other area is
# not found and the file fails to build. A lower area that needs a higher one
# (start-up wiring, detectors, renderers) offers a registration hook that the
# higher one fills, as effects do with VUSK_REGISTER_EFFECT.
#
# Every folder of src/ needs an entry; areas without a folder yet have theirs
# so that their first file lands on the right floor.

# Each area is granted what its files and the headers they include use, no
# more. The lines run bottom to top: a new grant names only areas of the lines
# above its own (the areas beside processing and the effect families above
# them included).

# Bottom: types, buffers, pool, digests.
set(VUSK_MAY_INCLUDE_core "")
# Log, settings, ids.
set(VUSK_MAY_INCLUDE_frame core)
# Pixel maths: color holds the colour and curve primitives, filters builds on them.
set(VUSK_MAY_INCLUDE_color core)
set(VUSK_MAY_INCLUDE_filters core frame color)
# Files: format readers first (profiles parse their files with them), then the
# readers of images, then raw sources, then the reader that picks a file's road
# among them.
set(VUSK_MAY_INCLUDE_formats core)
set(VUSK_MAY_INCLUDE_profiles core frame color filters formats)
set(VUSK_MAY_INCLUDE_io core frame color profiles)
set(VUSK_MAY_INCLUDE_raw core frame color filters profiles formats io)
set(VUSK_MAY_INCLUDE_reader core frame color profiles formats io raw)
# Effects, layers, compute units, processor.
set(VUSK_MAY_INCLUDE_processing core frame color profiles formats io)
# Beside processing, none of them including another...
set(VUSK_MAY_INCLUDE_analysis core frame color filters profiles io)
set(VUSK_MAY_INCLUDE_faces core frame color filters io processing)
set(VUSK_MAY_INCLUDE_retouch core frame filters processing)
set(VUSK_MAY_INCLUDE_hdr core frame color filters profiles io raw reader)
set(VUSK_MAY_INCLUDE_gpu core frame color filters)
set(VUSK_MAY_INCLUDE_glrenderer core frame processing)
# ...except the effect families, which compose all of them but the renderer
# and the retouching tools.
set(VUSK_MAY_INCLUDE_effects core frame color filters profiles formats io raw reader processing analysis faces hdr gpu)
# Above processing: the one-shot runs, which open a file with the reader,
# process it with a preset's layers and write the result.
set(VUSK_MAY_INCLUDE_oneshot core frame color profiles formats io reader processing)

set(VUSK_LAYERS_DIR "${CMAKE_BINARY_DIR}/layers")

# Adds one object library per folder of src/ to the shared library `target`;
# the global property VUSK_AREA_TARGETS lists them, for options that every
# compiled file of the library needs.
function(vusk_add_areas target source_root)
  file(GLOB areas LIST_DIRECTORIES true RELATIVE "${source_root}" CONFIGURE_DEPENDS "${source_root}/*")
  foreach(area IN LISTS areas)
    if(NOT IS_DIRECTORY "${source_root}/${area}")
      continue()
    endif()
    if(NOT DEFINED VUSK_MAY_INCLUDE_${area})
      message(FATAL_ERROR "src/${area} has no floor: give it a VUSK_MAY_INCLUDE_${area} entry in cmake/Layers.cmake")
    endif()

    # The include root: the area itself and what it may include, nothing else.
    set(root "${VUSK_LAYERS_DIR}/${area}")
    # Only the links are removed: never recurse through them into src/.
    file(GLOB stale LIST_DIRECTORIES true "${root}/*")
    foreach(link IN LISTS stale)
      file(REMOVE "${link}")
    endforeach()
    file(MAKE_DIRECTORY "${root}")
    foreach(visible IN LISTS area VUSK_MAY_INCLUDE_${area})
      if(IS_DIRECTORY "${source_root}/${visible}")
        file(CREATE_LINK "${source_root}/${visible}" "${root}/${visible}" SYMBOLIC)
      endif()
    endforeach()

    # One translation unit including every header of the area, so a header
    # that no file of its own area includes is held to the table too.
    file(GLOB_RECURSE headers RELATIVE "${source_root}" CONFIGURE_DEPENDS "${source_root}/${area}/*.h")
    list(SORT headers)
    set(check "// Generated: every header of src/${area}, compiled with the area's include root.\n")
    foreach(header IN LISTS headers)
      string(APPEND check "#include \"${header}\"\n")
    endforeach()
    set(check_source "${VUSK_LAYERS_DIR}/${area}-headers.cpp")
    file(CONFIGURE OUTPUT "${check_source}" CONTENT "${check}" @ONLY)

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${source_root}/${area}/*.cpp" "${source_root}/${area}/*.c")
    add_library(${target}_${area} OBJECT ${sources} "${check_source}")
    target_include_directories(${target}_${area} PRIVATE "${root}")
    target_link_libraries(${target}_${area} PRIVATE vusk_dependencies)
    target_compile_definitions(${target}_${area} PRIVATE ${ARGN})
    # Hidden unless declared VUSK_API (core/Export.h): the shared library
    # exports its installed headers' calls and nothing else.
    set_target_properties(${target}_${area} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
                                                       VISIBILITY_INLINES_HIDDEN ON)
    vusk_warnings(${target}_${area})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_${area}>)
    set_property(GLOBAL APPEND PROPERTY VUSK_AREA_TARGETS ${target}_${area})
  endforeach()
endfunction()

# The same floors at link level: after the areas' objects are built, a step
# that `target` waits for reads their symbols (cmake/check-layer-links.sh) and
# fails the build when an area needs a symbol that only an area it may not
# include defines, as a declaration in a low header defined higher up would.
function(vusk_check_layer_links target)
  get_property(area_targets GLOBAL PROPERTY VUSK_AREA_TARGETS)
  set(grants "")
  set(objects "")
  foreach(area_target IN LISTS area_targets)
    string(REPLACE "${target}_" "" area "${area_target}")
    set(list_file "${VUSK_LAYERS_DIR}/${area}.objects")
    file(GENERATE OUTPUT "${list_file}" CONTENT "$<JOIN:$<TARGET_OBJECTS:${area_target}>,\n>\n")
    string(REPLACE ";" " " granted "${VUSK_MAY_INCLUDE_${area}}")
    string(APPEND grants "${area} ${list_file} ${granted}\n")
    list(APPEND objects "$<TARGET_OBJECTS:${area_target}>")
  endforeach()
  set(grants_file "${VUSK_LAYERS_DIR}/grants")
  file(CONFIGURE OUTPUT "${grants_file}" CONTENT "${grants}" @ONLY)
  set(stamp "${VUSK_LAYERS_DIR}/links-checked")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E env "NM=${CMAKE_NM}"
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check-layer-links.sh" "${grants_file}" "${stamp}"
    DEPENDS ${objects} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check-layer-links.sh" "${grants_file}"
    COMMENT "Checking the areas' symbols against their floors"
    VERBATIM)
  add_custom_target(${target}_layer_links DEPENDS "${stamp}")
  add_dependencies(${target}_layer_links ${area_targets})
  add_dependencies(${target} ${target}_layer_links)
endfunction()
