# Trusted images: position-independent ELF files for the kernel's loaders,
# signed with a hash segment. Unlike cmake/Aarch64Image.cmake (the kernel's
# own freestanding image at fixed addresses), each source is compiled as PIE
# with the cross compiler of the image's architecture, linked with
# cmake/trusted_image.ld, given its hash segment by the hash_segment tool and
# signed with test keys made by the openssl tool at build time:
#
#   phone_trusted_image(<name> ARCH aarch64|arm32 SOURCES <file>...
#                       [ENTRY <symbol>] [FLAGS <flag>...] [CXX_FLAGS <flag>...]
#                       [LINK <item>...]
#                       [DEPENDS <file>...] [MUSL] [GENERAL_POOL] [SW_ID <16 hex digits>]
#                       [HW_ID <16 hex digits>] [APP_ID <16 hex digits>])
#
# sets <name>_TRUSTED_IMAGE to the signed image (in the parent scope), adds
# the target <name>_trusted_image and a test of its layout (readelf -l -r).
# The test root of trust, the SHA-256 of the root certificate, is in
# ${PHONE_TRUSTED_IMAGE_PKI}/root.sha256 (binary) and, as the fuse words of
# the first fused key hash for run_qemu.py --chip-reg, in fuse_presets.txt.
set(PHONE_TRUSTED_IMAGE_PKI ${CMAKE_BINARY_DIR}/trusted-image-pki CACHE INTERNAL "")
set(PHONE_TRUSTED_IMAGE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

find_program(PHONE_OPENSSL openssl)
# The key tool's progress output is kept out of the build's log unless it fails.
set(PHONE_KEY_TOOL sh ${CMAKE_CURRENT_LIST_DIR}/quiet_tool.sh ${PHONE_OPENSSL})
find_program(PHONE_AARCH64_GCC aarch64-linux-gnu-gcc)
find_program(PHONE_AARCH64_GXX aarch64-linux-gnu-g++)
find_program(PHONE_ARM32_GCC arm-linux-gnueabihf-gcc)
find_program(PHONE_ARM32_GXX arm-linux-gnueabihf-g++)
find_program(PHONE_READELF readelf)

# The test root and attestation CA (once per build tree).
function(phone_trusted_image_pki)
  get_property(done GLOBAL PROPERTY PHONE_TRUSTED_IMAGE_PKI_DONE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY PHONE_TRUSTED_IMAGE_PKI_DONE TRUE)
  set(p ${PHONE_TRUSTED_IMAGE_PKI})
  file(MAKE_DIRECTORY ${p})
  file(WRITE ${p}/root.ext "basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign\nsubjectKeyIdentifier=hash\n")
  file(WRITE ${p}/ca.ext "basicConstraints=critical,CA:true,pathlen:0\nkeyUsage=critical,keyCertSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n")
  file(WRITE ${p}/att.ext "keyUsage=critical,digitalSignature\n")
  add_custom_command(
    OUTPUT ${p}/root.pem ${p}/root.der ${p}/root.sha256 ${p}/ca.pem ${p}/ca.der ${p}/ca.key
           ${p}/fuse_presets.txt
    COMMAND ${PHONE_KEY_TOOL} genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key
    COMMAND ${PHONE_KEY_TOOL} req -new -key root.key -subj "/CN=Test Trusted Image Root" -out root.csr
    COMMAND ${PHONE_KEY_TOOL} x509 -req -in root.csr -signkey root.key -days 3650 -sha256
            -set_serial 1 -extfile root.ext -out root.pem
    COMMAND ${PHONE_KEY_TOOL} x509 -in root.pem -outform DER -out root.der
    COMMAND ${PHONE_KEY_TOOL} dgst -sha256 -binary -out root.sha256 root.der
    COMMAND ${PHONE_KEY_TOOL} genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key
    COMMAND ${PHONE_KEY_TOOL} req -new -key ca.key -subj "/CN=Test Trusted Image CA" -out ca.csr
    COMMAND ${PHONE_KEY_TOOL} x509 -req -in ca.csr -CA root.pem -CAkey root.key -days 3650
            -sha256 -set_serial 2 -extfile ca.ext -out ca.pem
    COMMAND ${PHONE_KEY_TOOL} x509 -in ca.pem -outform DER -out ca.der
    COMMAND ${CMAKE_COMMAND} -DIN=root.sha256 -DOUT=fuse_presets.txt
            -P ${PHONE_TRUSTED_IMAGE_DIR}/trusted_image_fuses.cmake
    WORKING_DIRECTORY ${p}
    COMMENT "Making the test root and attestation CA of trusted images"
    VERBATIM)
  add_custom_target(trusted_image_pki DEPENDS ${p}/root.der ${p}/ca.der ${p}/fuse_presets.txt)
endfunction()

function(phone_trusted_image name)
  cmake_parse_arguments(T "MUSL;GENERAL_POOL" "ARCH;ENTRY;SW_ID;HW_ID;APP_ID"
                        "SOURCES;FLAGS;CXX_FLAGS;LINK;DEPENDS" ${ARGN})
  if(PHONE_FUZZ)
    return()
  endif()
  if(T_ARCH STREQUAL aarch64)
    set(cc ${PHONE_AARCH64_GCC})
    set(cxx ${PHONE_AARCH64_GXX})
    set(arch_flags -mgeneral-regs-only -mstrict-align)
    set(relative R_AARCH64_RELATIVE)
  elseif(T_ARCH STREQUAL arm32)
    set(cc ${PHONE_ARM32_GCC})
    set(cxx ${PHONE_ARM32_GXX})
    set(arch_flags -marm)
    set(relative R_ARM_RELATIVE)
  else()
    message(FATAL_ERROR "phone_trusted_image(${name}): ARCH aarch64 or arm32")
  endif()
  if(NOT cc OR NOT cxx OR NOT PHONE_OPENSSL)
    message(STATUS "trusted image ${name}: no ${T_ARCH} cross compiler or openssl, not built")
    return()
  endif()
  foreach(field SW_ID HW_ID APP_ID)
    if(NOT T_${field})
      set(T_${field} 0000000000000000)
    endif()
  endforeach()
  if(NOT T_ENTRY)
    set(T_ENTRY image_entry)
  endif()
  phone_trusted_image_pki()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(flags -O2 -g -fPIE -ffreestanding -fno-common -fno-asynchronous-unwind-tables
      -fno-unwind-tables -I${PROJECT_SOURCE_DIR} -Wall -Wextra -Werror -Wno-unused-parameter
      ${arch_flags} ${T_FLAGS})
  if(T_GENERAL_POOL)
    list(APPEND flags -DTRUSTED_IMAGE_GENERAL_POOL)
  endif()
  if(T_MUSL)
    list(APPEND flags -nostdinc -isystem /usr/include/aarch64-linux-musl)
  endif()
  set(objects "")
  foreach(src IN LISTS T_SOURCES ITEMS ${PHONE_TRUSTED_IMAGE_DIR}/trusted_image_marker.c)
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(ext ${src} LAST_EXT)
    get_filename_component(abs ${src} ABSOLUTE)
    set(obj ${dir}/${stem}.o)
    set(compiler ${cc})
    set(lang_flags "")
    if(ext STREQUAL ".cc")
      set(compiler ${cxx})
      set(lang_flags -std=c++17 ${T_CXX_FLAGS})
      if(T_MUSL)
        list(APPEND lang_flags -nostdinc++)
      endif()
    endif()
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${compiler} ${flags} ${lang_flags} -c ${abs} -o ${obj}
      DEPENDS ${abs} ${T_DEPENDS}
      COMMENT "Compiling ${src} for the ${T_ARCH} trusted image ${name}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(p ${PHONE_TRUSTED_IMAGE_PKI})
  set(unsigned ${dir}/${name}.unsigned.elf)
  set(signed ${dir}/${name}.elf)
  set(subject "/CN=${name}/OU=01 ${T_SW_ID} SW_ID/OU=02 ${T_HW_ID} HW_ID/OU=03 0000 SHA256/OU=04 ${T_APP_ID} APP_ID")
  add_custom_command(
    OUTPUT ${unsigned}
    COMMAND ${cxx} -nostdlib -static-pie -Wl,--no-dynamic-linker -Wl,-e,${T_ENTRY}
            -Wl,-T,${PHONE_TRUSTED_IMAGE_DIR}/trusted_image.ld -Wl,--build-id=none
            -Wl,-z,norelro -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments
            -Wl,-z,max-page-size=4096 -o ${unsigned} ${objects} ${T_LINK} -lgcc
    DEPENDS ${objects} ${PHONE_TRUSTED_IMAGE_DIR}/trusted_image.ld
    COMMENT "Linking the ${T_ARCH} trusted image ${name}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${signed}
    COMMAND ${PHONE_KEY_TOOL} genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out att.key
    COMMAND ${PHONE_KEY_TOOL} req -new -key att.key -subj ${subject} -out att.csr
    COMMAND ${PHONE_KEY_TOOL} x509 -req -in att.csr -CA ${p}/ca.pem -CAkey ${p}/ca.key
            -days 3650 -sha256 -set_serial 3 -extfile ${p}/att.ext -outform DER -out att.der
    COMMAND $<TARGET_FILE:hash_segment> add ${unsigned} ${signed} --chain
            att.der,${p}/ca.der,${p}/root.der --sig-size 256 --sw-id ${T_SW_ID}
            --hw-id ${T_HW_ID} --h2 h2.bin
    COMMAND ${PHONE_KEY_TOOL} pkeyutl -sign -inkey att.key -in h2.bin -out signature.bin
    COMMAND $<TARGET_FILE:hash_segment> sign ${signed} signature.bin
    DEPENDS ${unsigned} hash_segment ${p}/ca.der ${p}/root.der
    WORKING_DIRECTORY ${dir}
    COMMENT "Signing the trusted image ${name}"
    VERBATIM)
  add_custom_target(${name}_trusted_image ALL DEPENDS ${signed})
  add_dependencies(${name}_trusted_image trusted_image_pki)
  set(${name}_TRUSTED_IMAGE ${signed} PARENT_SCOPE)
  if(NOT PHONE_FUZZ AND PHONE_READELF)
    add_test(NAME trusted_image_layout_${name}
             COMMAND sh ${PHONE_TRUSTED_IMAGE_DIR}/check_trusted_image.sh ${PHONE_READELF}
                     ${signed} ${relative})
  endif()
endfunction()
