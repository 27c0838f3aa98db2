# Road geometry: the layer header, the leaf, edge, node-adjacent and line
# decoders over an in-memory road layer of the test kit.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_map_geometry formats testkit_map platform_android_log)
