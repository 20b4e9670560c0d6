# A translator mutation must make "--verify" fail at the first frame that runs the broken
# instruction. PROGRAM is built from the mutated translation, TRACER is any program that accepts
# IMAGE; SITE is the broken instruction's address (six hex digits), FRAMES the verification's length.
# The first frame that runs SITE comes from the interpreter alone: absent from the coverage of
# "--trace F" (frames 0 to F - 1), present in that of "--trace F+1". LAUNCHER, optional, goes before
# the programs (wine).
function(run program workdir)
  file(REMOVE_RECURSE "${workdir}")
  file(MAKE_DIRECTORY "${workdir}/coverage")
  get_filename_component(name "${program}" NAME)
  get_filename_component(dir "${program}" DIRECTORY)
  file(GLOB libs "${dir}/*.dll")
  file(COPY "${program}" ${libs} DESTINATION "${workdir}")
  file(COPY_FILE "${IMAGE}" "${workdir}/Zarnoque (USA).sfc")
  execute_process(COMMAND ${LAUNCHER} "${workdir}/${name}" ${ARGN} WORKING_DIRECTORY "${workdir}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 300)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(traced frames var)
  run("${TRACER}" "${WORKDIR}/trace_${frames}" --trace ${frames})
  file(GLOB traces "${WORKDIR}/trace_${frames}/coverage/trace_bot_*.txt")
  set(${var} FALSE PARENT_SCOPE)
  if(traces)
    file(STRINGS "${traces}" hits REGEX "^${SITE} ")
    if(hits)
      set(${var} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

run("${PROGRAM}" "${WORKDIR}/verify" --verify ${FRAMES})
message("${out}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc}, wanted 1")
endif()
if(NOT out MATCHES "MISMATCH after frame ([0-9]+) at state offset [0-9]+ \\(cpu a: k=[0-9a-f][0-9a-f] pc=[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  b: k=[0-9a-f][0-9a-f] pc=[0-9a-f][0-9a-f][0-9a-f][0-9a-f]\\)\n")
  message(FATAL_ERROR "no MISMATCH line")
endif()
set(frame ${CMAKE_MATCH_1})
if(out MATCHES "verify OK")
  message(FATAL_ERROR "a verification that failed also said OK")
endif()
math(EXPR next "${frame} + 1")
traced(${frame} before)
traced(${next} after)
if(before OR NOT after)
  message(FATAL_ERROR "the mismatch came after frame ${frame}, but ${SITE} first ran in another frame "
    "(in the first ${frame} frames: ${before}; in the first ${next}: ${after})")
endif()
message("mismatch at frame ${frame}, the first frame that runs ${SITE}")
file(REMOVE_RECURSE "${WORKDIR}")
