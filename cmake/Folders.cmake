# tess_add_subfolders(): adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(tess_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT dirs)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt")
      add_subdirectory("${dir}")
    endif()
  endforeach()
endfunction()

# tess_umbrella(name part...): an INTERFACE target that links all of its parts; a part that is
# not a target is a configuration error.
function(tess_umbrella name)
  add_library(${name} INTERFACE)
  foreach(part IN LISTS ARGN)
    if(NOT TARGET ${part})
      message(FATAL_ERROR "tess_umbrella(${name}): ${part} is not a target")
    endif()
    target_link_libraries(${name} INTERFACE ${part})
  endforeach()
endfunction()
