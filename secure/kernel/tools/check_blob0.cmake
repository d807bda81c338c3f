# Regenerates blob 0's source from its description and fails when the copy
# in the tree differs.
execute_process(COMMAND ${TOOL} --source g_tzbsp_devcfg_blob0 ${DESC} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "devcfg_blob failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${SOURCE} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "devcfg_blob0.cc is out of date: regenerate it with devcfg_blob --source")
endif()
