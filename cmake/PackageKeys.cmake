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

# The key pair of the installers the update check downloads: a distributor's own
# (TESS_UPDATE_KEYS, a folder made with `cdxpack update-keygen`) or development keys made into the
# build tree. tess_update_keys() makes, once, the target `tess_update_keys`: update.key (public)
# is beside zentrad. `cdxpack sign-installer "${TESS_UPDATE_KEY_DIR}" FILE` writes FILE.sig;
# update-sign.key never goes into a program folder.
set(TESS_UPDATE_KEYS "" CACHE PATH "Folder with update.key and update-sign.key for the installers; empty: development keys of the build tree")
if(TESS_UPDATE_KEYS)
  set(TESS_UPDATE_KEY_DIR "${TESS_UPDATE_KEYS}")
else()
  set(TESS_UPDATE_KEY_DIR "${PROJECT_BINARY_DIR}/dev_update_keys")
endif()

function(tess_update_keys)
  if(TARGET tess_update_keys)
    return()
  endif()
  set(keys "${TESS_UPDATE_KEY_DIR}")
  if(NOT TESS_UPDATE_KEYS)
    add_custom_command(OUTPUT "${keys}/update.key" "${keys}/update-sign.key" COMMAND cdxpack update-keygen "${keys}"
      DEPENDS cdxpack COMMENT "Generating the development installer keys")
  endif()
  add_custom_command(OUTPUT "${TESS_PROGRAM_FOLDER}/update.key"
    COMMAND ${CMAKE_COMMAND} -E copy "${keys}/update.key" "${TESS_PROGRAM_FOLDER}"
    DEPENDS "${keys}/update.key")
  add_custom_target(tess_update_keys ALL DEPENDS "${TESS_PROGRAM_FOLDER}/update.key")
endfunction()
