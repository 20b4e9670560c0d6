# Runs state_exchange natively (HOST) and as a Windows program (TOOL through EMULATOR) on IMAGE in
# DIR: both save a state after 100 frames, which must be the same bytes; then each loads the other's
# state and runs 50 more frames, which must end the same.
file(MAKE_DIRECTORY ${DIR})

function(run out)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE text
    ERROR_VARIABLE err)
  string(STRIP "${text}" text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit ${rc}: ${err}")
  endif()
  message("${text}  <- ${ARGN}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect_same what a b)
  if(NOT "${a}" STREQUAL "${b}")
    message(FATAL_ERROR "${what} differ:\n  Linux:   ${a}\n  Windows: ${b}")
  endif()
endfunction()

file(REMOVE ${DIR}/linux.state ${DIR}/windows.state)
run(linuxSaved ${HOST} ${IMAGE} save 100 linux.state)
run(windowsSaved ${EMULATOR} ${TOOL} ${IMAGE} save 100 windows.state)
expect_same("runs to the save" "${linuxSaved}" "${windowsSaved}")
file(SHA256 ${DIR}/linux.state linuxHash)
file(SHA256 ${DIR}/windows.state windowsHash)
expect_same("state files" "${linuxHash}" "${windowsHash}")

run(linuxLoaded ${HOST} ${IMAGE} load windows.state 50)
run(windowsLoaded ${EMULATOR} ${TOOL} ${IMAGE} load linux.state 50)
expect_same("runs from the other's state" "${linuxLoaded}" "${windowsLoaded}")
