# The POI layer's icon loader over a POI resources product whose map icon is
# the input; the seed writer uses the test kit's image writers.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_api_objects formats platform_android_log)
set(FUZZ_SEED_LIBS testkit_images)
