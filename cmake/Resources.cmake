# Embedded resources: an .rc file compiled by windres into the standard .res format and linked
# into a program or shared library as an ELF note named "Tessaline", where FindResourceW and
# friends (platform/base/resource.hpp) find it per module.
#
# tess_add_resources(<target> <file.rc> [INCLUDE_DIRS dir...] [DEPENDS file...])
#   Call it in the folder that defines <target> (a program or a shared/module library). The .rc
#   is run through cpp with the repository root, the .rc's folder, the current source and binary
#   folders and INCLUDE_DIRS on the include path; headers it includes are tracked. List every
#   data file the .rc names (fonts, blobs, files generated at build time) under DEPENDS so the
#   resources are rebuilt when they change. .rc text is UTF-8.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TESS_EMBED_RES)
  # Build-time step: writes the source that carries the .res. Its hash is part of the text so
  # that compiler caches see a changed .res as a changed source.
  file(MD5 "${TESS_EMBED_RES}" hash)
  string(REPLACE "\\" "\\\\" path "${TESS_EMBED_RES}")
  string(REPLACE "\"" "\\\"" path "${path}")
  file(WRITE "${TESS_EMBED_OUT}" "// Generated from ${TESS_EMBED_RC}; .res MD5 ${hash}.
// The compiled resources as a note: name \"Tessaline\", type 0x54455352, the .res as descriptor.
__asm__(
    \".pushsection .note.tessaline.resources,\\\"a\\\",@note\\n\"
    \".balign 4\\n\"
    \".long 10\\n\"
    \".long 2f - 1f\\n\"
    \".long 0x54455352\\n\"
    \".asciz \\\"Tessaline\\\"\\n\"
    \".balign 4\\n\"
    \"1:\\n\"
    \".incbin \\\"${path}\\\"\\n\"
    \"2:\\n\"
    \".balign 4\\n\"
    \".popsection\\n\");
")
  return()
endif()

set(TESS_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(tess_add_resources target rc)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS;DEPENDS" ${ARGN})
  find_program(TESS_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)
  find_program(TESS_RC_CPP NAMES cpp REQUIRED)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    message(FATAL_ERROR "tess_add_resources: ${target} is a ${type}; resources go into a program or shared library")
  endif()

  get_filename_component(rc_abs "${rc}" ABSOLUTE)
  get_filename_component(rc_dir "${rc_abs}" DIRECTORY)
  get_filename_component(rc_name "${rc_abs}" NAME_WE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}.resources")
  set(res "${out_dir}/${rc_name}.res")
  set(src "${out_dir}/${rc_name}.res.cpp")

  set(includes)
  foreach(dir IN LISTS ARG_INCLUDE_DIRS ITEMS "${rc_dir}" "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND includes "--include-dir=${dir}")
  endforeach()

  add_custom_command(
    OUTPUT "${res}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND "${TESS_WINDRES}" "--preprocessor=${TESS_RC_CPP}"
            --preprocessor-arg=-MD "--preprocessor-arg=-MF" "--preprocessor-arg=${res}.d"
            "--preprocessor-arg=-MT" "--preprocessor-arg=${res}"
            -c 65001 ${includes} -O res -i "${rc_abs}" -o "${res}"
    DEPENDS "${rc_abs}" ${ARG_DEPENDS}
    DEPFILE "${res}.d"
    WORKING_DIRECTORY "${rc_dir}"
    COMMENT "Compiling resources ${rc_name}.rc for ${target}"
    VERBATIM)
  add_custom_command(
    OUTPUT "${src}"
    COMMAND ${CMAKE_COMMAND} "-DTESS_EMBED_RES=${res}" "-DTESS_EMBED_OUT=${src}" "-DTESS_EMBED_RC=${rc_name}.rc"
            -P "${TESS_RESOURCES_SCRIPT}"
    DEPENDS "${res}" "${TESS_RESOURCES_SCRIPT}"
    VERBATIM)
  if(TARGET ${target}_objects)
    # A platform library's resources go with its code (cmake/Tessaline.cmake).
    target_sources(${target}_objects PRIVATE "${src}")
  else()
    target_sources(${target} PRIVATE "${src}")
  endif()
endfunction()
