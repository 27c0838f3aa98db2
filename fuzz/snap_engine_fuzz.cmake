# The snap engine on a small generated road-map product through the map
# registry, and kj8host's probe trace reader.
target_link_libraries(${FUZZ_TARGET} PRIVATE tracegen_lib qeld_nav_snap qeld_products platform_android_log)
set(FUZZ_SEED_LIBS tracegen_lib)
