# The host world: native C++20 tools, warnings as errors.
add_library(qevos_host_flags INTERFACE)
target_compile_features(qevos_host_flags INTERFACE cxx_std_20)
target_compile_options(qevos_host_flags INTERFACE -O2 -g -Wall -Wextra -Werror)
target_include_directories(qevos_host_flags INTERFACE ${PROJECT_SOURCE_DIR}/abi)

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
