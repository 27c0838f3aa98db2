# The deep-link parser of the navigation application.
target_link_libraries(${FUZZ_TARGET} PRIVATE kj8_util)
