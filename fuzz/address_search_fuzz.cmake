# The address searcher over the test kit's town, one search or leaf entry
# and the search text taken from the input.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_map_graph qeld_map qeld_search qeld_products formats testkit_map
                      platform_android_log)
