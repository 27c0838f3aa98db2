# The search object through the engine's C request entry point, with the
# test kit's town as its product.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_entry qeld_api_objects testkit_map platform_android_log)
