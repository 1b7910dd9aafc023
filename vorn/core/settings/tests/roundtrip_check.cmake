# Runs "vornhost settings-roundtrip" directly and through the registry on FILE and checks that
# both give the same text; with EXPECT_FAIL, checks that the file is refused with exit code 2.
execute_process(COMMAND ${VORNHOST} settings-roundtrip ${FILE} RESULT_VARIABLE direct_rc OUTPUT_VARIABLE direct
                ERROR_VARIABLE direct_err)
if(EXPECT_FAIL)
  if(NOT direct_rc EQUAL 2 OR direct_err STREQUAL "")
    message(FATAL_ERROR "expected exit code 2 and a message, got ${direct_rc}: ${direct_err}")
  endif()
  return()
endif()
execute_process(COMMAND ${VORNHOST} settings-roundtrip --via-registry ${FILE} RESULT_VARIABLE registry_rc
                OUTPUT_VARIABLE via_registry)
if(NOT direct_rc EQUAL 0 OR NOT registry_rc EQUAL 0)
  message(FATAL_ERROR "exit codes ${direct_rc} and ${registry_rc}: ${direct_err}")
endif()
if(NOT direct STREQUAL via_registry)
  message(FATAL_ERROR "outputs differ:\n${direct}\n${via_registry}")
endif()
