# 65816 test programs: assembled with ca65/ld65 at build time and embedded into test binaries as
# byte arrays, so that tests need no files at run time (and run the same under wine).
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)

# zrq_asm_image(<name> CONFIG <ld65 config> SOURCES <.s files...> [DEPENDS <included files...>])
# Produces ${CMAKE_BINARY_DIR}/asm/<name>.sfc and the target asm_<name>.
function(zrq_asm_image name)
  cmake_parse_arguments(A "" "CONFIG" "SOURCES;DEPENDS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/asm/${name})
  file(MAKE_DIRECTORY ${dir})
  set(objs)
  foreach(src ${A_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(obj ${dir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CA65} --cpu 65816 -I ${CMAKE_SOURCE_DIR}/tests/asm -o ${obj} ${src}
      DEPENDS ${src} ${A_DEPENDS} VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/asm/${name}.sfc)
  add_custom_command(OUTPUT ${out}
    COMMAND ${LD65} -C ${A_CONFIG} -o ${out} ${objs}
    DEPENDS ${objs} ${A_CONFIG} VERBATIM)
  add_custom_target(asm_${name} DEPENDS ${out})
  set(ZRQ_ASM_${name} ${out} PARENT_SCOPE)
endfunction()

# zrq_embed(<target> <symbol> <binary file>): adds a generated source that defines
#   extern const unsigned char <symbol>[]; extern const int <symbol>_size;
function(zrq_embed target symbol file)
  set(cpp ${CMAKE_BINARY_DIR}/embed/${symbol}.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${cpp} -DSYM=${symbol} -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake VERBATIM)
  target_sources(${target} PRIVATE ${cpp})
endfunction()
