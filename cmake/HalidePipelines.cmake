# Ahead-of-time Halide pipelines.
#
#   phone_halide_runtime(<runtime>)
#       One shared Halide runtime object for a library; every pipeline of that
#       library is generated with no_runtime and links this one.
#   phone_halide_generator(<generator> <sources>...)
#       A generator executable (one per pipeline family).
#   phone_halide_pipeline(<name> GENERATOR <generator> RUNTIME <runtime>
#                         [GENERATOR_NAME <registered name>] [PARAMS <k=v>...])
#       Generates the function <name>_hl (header <name>_hl.h, static library
#       target <name>_hl). The hand-written wrapper owns the public name <name>.
#
# Every pipeline is generated for PHONE_HALIDE_TARGET with strict_float, so
# float results are the same bit for bit on every build machine. Each pipeline is
# its own custom command, so Ninja runs the generators in parallel, and its
# outputs are kept in a content-addressed cache (PHONE_HALIDE_CACHE, keyed by the
# generator binary, its arguments and the target) that a CI job can carry from
# run to run; a hit copies the objects instead of running the generator.

# GLOBAL: the runtime target carries Halide's include directory to every tree that
# links a pipeline library. A cross build compiles only against Halide's runtime
# headers, which are the same for every processor (its generators are the host's).
if(CMAKE_CROSSCOMPILING)
  find_path(PHONE_HALIDE_INCLUDE_DIR HalideRuntime.h PATHS /usr/include/halide14 NO_DEFAULT_PATH
            REQUIRED)
else()
  find_package(Halide 14 REQUIRED GLOBAL PATHS /usr/lib/x86_64-linux-gnu/cmake/Halide14)
  set(PHONE_HALIDE_INCLUDE_DIR $<TARGET_PROPERTY:Halide::Halide,INTERFACE_INCLUDE_DIRECTORIES>)
endif()

# The build machine's features without fused multiply-add: strict_float already
# forbids contraction, and leaving fma out keeps the object code the same on any
# machine with AVX2. A cross build generates for the phone's processor. Halide's
# host triple names no features at all (without them the pipelines are plain
# SSE2 code), so on an x86-64 machine that has AVX2 the features of that
# generation are named here.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(phone_default_halide_target arm-64-linux)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(phone_default_halide_target arm-32-linux)
  else()
    message(FATAL_ERROR "No Halide target for processor ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
else()
  string(REPLACE "-fma" "" phone_default_halide_target "${Halide_HOST_TARGET}")
  if(Halide_HOST_TARGET STREQUAL "x86-64-linux" AND EXISTS /proc/cpuinfo)
    file(STRINGS /proc/cpuinfo phone_cpu_flags REGEX "^flags" LIMIT_COUNT 1)
    set(phone_has_avx2 TRUE)
    foreach(flag sse4_1 avx f16c avx2)
      if(NOT phone_cpu_flags MATCHES " ${flag}( |$)")
        set(phone_has_avx2 FALSE)
      endif()
    endforeach()
    if(phone_has_avx2)
      set(phone_default_halide_target "x86-64-linux-avx-avx2-f16c-sse41")
    endif()
  endif()
endif()
set(PHONE_HALIDE_TARGET "${phone_default_halide_target}" CACHE STRING
    "Halide target of the generated pipelines (strict_float and no_runtime are added)")
set(PHONE_HALIDE_CACHE "$ENV{PHONE_HALIDE_CACHE}" CACHE PATH
    "Directory that caches generated pipeline objects across builds (empty: no cache)")

set(PHONE_HALIDE_CACHED_RUN ${CMAKE_CURRENT_LIST_DIR}/halide_cached_run.cmake)

# Generators run on the build machine. A cross build does not compile them: it
# runs those of a host build of the same sources (PHONE_HOST_BUILD_DIR), found
# at the same place in that tree. phone_halide_generators builds every
# generator of the host tree, for a cross build to use.
if(CMAKE_CROSSCOMPILING)
  set(PHONE_HOST_BUILD_DIR "" CACHE PATH "Host build whose Halide generators this cross build runs")
  if(NOT IS_DIRECTORY "${PHONE_HOST_BUILD_DIR}")
    message(FATAL_ERROR "A cross build needs PHONE_HOST_BUILD_DIR, a host build of this tree "
                        "(scripts/cross sets it)")
  endif()
elseif(NOT TARGET phone_halide_generators)
  add_custom_target(phone_halide_generators)
endif()

# A further host build of the same tree (another build type, compiler or
# sanitizer) can run the generators of a first one in the same way: they are
# build tools, their outputs depend only on their sources and arguments, and
# the same generator binaries make the same cache keys, so every such build
# reuses the cached pipelines.
set(PHONE_HALIDE_GENERATORS_FROM "" CACHE PATH
    "Build directory of this tree whose Halide generators to run (empty: build them here)")

function(phone_halide_generator name)
  set(from "")
  if(CMAKE_CROSSCOMPILING)
    set(from ${PHONE_HOST_BUILD_DIR})
  elseif(PHONE_HALIDE_GENERATORS_FROM)
    set(from ${PHONE_HALIDE_GENERATORS_FROM})
  endif()
  if(from)
    file(RELATIVE_PATH dir ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(exe ${from}/${dir}/${name})
    if(NOT CMAKE_CROSSCOMPILING AND NOT EXISTS ${exe})
      message(FATAL_ERROR "No generator ${exe}: build ${from} first")
    endif()
    add_executable(${name} IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${exe})
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Halide::Generator)
  # Generators run at build time only; their code follows Halide's own conventions.
  target_compile_options(${name} PRIVATE -Wno-unused-parameter)
  add_dependencies(phone_halide_generators ${name})
  # The fuzzing build instruments what the fuzz targets run, not the
  # generators that run at build time.
  if(PHONE_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
    target_link_options(${name} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

function(phone_halide_runtime name)
  # Any generator can emit the runtime; a tiny one keeps this independent of
  # the pipelines.
  set(gen ${name}_emitter)
  if(NOT TARGET ${gen})
    # CONFIGURE rewrites the file only when its text changes, so a new
    # configure run does not rebuild the runtime.
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${gen}.cc @ONLY CONTENT [[
#include "Halide.h"
namespace {
class E : public Halide::Generator<E> {
 public:
  Output<Buffer<uint8_t>> out{"out", 1};
  void generate() {
    Halide::Var x;
    out(x) = Halide::cast<uint8_t>(x);
  }
};
}  // namespace
HALIDE_REGISTER_GENERATOR(E, runtime_emitter)
]])
    phone_halide_generator(${gen} ${CMAKE_CURRENT_BINARY_DIR}/${gen}.cc)
  endif()
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_COMMAND}
      -DCACHE_DIR=${PHONE_HALIDE_CACHE}
      -DGENERATOR=$<TARGET_FILE:${gen}>
      -DOUT_DIR=${CMAKE_CURRENT_BINARY_DIR}
      -DOUTPUTS=${name}.o
      "-DARGS=-r;${name};-e;object;-o;.;target=${PHONE_HALIDE_TARGET}"
      -P ${PHONE_HALIDE_CACHED_RUN}
    DEPENDS ${gen} $<TARGET_FILE:${gen}> ${PHONE_HALIDE_CACHED_RUN}
    COMMENT "Halide runtime ${name}"
    VERBATIM)
  add_library(${name} STATIC ${obj})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} SYSTEM INTERFACE ${PHONE_HALIDE_INCLUDE_DIR})
  target_link_libraries(${name} INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

function(phone_halide_pipeline name)
  cmake_parse_arguments(ARG "" "GENERATOR;GENERATOR_NAME;RUNTIME" "PARAMS" ${ARGN})
  if(NOT ARG_GENERATOR_NAME)
    set(ARG_GENERATOR_NAME ${name})
  endif()
  set(fn ${name}_hl)
  set(target "${PHONE_HALIDE_TARGET}-strict_float-no_runtime")
  set(outputs ${fn}.h ${fn}.o)
  list(TRANSFORM outputs PREPEND ${CMAKE_CURRENT_BINARY_DIR}/ OUTPUT_VARIABLE output_paths)
  list(JOIN ARG_PARAMS ";" params)
  add_custom_command(OUTPUT ${output_paths}
    COMMAND ${CMAKE_COMMAND}
      -DCACHE_DIR=${PHONE_HALIDE_CACHE}
      -DGENERATOR=$<TARGET_FILE:${ARG_GENERATOR}>
      -DOUT_DIR=${CMAKE_CURRENT_BINARY_DIR}
      "-DOUTPUTS=${fn}.h;${fn}.o"
      "-DARGS=-g;${ARG_GENERATOR_NAME};-f;${fn};-n;${fn};-e;c_header,object;-o;.;target=${target};${params}"
      -P ${PHONE_HALIDE_CACHED_RUN}
    DEPENDS ${ARG_GENERATOR} $<TARGET_FILE:${ARG_GENERATOR}> ${PHONE_HALIDE_CACHED_RUN}
    COMMENT "Halide pipeline ${name}"
    VERBATIM)
  add_library(${fn} STATIC ${CMAKE_CURRENT_BINARY_DIR}/${fn}.o ${CMAKE_CURRENT_BINARY_DIR}/${fn}.h)
  set_target_properties(${fn} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${fn} INTERFACE ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${fn} INTERFACE ${ARG_RUNTIME})
endfunction()
