# phone_aarch64_image(<name> <source dir>): builds a freestanding AArch64
# project with the cross toolchain as an external project. Its outputs are
# in ${PHONE_AARCH64_IMAGE_DIR}; the external project is rebuilt on every
# build so that source changes reach the image.
include(ExternalProject)

set(PHONE_AARCH64_IMAGE_DIR ${CMAKE_BINARY_DIR}/aarch64-image CACHE INTERNAL "")

function(phone_aarch64_image name source_dir)
  ExternalProject_Add(${name}
    SOURCE_DIR ${source_dir}
    BINARY_DIR ${PHONE_AARCH64_IMAGE_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/aarch64-freestanding.cmake
      -DPHONE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DPHONE_SECBOOT_ROOTS_SOURCE=${PHONE_SECBOOT_ROOTS_SOURCE}
      -DPHONE_QUORVEL_AUTHORITIES_SOURCE=${PHONE_QUORVEL_AUTHORITIES_SOURCE}
      -DPHONE_QUORVEL_OPEN_DEVICE_KEY_SOURCE=${PHONE_QUORVEL_OPEN_DEVICE_KEY_SOURCE}
      -DPHONE_QUORVEL_ENTERPRISE_ARC=${PHONE_QUORVEL_ENTERPRISE_ARC}
    CMAKE_GENERATOR Ninja
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD OFF)
endfunction()
