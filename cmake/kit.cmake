# The kit that `make install PREFIX=DIR` installs, for building commands outside this
# tree. The headers and the rest of the target side go under lib/qevos rather than
# include/: the library's stdio.h must never stand in for the host's.
#
#   bin/qevos, bin/qevos-cc, bin/qevos-c++
#   lib/qevos/include/       the public headers, qevos/abi.h among them
#   lib/qevos/libqevosc.a    the library
#   lib/qevos/libqevosc_ssp.a  the stack protector's guard, linked only when used
#   lib/qevos/crt0.o         the start-up object
#   lib/qevos/qevos_format.so  the format check, a plugin of the compiler
#   lib/qevos/image.ld       the image layout, and no-constructors.ld
#   lib/cmake/qevos/         the CMake package
set(QEVOS_KIT_BUILD_DIR ${CMAKE_BINARY_DIR}/kit)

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

install(TARGETS qevos RUNTIME DESTINATION bin)
install(PROGRAMS ${QEVOS_KIT_BUILD_DIR}/qevos-cc ${QEVOS_KIT_BUILD_DIR}/qevos-c++ DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/libc/include/ DESTINATION lib/qevos/include)
install(FILES ${PROJECT_SOURCE_DIR}/abi/qevos/abi.h DESTINATION lib/qevos/include/qevos)
install(TARGETS qevosc qevosc_ssp ARCHIVE DESTINATION lib/qevos)
install(TARGETS qevos_format LIBRARY DESTINATION lib/qevos)
install(FILES $<TARGET_OBJECTS:qevos_crt0> DESTINATION lib/qevos RENAME crt0.o)
install(FILES ${QEVOS_LINKER_SCRIPT} ${QEVOS_CONSTRUCTOR_GUARD} DESTINATION lib/qevos)
install(FILES ${QEVOS_KIT_BUILD_DIR}/qevosConfig.cmake DESTINATION lib/cmake/qevos)
