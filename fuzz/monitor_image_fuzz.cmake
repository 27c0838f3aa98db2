# The monitor image loader behind the signature check, both page-table
# builders and the hypervisor device substitute.
target_link_libraries(${FUZZ_TARGET} PRIVATE qvhd_core qvhd_certificate platform_qvh_substitutes)
