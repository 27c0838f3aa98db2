# The API object tree through the engine's C request entry point; the test
# kit writes the product the requests name.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_entry qeld_api_objects formats testkit_map platform_android_log)
