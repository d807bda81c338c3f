# Runs a Halide generator, or copies its outputs from CACHE_DIR when the same
# generator binary was already run with the same arguments.
#   GENERATOR  the generator executable
#   ARGS       its arguments (a list; they include the Halide target)
#   OUT_DIR    where the outputs go (the generator runs there)
#   OUTPUTS    the output file names
#   CACHE_DIR  cache directory, or empty
file(SHA256 ${GENERATOR} generator_hash)
string(SHA256 key "${generator_hash};${ARGS}")

if(CACHE_DIR)
  set(entry ${CACHE_DIR}/${key})
  set(hit TRUE)
  foreach(out IN LISTS OUTPUTS)
    if(NOT EXISTS ${entry}/${out})
      set(hit FALSE)
    endif()
  endforeach()
  if(hit)
    foreach(out IN LISTS OUTPUTS)
      file(COPY_FILE ${entry}/${out} ${OUT_DIR}/${out})
    endforeach()
    return()
  endif()
endif()

execute_process(COMMAND ${GENERATOR} ${ARGS}
  WORKING_DIRECTORY ${OUT_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} ${ARGS} failed: ${result}")
endif()

if(CACHE_DIR)
  # Fill a private directory first and rename it, so that a concurrent build
  # never sees a half-written entry.
  string(RANDOM LENGTH 12 suffix)
  set(staging ${CACHE_DIR}/tmp-${key}-${suffix})
  file(MAKE_DIRECTORY ${staging})
  foreach(out IN LISTS OUTPUTS)
    file(COPY_FILE ${OUT_DIR}/${out} ${staging}/${out})
  endforeach()
  file(RENAME ${staging} ${entry} RESULT rename_result)
  if(NOT rename_result EQUAL 0)
    file(REMOVE_RECURSE ${staging})
  endif()
endif()
