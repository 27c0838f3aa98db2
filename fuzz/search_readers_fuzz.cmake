# The search readers of a road map over a product whose one search section
# the input replaces (the product is built by the test kit at start).
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products qeld_map qeld_search formats platform_android_log)
