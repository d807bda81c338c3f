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
# links a pipeline library.
find_package(Halide 14 REQUIRED GLOBAL PATHS /usr/lib/x86_64-linux-gnu/cmake/Halide14)

# The build machine's features without fused multiply-add: strict_float already
# forbids contraction, and leaving fma out keeps the object code the same on any
# machine with AVX2.
string(REPLACE "-fma" "" phone_default_halide_target "${Halide_HOST_TARGET}")
set(PHONE_HALIDE_TARGET "${phone_default_halide_target}" CACHE STRING
    "Halide target of the generated pipelines (strict_float and no_runtime are added)")
set(PHONE_HALIDE_CACHE "$ENV{PHONE_HALIDE_CACHE}" CACHE PATH
    "Directory that caches generated pipeline objects across builds (empty: no cache)")

set(PHONE_HALIDE_CACHED_RUN ${CMAKE_CURRENT_LIST_DIR}/halide_cached_run.cmake)

# A further build of the same tree (another build type, compiler or sanitizer)
# can run the generators of a first one: they are build tools, their outputs
# depend only on their sources and arguments, and the same generator binaries
# make the same cache keys, so every such build reuses the cached pipelines.
set(PHONE_HALIDE_GENERATORS_FROM "" CACHE PATH
    "Build directory of this tree whose Halide generators to run (empty: build them here)")

function(phone_halide_generator name)
  if(PHONE_HALIDE_GENERATORS_FROM)
    file(RELATIVE_PATH dir ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(exe ${PHONE_HALIDE_GENERATORS_FROM}/${dir}/${name})
    if(NOT EXISTS ${exe})
      message(FATAL_ERROR "No generator ${exe}: build ${PHONE_HALIDE_GENERATORS_FROM} first")
    endif()
    add_executable(${name} IMPORTED)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${exe})
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Halide::Generator)
  # Generators run at build time only; their code follows Halide's own conventions.
  target_compile_options(${name} PRIVATE -Wno-unused-parameter)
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
    DEPENDS ${gen} ${PHONE_HALIDE_CACHED_RUN}
    COMMENT "Halide runtime ${name}"
    VERBATIM)
  add_library(${name} STATIC ${obj})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} SYSTEM INTERFACE
    $<TARGET_PROPERTY:Halide::Halide,INTERFACE_INCLUDE_DIRECTORIES>)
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
    DEPENDS ${ARG_GENERATOR} ${PHONE_HALIDE_CACHED_RUN}
    COMMENT "Halide pipeline ${name}"
    VERBATIM)
  add_library(${fn} STATIC ${CMAKE_CURRENT_BINARY_DIR}/${fn}.o ${CMAKE_CURRENT_BINARY_DIR}/${fn}.h)
  set_target_properties(${fn} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${fn} INTERFACE ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${fn} INTERFACE ${ARG_RUNTIME})
endfunction()
