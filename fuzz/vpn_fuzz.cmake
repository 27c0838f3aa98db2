# The VPN request handlers of the server (relay included) and the namespace daemon.
target_link_libraries(${FUZZ_TARGET} PRIVATE qvhd_core)
