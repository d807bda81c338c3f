# Java programs over pravello.tondrel.FLACStreamEncoder, each with a launcher
# script in <binary_dir>:
#   flac_tone_demo <out.flac>              encodes a generated tone
#   flac_bridge_bench [levels] [minutes]   times the bridge against the flac tool
# Neither runs under ctest.
function(flac_add_tools source_dir binary_dir)
  add_jar(flac_tools
    SOURCES ${source_dir}/FlacToneDemo.java ${source_dir}/FlacBridgeBench.java
    INCLUDE_JARS phone_java
    OUTPUT_NAME flac-tools
    OUTPUT_DIR ${binary_dir})
  add_dependencies(flac_tools flacbridge)

  foreach(tool IN ITEMS flac_tone_demo:FlacToneDemo flac_bridge_bench:FlacBridgeBench)
    string(REPLACE ":" ";" tool ${tool})
    list(GET tool 0 script)
    list(GET tool 1 class)
    file(GENERATE OUTPUT ${binary_dir}/${script}
      CONTENT "#!/bin/sh
LD_LIBRARY_PATH=${PHONE_JNI_LIBRARY_DIR}\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH} exec \\
  ${Java_JAVA_EXECUTABLE} -Xmx2g -Djava.library.path=${PHONE_JNI_LIBRARY_DIR} \\
  -cp $<TARGET_PROPERTY:flac_tools,JAR_FILE>:$<TARGET_PROPERTY:phone_java,JAR_FILE> \\
  pravello.tondrel.tools.${class} \"$@\"
"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
  endforeach()
endfunction()
