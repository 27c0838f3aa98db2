# The host CPU identification from the cpuinfo text.
target_link_libraries(${FUZZ_TARGET} PRIVATE qvhd_core qvhd_certificate)
