# The target world: i386, freestanding C++20 (and C11), no exceptions, RTTI, C++
# library or host C library, no PIC, no stack protector, no SSE or MMX. 64-bit
# division comes from the compiler's runtime library, linked statically. Code is not
# padded for alignment: padding costs the image whole pages and the emulator nothing.
#
# These flags make code fit an image. They are written here once: this build uses
# them, and the kit's drivers and CMake package are generated from them. Optimisation
# and warnings are each build's own choice.
# - -nostdinc keeps the host's C headers out; the compiler's own (stddef.h, stdarg.h,
#   stdint.h) come back with -isystem of `COMPILER -m32 -print-file-name=include`,
#   asked where the compiler runs.
# - -fno-builtin also stops the compiler from rewriting library calls (a printf into a
#   puts): the library's functions are not the customary ones in every detail.
# - main is no special function in freestanding code: falling off its end would
#   return garbage, so that is an error.
# - The stack protector is off unless a build asks for it (-fstack-protector-strong);
#   its guard is then the library's __stack_chk_guard, as there is no thread block.
set(QEVOS_TARGET_COMPILE_FLAGS
    -m32 -ffreestanding -nostdinc
    -fno-pie -fno-pic -fno-stack-protector -mstack-protector-guard=global -fno-builtin -fno-tree-loop-distribute-patterns
    -mno-sse -mno-sse2 -mno-mmx -mno-3dnow -fno-asynchronous-unwind-tables -fno-unwind-tables
    -falign-functions=1 -falign-jumps=1 -falign-loops=1 -falign-labels=1 -Werror=return-type)
set(QEVOS_TARGET_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)
# Besides these, an image links with the image's linker script and the guard against
# static constructors (nothing runs them), the start-up object, the whole core library,
# the archive of the functions beyond it and the stack protector's archive (both taken
# from only for what the image uses) and the compiler's runtime library. The symbol table (and with -g the debug information)
# stays in the file, outside every segment, for fault reports and debuggers; -s strips.
set(QEVOS_TARGET_LINK_FLAGS
    -m32 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,-z,max-page-size=4096
    -Wl,-z,noexecstack -Wl,-z,norelro)

set(QEVOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/link/image.ld)
set(QEVOS_CONSTRUCTOR_GUARD ${PROJECT_SOURCE_DIR}/cmake/no-constructors.ld)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -m32 -print-file-name=include
                OUTPUT_VARIABLE QEVOS_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

add_library(qevos_target_flags INTERFACE)
target_compile_options(qevos_target_flags INTERFACE
    ${QEVOS_TARGET_COMPILE_FLAGS} "SHELL:-isystem ${QEVOS_COMPILER_INCLUDE}"
    -O2 -Wall -Wextra -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-std=c++20 ${QEVOS_TARGET_CXX_FLAGS}>
    $<$<COMPILE_LANGUAGE:C>:-std=c11>)
target_include_directories(qevos_target_flags INTERFACE
    ${PROJECT_SOURCE_DIR}/libc/include ${PROJECT_SOURCE_DIR}/abi)
# The kit's format check (tools/format-check) reads every target source, as the
# drivers and the CMake package have it read theirs.
target_compile_options(qevos_target_flags INTERFACE -fplugin=$<TARGET_FILE:qevos_format>)
add_dependencies(qevos_target_flags qevos_format)

# qevos_add_image(NAME SOURCES src... [OUTPUT_DIRECTORY dir])
# An image links the start-up object, the given sources and the whole core library
# (every core function is in every image), then what it calls of the rest.
function(qevos_add_image name)
    cmake_parse_arguments(IMG "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
    add_executable(${name} ${IMG_SOURCES} $<TARGET_OBJECTS:qevos_crt0>)
    target_link_libraries(${name} PRIVATE qevos_target_flags
                          "$<LINK_LIBRARY:WHOLE_ARCHIVE,qevosc>" qevosc_extra qevosc_ssp gcc)
    target_link_options(${name} PRIVATE ${QEVOS_TARGET_LINK_FLAGS}
                        -Wl,-T,${QEVOS_LINKER_SCRIPT} -Wl,-T,${QEVOS_CONSTRUCTOR_GUARD})
    set_target_properties(${name} PROPERTIES
                          LINK_DEPENDS "${QEVOS_LINKER_SCRIPT};${QEVOS_CONSTRUCTOR_GUARD}")
    if(IMG_OUTPUT_DIRECTORY)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${IMG_OUTPUT_DIRECTORY})
    endif()
endfunction()
