# Buildings and landmarks products from the test kit with one entry replaced.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products testkit platform_android_log)
