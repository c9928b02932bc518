# The kit that `make install PREFIX=DIR` installs, for building commands outside this
# tree. The headers and the rest of the target side go under lib/qevos rather than
# include/: the library's stdio.h must never stand in for the host's.
#
#   bin/qevos, bin/qevos-cc, bin/qevos-c++
#   lib/qevos/include/       the public headers, qevos/abi.h among them
#   lib/qevos/libqevosc.a    the core library, linked whole
#   lib/qevos/libqevosc_extra.a  the functions beyond it, linked as called
#   lib/qevos/libqevosc_ssp.a  the stack protector's guard, linked only when used
#   lib/qevos/crt0.o         the start-up object
#   lib/qevos/qevos_format.so  the format check, a plugin of the compiler
#   lib/qevos/image.ld       the image layout, and no-constructors.ld
#   lib/cmake/qevos/         the CMake package
#   lib/pkgconfig/qevos.pc, qevos-c++.pc   the flags for builds without the drivers
#   share/man/man1/          qevos(1), qevos-cc(1), qevos-c++(1), from their --help
#   share/bash-completion/completions/qevos
#
# The target `kit` builds exactly what these rules install, and `make install` builds
# only it: each part the kit gains is one more line in QEVOS_KIT_ARCHIVES (an archive
# under lib/qevos) or in the dependencies of `kit` below, beside its install rule.
set(QEVOS_KIT_BUILD_DIR ${CMAKE_BINARY_DIR}/kit)

# The kit's archives in link order, each taking from those after it; the first is
# linked whole, the others only for what an image uses.
set(QEVOS_KIT_ARCHIVES
    qevosc
    qevosc_extra
    qevosc_ssp)

# The drivers, from one template and the target flags.
list(JOIN QEVOS_TARGET_COMPILE_FLAGS " " QEVOS_DRIVER_COMPILE_FLAGS)
list(JOIN QEVOS_TARGET_LINK_FLAGS " " QEVOS_DRIVER_LINK_FLAGS)
foreach(language C CXX)
    if(language STREQUAL "C")
        set(QEVOS_DRIVER qevos-cc)
        set(QEVOS_DRIVER_LANGUAGE "C")
        set(QEVOS_DRIVER_COMPILER_VARIABLE QEVOS_CC)
        set(QEVOS_DRIVER_LANGUAGE_FLAGS "")
        set(QEVOS_DRIVER_EXAMPLE hello.c)
    else()
        set(QEVOS_DRIVER qevos-c++)
        set(QEVOS_DRIVER_LANGUAGE "C++")
        set(QEVOS_DRIVER_COMPILER_VARIABLE QEVOS_CXX)
        list(JOIN QEVOS_TARGET_CXX_FLAGS " " QEVOS_DRIVER_LANGUAGE_FLAGS)
        set(QEVOS_DRIVER_EXAMPLE hello.cpp)
    endif()
    set(QEVOS_DRIVER_COMPILER ${CMAKE_${language}_COMPILER})
    configure_file(${PROJECT_SOURCE_DIR}/tools/qevos-cc.in ${QEVOS_KIT_BUILD_DIR}/${QEVOS_DRIVER}
                   @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/qevosConfig.cmake.in
               ${QEVOS_KIT_BUILD_DIR}/qevosConfig.cmake @ONLY)

# The flags for pkg-config, from the drivers' lists. The compiler's own header
# directory is the variable compiler_include: the one the kit's compiler answered when
# the kit was built, which another compiler replaces with
# --define-variable=compiler_include=$(CC -m32 -print-file-name=include).
set(QEVOS_PC_ARCHIVES "")
foreach(archive ${QEVOS_KIT_ARCHIVES})
    set(archive "\${kitdir}/lib${archive}.a")
    if(NOT QEVOS_PC_ARCHIVES)
        set(archive "-Wl,--whole-archive ${archive} -Wl,--no-whole-archive")
    endif()
    string(APPEND QEVOS_PC_ARCHIVES " ${archive}")
endforeach()
list(JOIN QEVOS_TARGET_CXX_FLAGS " " QEVOS_PC_CXX_FLAGS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qevos.pc.in ${QEVOS_KIT_BUILD_DIR}/qevos.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qevos-c++.pc.in ${QEVOS_KIT_BUILD_DIR}/qevos-c++.pc @ONLY)

# The manual pages, made from the built programs' --help whenever they change.
set(QEVOS_MAN_DIR ${QEVOS_KIT_BUILD_DIR}/man)
set(QEVOS_MAN_PAGE ${PROJECT_SOURCE_DIR}/tools/man-page.sh)
add_custom_command(
    OUTPUT ${QEVOS_MAN_DIR}/qevos.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QEVOS_MAN_DIR}
    COMMAND sh ${QEVOS_MAN_PAGE} --see-also "qevos-cc(1),qevos-c++(1)" $<TARGET_FILE:qevos>
            ${QEVOS_MAN_DIR}/qevos.1
    DEPENDS qevos ${QEVOS_MAN_PAGE}
    COMMENT "Writing the manual page qevos(1)"
    VERBATIM)
set(QEVOS_MAN_PAGES ${QEVOS_MAN_DIR}/qevos.1)
foreach(driver qevos-cc qevos-c++)
    if(driver STREQUAL "qevos-cc")
        set(language C)
    else()
        set(language C++)
    endif()
    add_custom_command(
        OUTPUT ${QEVOS_MAN_DIR}/${driver}.1
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QEVOS_MAN_DIR}
        COMMAND sh ${QEVOS_MAN_PAGE} --name "compile and link ${language} commands for qevos"
                --see-also "qevos(1)" ${QEVOS_KIT_BUILD_DIR}/${driver} ${QEVOS_MAN_DIR}/${driver}.1
        DEPENDS ${QEVOS_KIT_BUILD_DIR}/${driver} ${QEVOS_MAN_PAGE}
        COMMENT "Writing the manual page ${driver}(1)"
        VERBATIM)
    list(APPEND QEVOS_MAN_PAGES ${QEVOS_MAN_DIR}/${driver}.1)
endforeach()

add_custom_target(kit ALL DEPENDS ${QEVOS_MAN_PAGES})
add_dependencies(kit
    qevos
    qevos_crt0
    qevos_format
    ${QEVOS_KIT_ARCHIVES})

install(TARGETS qevos RUNTIME DESTINATION bin)
install(PROGRAMS ${QEVOS_KIT_BUILD_DIR}/qevos-cc ${QEVOS_KIT_BUILD_DIR}/qevos-c++ DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/libc/include/ DESTINATION lib/qevos/include)
install(FILES ${PROJECT_SOURCE_DIR}/abi/qevos/abi.h DESTINATION lib/qevos/include/qevos)
install(TARGETS ${QEVOS_KIT_ARCHIVES} ARCHIVE DESTINATION lib/qevos)
install(TARGETS qevos_format LIBRARY DESTINATION lib/qevos)
install(FILES $<TARGET_OBJECTS:qevos_crt0> DESTINATION lib/qevos RENAME crt0.o)
install(FILES ${QEVOS_LINKER_SCRIPT} ${QEVOS_CONSTRUCTOR_GUARD} DESTINATION lib/qevos)
install(FILES ${QEVOS_KIT_BUILD_DIR}/qevosConfig.cmake DESTINATION lib/cmake/qevos)
install(FILES ${QEVOS_KIT_BUILD_DIR}/qevos.pc ${QEVOS_KIT_BUILD_DIR}/qevos-c++.pc
        DESTINATION lib/pkgconfig)
install(FILES ${QEVOS_MAN_PAGES} DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/qevos.bash-completion
        DESTINATION share/bash-completion/completions RENAME qevos)
