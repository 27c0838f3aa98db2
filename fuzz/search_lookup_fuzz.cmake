# The search engine's item lookup, picks and POI details over the test
# kit's town, identifiers and points taken from the input.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_search qeld_map qeld_products formats testkit_map platform_android_log)
