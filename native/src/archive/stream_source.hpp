#pragma once
// A libzip data source over a C stream that the caller opened. libzip's own stream source
// seeks before every read, which costs a system call per 8 KiB even when the stream is
// already in place; this one seeks only when the position really changes.

#include <cstdio>

#include <zip.h>

namespace penrift::archive {

// Takes ownership of `stream` (closed when libzip frees the source), also on failure.
zip_source_t* stream_source(std::FILE* stream, zip_error_t* error);

}  // namespace penrift::archive
