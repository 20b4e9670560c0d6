# A play run started from the desktop, with standard output on /dev/null: its lines must land in
# zrq.log beside the program. Started without an image, so it ends after its first lines.
#   PROGRAM, WORKDIR
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
file(COPY "${PROGRAM}" DESTINATION "${WORKDIR}")
get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND "${WORKDIR}/${name}" WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE rc OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 60)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc}, wanted 1")
endif()
if(NOT EXISTS "${WORKDIR}/zrq.log")
  message(FATAL_ERROR "no zrq.log beside the program")
endif()
file(READ "${WORKDIR}/zrq.log" log)
if(NOT log MATCHES "can't open ROM: [^\n]*Zarnoque \\(USA\\)\\.sfc")
  message(FATAL_ERROR "zrq.log lacks the image search:\n${log}")
endif()
file(REMOVE_RECURSE "${WORKDIR}")
