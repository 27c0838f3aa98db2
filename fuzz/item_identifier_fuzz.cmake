# Item identifiers and locations read from request text.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_api platform_android_log)
set(FUZZ_SEED_LIBS qeld_api)
