# The object store's synchronisation (response parser and script builder).
target_link_libraries(${FUZZ_TARGET} PRIVATE kj8_util)
