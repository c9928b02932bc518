# The host world: native C++20 tools, warnings as errors.
add_library(qevos_host_flags INTERFACE)
target_compile_features(qevos_host_flags INTERFACE cxx_std_20)
target_compile_options(qevos_host_flags INTERFACE -O2 -g -Wall -Wextra -Werror)
target_include_directories(qevos_host_flags INTERFACE ${PROJECT_SOURCE_DIR}/abi)

# Stores to plain data pages skip the emulator's check for translated code: the
# kernel wraps the library's TLB fill at link time and clears the page's "not dirty"
# mark with the library's own function (host/memory/fast_stores.cpp). That leans on
# the internals of one release, so any other library is refused here rather than
# linked into a kernel that is silently slow or silently wrong: its version, the
# reference that the wrap redirects, and the machine code of both functions.
set(QEVOS_UNICORN_VERSION 2.0.1)
set(QEVOS_UNICORN_CODE
    "x86_cpu_tlb_fill_x86_64=d01926b0390a7058998f27b5fd3d6604ffa2d3017ac8092b2dba033aa54d8076"
    "tlb_set_dirty_x86_64=e5787ee16d6821ad920bfda2bfbfcf69173257fabf2087fa1811a02a55b1d1ca")
function(qevos_check_emulator library version)
    set(refuse "${library} is not the emulator library that the kernel's fast stores were \
written against (version ${QEVOS_UNICORN_VERSION} as Debian builds it)")
    if(NOT version VERSION_EQUAL QEVOS_UNICORN_VERSION)
        message(FATAL_ERROR "${refuse}: its version is ${version}")
    endif()
    # A library replaced after configuring is checked again before the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${library})
    find_program(QEVOS_NM NAMES ${CMAKE_NM} nm REQUIRED)
    find_program(QEVOS_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED)
    execute_process(COMMAND ${QEVOS_NM} -A ${library} OUTPUT_VARIABLE symbols ERROR_QUIET)
    foreach(needed "T x86_cpu_tlb_fill_x86_64" "U x86_cpu_tlb_fill_x86_64"
                   "T tlb_set_dirty_x86_64")
        if(NOT symbols MATCHES " ${needed}\n")
            message(FATAL_ERROR "${refuse}: no symbol line '${needed}'")
        endif()
    endforeach()
    foreach(entry IN LISTS QEVOS_UNICORN_CODE)
        string(REPLACE "=" ";" entry ${entry})
        list(GET entry 0 function)
        list(GET entry 1 expected)
        execute_process(COMMAND ${QEVOS_OBJDUMP} -d --disassemble=${function} ${library}
                        OUTPUT_VARIABLE listing ERROR_QUIET)
        # The instruction bytes only: the listing's layout varies with the tool.
        string(REGEX MATCHALL "\n +[0-9a-f]+:\t[0-9a-f ]+" lines "${listing}")
        set(bytes "")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^\n +[0-9a-f]+:\t" "" line "${line}")
            string(REPLACE " " "" line "${line}")
            string(APPEND bytes "${line}")
        endforeach()
        string(SHA256 actual "${bytes}")
        if(NOT actual STREQUAL expected)
            message(FATAL_ERROR "${refuse}: the code of ${function} differs "
                                "(SHA-256 of its bytes ${actual}, expected ${expected})")
        endif()
    endforeach()
endfunction()

# A second build of the host code under AddressSanitizer and UndefinedBehaviorSanitizer
# (`make test` keeps one in build-asan): any memory error or undefined behaviour ends
# the test that met it. Unoptimised and with line tables only, it builds in far less
# time; its tests may use the first build's images (QEVOS_IMAGES_FROM in tests/).
option(QEVOS_SANITIZE "Build the host code with AddressSanitizer and UndefinedBehaviorSanitizer"
       OFF)
if(QEVOS_SANITIZE)
    target_compile_options(qevos_host_flags INTERFACE -O0 -g1 -fsanitize=address,undefined
                                                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(qevos_host_flags INTERFACE -fsanitize=address,undefined)
endif()
