# The geo layer's pass over a road map built by the test kit whose leaf data
# is the input; no GL (placement fails and drops the nodes).
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_api_objects formats platform_android_log)
