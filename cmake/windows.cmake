# The program's resources (icon, manifest; later the dialog templates) and, on Windows, the folder it
# ships in: zrq.exe beside SDL2.dll.

# A cross build cannot run the programs it compiles. Whatever the build runs on the build machine
# (the test cartridge's data generators, the translator) comes from a native build tree instead: the
# cross build takes their outputs from ZRQ_HOST_BUILD (scripts/build-windows passes build/, which
# scripts/test builds first), so both builds embed the same cartridge and the same page functions.
set(ZRQ_HOST_BUILD "" CACHE PATH "Native build tree whose build-time outputs a cross build reuses")
if(CMAKE_CROSSCOMPILING AND ZRQ_HOST_BUILD AND NOT EXISTS ${ZRQ_HOST_BUILD}/CMakeCache.txt)
  message(FATAL_ERROR "ZRQ_HOST_BUILD=${ZRQ_HOST_BUILD} is not a build tree")
endif()

# zrq_host_path(<var> <path in this build tree>): the same path in the native build tree, where a
# cross build finds a program built for this machine or what such a program made.
function(zrq_host_path var path)
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${path})
  set(${var} ${ZRQ_HOST_BUILD}/${rel} PARENT_SCOPE)
endfunction()

if(WIN32)
  enable_language(RC)
endif()

# The icon is drawn by a script, so the source tree holds no binary for it.
set(ZRQ_ICON ${CMAKE_BINARY_DIR}/resources/zrq.ico)
add_custom_command(OUTPUT ${ZRQ_ICON}
  COMMAND ${CMAKE_SOURCE_DIR}/src/make-icon ${ZRQ_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/make-icon VERBATIM)
add_custom_target(zrq_icon DEPENDS ${ZRQ_ICON})

# zrq_windows_resources(<target>): links src/zrq.rc (the icon and the manifest) into <target>.
function(zrq_windows_resources target)
  set(rc ${CMAKE_SOURCE_DIR}/src/zrq.rc)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:${CMAKE_SOURCE_DIR}/src;${CMAKE_BINARY_DIR}/resources>)
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${ZRQ_ICON};${CMAKE_SOURCE_DIR}/src/zrq.manifest")
  add_dependencies(${target} zrq_icon)
endfunction()

# zrq_windows_program(<target>): makes <target> the Windows program: a window program (no console
# of its own; it attaches to its parent's), entered through SDL2main, with its resources, and with the
# DLLs it loads (SDL2.dll) copied beside it in the build tree and installed beside it by
# `cmake --install <build> --prefix <folder>`.
function(zrq_windows_program target)
  zrq_windows_resources(${target})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
  if(TARGET SDL2::SDL2main)
    # SDL2main calls into SDL2, so SDL2 must follow it on the link line.
    set_property(TARGET SDL2::SDL2main APPEND PROPERTY INTERFACE_LINK_LIBRARIES SDL2::SDL2)
    target_link_libraries(${target} PRIVATE SDL2::SDL2main)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:${target}> $<TARGET_FILE_DIR:${target}>
    COMMAND_EXPAND_LISTS VERBATIM)
  install(TARGETS ${target} RUNTIME DESTINATION .)
  install(FILES $<TARGET_RUNTIME_DLLS:${target}> DESTINATION .)
endfunction()
