# The street-names layer's pass over the test kit's street grid with one
# entry replaced by the input; fonts and the triangle texture, no GL.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_api_objects formats testkit_map platform_android_log)
