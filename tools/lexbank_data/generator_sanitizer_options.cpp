// Run-time defaults of the address sanitizer for the lexicon generators of a
// sanitizer build (linked into those programs alone; ASAN_OPTIONS still
// overrides them). The generators' own loops are compiled uninstrumented,
// but the sanitizer's runtime still intercepts every memcmp they make and
// checks both whole ranges before comparing: a large share of the English
// generator's time. The comparisons give the same answers either way, and
// what the generators write is checked byte for byte by the up_to_date
// tests; the lexicon code they call stays instrumented.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_memcmp=0";
}
