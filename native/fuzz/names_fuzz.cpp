// The tool listing's display name and the update pass's version triples on arbitrary text.
// Both receive valid UTF-8 in the program (file names converted lossily, manifest text
// decoded strictly), so the input is made valid the same way.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/listing.hpp"
#include "install/update_pass.hpp"
#include "text/utf.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = penrift::text::utf8_lossy({reinterpret_cast<const char*>(data), size});

  const std::string name = penrift::catalogue::display_name(text);
  require(penrift::text::is_valid_utf8(name));
  require(name.size() <= text.size());
  require(!name.starts_with(' ') && !name.ends_with(' '));
  // A name can still end in ".zxp" when white space followed it ("Tool.zxp "): then the
  // added extension is cut together with that one.
  require(penrift::catalogue::display_name(name + ".zxp") == name ||
          name.find(' ') != std::string::npos || name.ends_with(".zxp"));

  // Parts after the third never count.
  const auto triple = penrift::install::parse_version(text);
  const std::size_t dots = std::count(text.begin(), text.end(), '.');
  if (dots >= 2) require(penrift::install::parse_version(text + ".9") == triple);
  if (dots == 0) require(triple.minor == 0 && triple.patch == 0);
  return 0;
}
