# The search engine's query text: coordinate pairs, blocks, word removal.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_search qeld_map qeld_products platform_android_log)
