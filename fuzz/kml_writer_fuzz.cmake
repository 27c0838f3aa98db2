# The KML writer with arbitrary texts; pugixml reads the document back.
find_package(pugixml REQUIRED)
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_products qeld_nav pugixml::pugixml platform_android_log)
