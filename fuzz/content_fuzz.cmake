# Content products: the layered content files, 3D models and traffic.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products platform_android_log)
