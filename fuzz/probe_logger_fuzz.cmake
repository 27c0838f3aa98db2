# The GPS probe logger on files under a private temporary directory; the
# target inflates what it wrote with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_nav_monitor platform_android_log ZLIB::ZLIB)
set(FUZZ_SEED_LIBS testkit_nav)
