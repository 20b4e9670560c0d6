# Runs PROGRAM in trace mode for FRAMES frames on IMAGE in the fresh base folder WORKDIR and copies
# the coverage file it writes to OUT (unchanged content keeps OUT as it was).
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}/coverage")
get_filename_component(programName "${PROGRAM}" NAME)
file(COPY "${PROGRAM}" DESTINATION "${WORKDIR}")
file(COPY_FILE "${IMAGE}" "${WORKDIR}/Zarnoque (USA).sfc")
execute_process(COMMAND "${WORKDIR}/${programName}" --trace ${FRAMES}
  WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 3600)
file(GLOB traces "${WORKDIR}/coverage/trace_bot_*.txt")
list(LENGTH traces n)
if(NOT rc EQUAL 0 OR NOT n EQUAL 1)
  message(FATAL_ERROR "tracing ${IMAGE} failed (exit code ${rc}):\n${out}")
endif()
file(COPY_FILE "${traces}" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${WORKDIR}")
