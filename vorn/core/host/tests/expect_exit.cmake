# Runs VORNHOST with ARG1..ARG3 and checks its exit code (EXIT) and that standard error matches
# STDERR (a regular expression); standard output must be empty.
set(args)
foreach(i 1 2 3)
  if(DEFINED ARG${i})
    list(APPEND args "${ARG${i}}")
  endif()
endforeach()
execute_process(COMMAND ${VORNHOST} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${EXIT}" OR NOT err MATCHES "${STDERR}" OR NOT out STREQUAL "")
  message(FATAL_ERROR "expected exit code ${EXIT} and an error matching '${STDERR}', got ${rc}: '${err}' '${out}'")
endif()
