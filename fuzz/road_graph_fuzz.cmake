# The road graph over a test-kit road map whose one leaf section is the
# input.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_nav_routing_search qeld_map_graph qeld_products formats
  platform_android_log)
set(FUZZ_SEED_LIBS qeld_map_graph)
