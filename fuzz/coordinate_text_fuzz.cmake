# The coordinate text reader of the search engine.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_search qeld_map qeld_products platform_android_log)
