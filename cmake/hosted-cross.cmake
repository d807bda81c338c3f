# Shared body of the hosted cross toolchains (aarch64-linux-gnu.cmake,
# arm-linux-gnueabihf.cmake): Debian's cross compiler for PHONE_CROSS_TRIPLET,
# the target's libraries from Debian's multiarch packages under
# /usr/lib/<triplet>, and qemu user mode to run what the build runs for the
# target (gtest_discover_tests lists each test binary's cases; ctest runs them).
# Build-time programs (protoc, the Halide generators, java) stay host programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PHONE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PHONE_CROSS_TRIPLET}-g++)
set(CMAKE_ASM_COMPILER ${PHONE_CROSS_TRIPLET}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${PHONE_CROSS_TRIPLET})

# Multiarch keeps every architecture's libraries under one root; only the
# library directory tells them apart, so pkg-config reads the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PHONE_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(PHONE_CROSS_EMULATOR_PROGRAM ${PHONE_CROSS_EMULATOR} REQUIRED)
# The target's dynamic loader and C library are the multiarch ones under /lib
# and /usr/lib/<triplet>, as on a native system.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-user-run --emulate
    ${PHONE_CROSS_EMULATOR_PROGRAM})
