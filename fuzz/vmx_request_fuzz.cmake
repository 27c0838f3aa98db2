# The VMX service's start request over a socket pair, with the hypervisor
# device substitute.
target_link_libraries(${FUZZ_TARGET} PRIVATE qvhd_core qvhd_certificate platform_qvh_substitutes)
