# Road map per-leaf streams: a fixed road map built by the test kit around
# the input's bytes.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products formats platform_android_log)
