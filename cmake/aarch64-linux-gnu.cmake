# Toolchain for the hosted AArch64 Linux build of the editor, the vision
# library and flacbridge (scripts/cross); tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PHONE_CROSS_TRIPLET aarch64-linux-gnu)
set(PHONE_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/hosted-cross.cmake)
