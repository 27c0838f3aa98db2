# Item identifier tokens and location texts.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_api_objects platform_android_log)
