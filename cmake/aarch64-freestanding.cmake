# Toolchain for the AArch64 secure image: the Debian cross compiler, no
# hosted C or C++ library (musl's headers and string routines only).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_OBJCOPY aarch64-linux-gnu-objcopy)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(PHONE_MUSL_INCLUDE /usr/include/aarch64-linux-musl)
set(PHONE_MUSL_LIBC /usr/lib/aarch64-linux-musl/libc.a)

set(PHONE_FREESTANDING_FLAGS
  "-ffreestanding -nostdinc -isystem ${PHONE_MUSL_INCLUDE} -mgeneral-regs-only -mstrict-align \
-mno-outline-atomics -fno-pic -fno-pie -fno-common \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-tree-loop-distribute-patterns \
-ffp-contract=off")
set(CMAKE_C_FLAGS_INIT "${PHONE_FREESTANDING_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT
  "${PHONE_FREESTANDING_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdinc++")
set(CMAKE_ASM_FLAGS_INIT "-ffreestanding")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments")
