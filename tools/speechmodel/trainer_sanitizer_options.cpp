// Run-time defaults of the address sanitizer for the model trainer of a
// sanitizer build (linked into that program alone; ASAN_OPTIONS still
// overrides them). The trainer allocates and frees large corpus and feature
// buffers for minutes; the sanitizer's allocator by default hands its free
// pages back to the system every few seconds, and each return (madvise)
// stops every core the process ran on to flush its address translations:
// about a fifth of the trainer's time. Keeping the pages changes no result:
// what a program allocates and reads is the same either way, and the
// quarantine that catches use after free is left as it is.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_release_to_os_interval_ms=-1";
}
