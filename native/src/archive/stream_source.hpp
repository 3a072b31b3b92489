#pragma once
// A libzip data source over a C stream that the caller opened, read by offset: each source
// keeps its own position and its own 256 KiB read-ahead buffer, so that several sources, one
// per thread, read the same stream at once, and libzip's small reads cost few system calls.

#include <cstdint>
#include <cstdio>
#include <memory>

#include <zip.h>

namespace penrift::archive {

using SharedStream = std::shared_ptr<std::FILE>;

// A source over the `size` bytes of `stream`; takes a share of it (closed when its last
// source or holder lets go), also on failure.
zip_source_t* stream_source(SharedStream stream, std::uint64_t size, zip_error_t* error);

}  // namespace penrift::archive
