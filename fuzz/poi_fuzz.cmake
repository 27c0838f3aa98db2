# A POI product beside a fixed road map that the test kit builds at start.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products qeld_map qeld_search formats platform_android_log)
