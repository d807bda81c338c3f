# Toolchain for the hosted 32-bit ARM (hard-float) Linux build of flacbridge
# (scripts/cross); tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PHONE_CROSS_TRIPLET arm-linux-gnueabihf)
set(PHONE_CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/hosted-cross.cmake)
