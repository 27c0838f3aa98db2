# The landmarks layer's load over a landmark product built by the test kit
# with one entry replaced by the input; no GL.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_api_objects formats platform_android_log)
