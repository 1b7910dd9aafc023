# The one key set that signs every component package of a build: a distributor's own
# (TESS_PACKAGE_KEYS, a folder made with `cdxpack keygen`) or development keys made at build time
# into the build tree (never kept in the repository). tess_package_keys() makes, once, the target
# `tess_package_keys`: the keys exist and the shell's verify.key and decrypt.key are beside
# zentrad. Packages are built with `cdxpack build "${TESS_PACKAGE_KEY_DIR}" …` and depend on it.
set(TESS_PACKAGE_KEYS "" CACHE PATH "Folder with verify.key, decrypt.key and sign.key for the packages; empty: development keys of the build tree")
if(TESS_PACKAGE_KEYS)
  set(TESS_PACKAGE_KEY_DIR "${TESS_PACKAGE_KEYS}")
else()
  set(TESS_PACKAGE_KEY_DIR "${PROJECT_BINARY_DIR}/dev_keys")
endif()
set(TESS_PROGRAM_FOLDER "${PROJECT_BINARY_DIR}/vintrop/zentrad")

function(tess_package_keys)
  if(TARGET tess_package_keys)
    return()
  endif()
  set(keys "${TESS_PACKAGE_KEY_DIR}")
  set(key_files "${keys}/verify.key" "${keys}/decrypt.key" "${keys}/sign.key")
  if(NOT TESS_PACKAGE_KEYS)
    add_custom_command(OUTPUT ${key_files} COMMAND cdxpack keygen "${keys}" DEPENDS cdxpack
      COMMENT "Generating the development package keys")
  endif()
  add_custom_command(OUTPUT "${TESS_PROGRAM_FOLDER}/verify.key" "${TESS_PROGRAM_FOLDER}/decrypt.key"
    COMMAND ${CMAKE_COMMAND} -E copy "${keys}/verify.key" "${keys}/decrypt.key" "${TESS_PROGRAM_FOLDER}"
    DEPENDS ${key_files})
  add_custom_target(tess_package_keys DEPENDS "${TESS_PROGRAM_FOLDER}/verify.key" "${TESS_PROGRAM_FOLDER}/decrypt.key")
endfunction()
