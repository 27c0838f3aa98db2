# The autorun program's config.ini reader and version comparison.
target_link_libraries(${FUZZ_TARGET} PRIVATE brevant_portable)
