# The message text: request parsing, argument readers and reply writers.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_api platform_android_log)
