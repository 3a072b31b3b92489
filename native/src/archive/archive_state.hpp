#pragma once
// What an open Archive holds, for the reader of its entries' data (entry_reader.cpp).

#include <zip.h>

#include <cstdint>
#include <vector>

#include "archive/archive.hpp"
#include "archive/central_directory.hpp"
#include "archive/stream_source.hpp"

namespace penrift::archive {

struct Archive::State {
  SharedStream file;
  std::uint64_t size = 0;  // of the file, told once
  zip_t* zip = nullptr;
  // The directory libzip reads, as stored: the names exactly, and where each entry's data is.
  std::vector<RawEntry> directory;
  ~State() {
    if (zip != nullptr) zip_discard(zip);
  }
};

}  // namespace penrift::archive
