# The route search over a two-map test-kit product whose one leaf section is
# the input.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_nav_routing_search qeld_map_graph qeld_products testkit_nav formats
                      platform_android_log)
set(FUZZ_SEED_LIBS qeld_map_graph)
