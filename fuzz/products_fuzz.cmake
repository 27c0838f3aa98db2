# Product opening: the factory, every product class and the base map file.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products platform_android_log)
