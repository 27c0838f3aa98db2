# Road map: the map file, its layers, indexes, leaf sets and per-leaf readers.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products platform_android_log)
