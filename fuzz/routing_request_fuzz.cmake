# The routing objects through the engine's C request entry point on a small
# road map the map generator assembles at start.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_entry qeld_api_objects roadmapgen_lib formats platform_android_log)
