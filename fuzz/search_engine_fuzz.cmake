# The search engine's map-file, near-by and full searches over the test
# kit's town, the query text taken from the input.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_search qeld_map qeld_products formats testkit_map platform_android_log)
