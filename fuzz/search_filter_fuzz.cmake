# The application's list filter and the trace registry's channel lists.
target_link_libraries(${FUZZ_TARGET} PRIVATE kj8_util)
