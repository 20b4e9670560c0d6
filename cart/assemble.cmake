# Assembles the test cartridge from scratch into OUT: generated data, every source, the link and
# the checksum fix-up. The build runs it once; the determinism test runs it again into another
# directory and, with COMPARE set, checks that the two images are byte for byte the same.
#
#   cmake -DSRC=<cart dir> -DOUT=<dir> -DGFXGEN=... -DBRRGEN=... -DCARTFIX=... -DCA65=... -DLD65=...
#         [-DCOMPARE=<image>] -P assemble.cmake
foreach(v SRC OUT GFXGEN BRRGEN CARTFIX CA65 LD65)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "assemble.cmake: ${v} is not set")
  endif()
endforeach()

set(sources vars boot main wram title intro game gamedraw render score sound workout workout2 data spc/driver)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${OUT}/gen ${OUT}/obj)
file(MAKE_DIRECTORY ${OUT}/gen ${OUT}/obj)
run(${GFXGEN} ${OUT}/gen)
run(${BRRGEN} ${OUT}/gen)
set(objects)
foreach(s ${sources})
  string(REPLACE "/" "_" o ${s})
  run(${CA65} --cpu 65816 -I ${SRC} -I ${SRC}/spc -I ${OUT}/gen --bin-include-dir ${OUT}/gen
      -o ${OUT}/obj/${o}.o ${SRC}/${s}.s)
  list(APPEND objects ${OUT}/obj/${o}.o)
endforeach()
run(${LD65} -C ${SRC}/zarnoque.cfg -m ${OUT}/zarnoque-test.map -o ${OUT}/zarnoque-test.raw ${objects})
run(${CARTFIX} ${OUT}/zarnoque-test.raw ${OUT}/zarnoque-test.sfc)

if(DEFINED COMPARE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMPARE} ${OUT}/zarnoque-test.sfc RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "a second assembly differs from ${COMPARE}")
  endif()
  message(STATUS "second assembly identical to ${COMPARE}")
endif()
