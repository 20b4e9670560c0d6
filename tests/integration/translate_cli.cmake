# The translator on its own, on the synthetic image IMAGE (TRANSLATOR, WORKDIR): the CRC check, line
# endings and malformed lines of coverage files, entries outside ROM, the bank list, the union of
# several files, deterministic output and files rewritten only when their text changes.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
set(failed "")

# translate(<name> <args>...): runs into WORKDIR/<name>; sets rc and out.
function(translate name)
  file(MAKE_DIRECTORY "${WORKDIR}/${name}")
  execute_process(COMMAND "${TRANSLATOR}" --image "${IMAGE}" --out "${WORKDIR}/${name}" ${ARGN}
    WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

# expect(<what> <condition>): the condition as the text of an if(), with its quotes escaped.
macro(expect what condition)
  cmake_language(EVAL CODE "if(NOT (${condition}))\n set(expectFailed TRUE)\nelse()\n set(expectFailed FALSE)\nendif()")
  if(expectFailed)
    string(APPEND failed "${what}\n${out}\n")
  endif()
endmacro()

function(coverage name text)
  file(WRITE "${WORKDIR}/${name}" "${text}")
endfunction()

function(insnCount var dir)
  file(STRINGS "${dir}/table.cpp" line REGEX "^const int rc_insn_count = ")
  string(REGEX REPLACE "[^0-9]" "" n "${line}")
  set(${var} "${n}" PARENT_SCOPE)
endfunction()

# Any line ending, the last line without one.
coverage(endings.txt "808000 0\n808008 1\r\n808010 2\r808018 3")
translate(endings endings.txt)
expect("four lines in three line endings are read" "rc EQUAL 0")
insnCount(n ${WORKDIR}/endings)
expect("four entries from four lines, got ${n}" "n EQUAL 4")

# The CRC: the image's own is accepted, another fails the run.
file(STRINGS "${WORKDIR}/endings/table.cpp" crcLine REGEX "^const uint32_t rc_image_crc = ")
string(REGEX MATCH "0x[0-9a-f]+" crc "${crcLine}")
translate(crc --crc ${crc} endings.txt)
expect("the image's own CRC ${crc} is accepted" "rc EQUAL 0")
translate(crc --crc 0x12345678 endings.txt)
expect("another CRC fails" "NOT rc EQUAL 0 AND out MATCHES \"has CRC-32 ${crc}, but the build accepts 0x12345678\"")

# Lines that are not coverage lines.
foreach(bad "xyz" "80800 0" "808000 8" "808000  0" "8080001 0" "808000 0 x")
  coverage(bad.txt "808000 0\n${bad}\n")
  translate(bad bad.txt)
  expect("refused: '${bad}'" "NOT rc EQUAL 0 AND out MATCHES \"bad.txt:2: not a coverage line\"")
endforeach()
coverage(blank.txt "\n808000 0\n\n")
translate(blank blank.txt)
expect("blank lines are allowed" "rc EQUAL 0")

# Entries whose opcode or operand bytes are not ROM are left out: work RAM, the low RAM mirror, and
# a BRK at 80:FFFF whose signature byte wraps to 80:0000; the BRK at 80:FFFE stays.
coverage(outside.txt "7e2000 0\n001234 0\n80ffff 0\n80fffe 0\n")
translate(outside outside.txt)
expect("entries outside ROM are left out" "rc EQUAL 0 AND out MATCHES \" 3 entries outside ROM left out\"")
insnCount(n ${WORKDIR}/outside)
expect("one entry stays, got ${n}" "n EQUAL 1")
foreach(bank 00 7e 80)
  expect("a file for bank ${bank}, named in the coverage" "EXISTS ${WORKDIR}/outside/bank_${bank}.cpp")
endforeach()

# The build's bank list: a bank it does not expect fails the run.
coverage(banks.txt "808000 0\n818000 0\n")
translate(banks --banks 80 banks.txt)
expect("an unexpected bank fails" "NOT rc EQUAL 0 AND out MATCHES \"coverage names bank 81\"")
translate(banks --banks 80,81,82 banks.txt)
expect("a listed bank without entries still gets its file" "rc EQUAL 0 AND EXISTS ${WORKDIR}/banks/bank_82.cpp")

# Several files make one union, in any order, with the same output.
coverage(a.txt "808000 0\n808008 1\n")
coverage(b.txt "808008 1\n818000 3\n")
translate(ab a.txt b.txt)
translate(ba b.txt a.txt)
insnCount(n ${WORKDIR}/ab)
expect("three entries in the union, got ${n}" "n EQUAL 3")
foreach(file bank_80.cpp bank_81.cpp table.cpp)
  file(SHA256 "${WORKDIR}/ab/${file}" one)
  file(SHA256 "${WORKDIR}/ba/${file}" two)
  expect("${file} does not depend on the order of the files" "one STREQUAL two")
endforeach()

# Unchanged text is not rewritten; a change in bank 0x81 leaves bank 0x80's file alone.
file(TIMESTAMP "${WORKDIR}/ab/bank_80.cpp" before80 "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
translate(ab a.txt b.txt)
expect("a second run rewrites nothing" "rc EQUAL 0 AND out MATCHES \" 0 files rewritten\"")
coverage(b.txt "808008 1\n818000 3\n818001 3\n")
translate(ab a.txt b.txt)
expect("a new entry in bank 81 rewrites its file and the table" "rc EQUAL 0 AND out MATCHES \" 2 files rewritten\"")
file(TIMESTAMP "${WORKDIR}/ab/bank_80.cpp" after80 "%s")
expect("bank_80.cpp keeps its time" "before80 STREQUAL after80")

# The test-only mutation needs an instruction with the cycle it removes.
translate(mutate --mutate drop-idle@80:9999 a.txt)
expect("a mutation without its instruction fails" "NOT rc EQUAL 0 AND out MATCHES \"no translated instruction at 80:9999\"")
translate(mutate --mutate drop-idle@80:8000 a.txt)
expect("BRK has no idle cycle to drop" "NOT rc EQUAL 0")
coverage(nop.txt "809d40 0\n")  # NOP in mode 0 (layout.h: 0x8000 + (0xEA * 4 + 0) * 8)
translate(plain nop.txt)
translate(drop --mutate drop-idle@80:9D40 nop.txt)
expect("a NOP without its idle cycle" "rc EQUAL 0")
translate(move --mutate move-poll@80:9D40 nop.txt)
expect("a NOP with its poll moved" "rc EQUAL 0")
file(READ "${WORKDIR}/plain/bank_80.cpp" plain)
file(READ "${WORKDIR}/drop/bank_80.cpp" drop)
file(READ "${WORKDIR}/move/bank_80.cpp" move)
# Each mutant differs from the plain text in the NOP's second cycle alone: no idle, or the poll
# after the cycle.
string(REPLACE "  cpu_adrImp(cpu);\n"
  "  cpu_checkInt(cpu); if (cpu->intWanted) cpu_read(cpu, (a & 0xff0000) | cpu->pc);\n" dropWanted "${plain}")
string(REPLACE "  cpu_adrImp(cpu);\n"
  "  if (cpu->intWanted) cpu_read(cpu, (a & 0xff0000) | cpu->pc); else cpu_idle(cpu); cpu_checkInt(cpu);\n"
  moveWanted "${plain}")
string(COMPARE NOTEQUAL "${plain}" "${dropWanted}" plainHasAdrImp)
string(COMPARE EQUAL "${drop}" "${dropWanted}" dropOk)
string(COMPARE EQUAL "${move}" "${moveWanted}" moveOk)
expect("the plain NOP takes its second cycle from the shared routine" "plainHasAdrImp")
expect("drop-idle changes that cycle alone" "dropOk")
expect("move-poll changes that cycle alone" "moveOk")

if(failed)
  message(FATAL_ERROR "${failed}")
endif()
file(REMOVE_RECURSE "${WORKDIR}")
