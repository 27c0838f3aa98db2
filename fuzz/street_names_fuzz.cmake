# Street data of a road map: strands, words, word references, street, area and settlement names.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products platform_android_log)
