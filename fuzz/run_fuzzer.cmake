# A short fuzzing run for ctest: the seeds of tests/data/fuzz/<target> are copied into the build
# folder (libFuzzer adds what it finds to its first corpus folder, which must not be the checkout),
# then the fuzzer runs for SECONDS. A crash, a time-out of one input or too much memory fails it; the
# input that did it is left in ARTIFACTS.
file(REMOVE_RECURSE "${CORPUS}")
file(MAKE_DIRECTORY "${CORPUS}" "${ARTIFACTS}")
file(GLOB seeds "${SEEDS}/*")
if(seeds)
  file(COPY ${seeds} DESTINATION "${CORPUS}")
endif()
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -rss_limit_mb=1024 -timeout=5 -print_final_stats=1
          "-artifact_prefix=${ARTIFACTS}/" "${CORPUS}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); the input is in ${ARTIFACTS}")
endif()
