# The fuzz targets, each fuzz/<name>_fuzz.cpp with its seed corpus in
# fuzz/corpus/<name>; the fuzz build makes them, the test suite replays the
# corpora through the same entry points.
set(QUILLON_FUZZ_TARGETS xml_reader chunked envelope convert dime mime
  http_request http_response http_cookie http_attribute)
# The readers also built with an allocation failing where the input says.
set(QUILLON_FUZZ_ALLOCATION_FAILURE_TARGETS xml_reader chunked envelope dime mime
  http_request http_response)
