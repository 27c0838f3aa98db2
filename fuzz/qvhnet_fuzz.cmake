# The daemon's netlink message checks, parsers and notification dispatch.
target_link_libraries(${FUZZ_TARGET} PRIVATE qvhd_core)
