# Typed house numbers through the address searcher over the test kit's town.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_map_graph qeld_map qeld_search qeld_products testkit_map
                      platform_android_log)
