# Overview maps: the store and world map products built by the test kit
# around the input's bytes.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products qeld_map_world formats platform_android_log)
set(FUZZ_SEED_LIBS qeld_map_world)
