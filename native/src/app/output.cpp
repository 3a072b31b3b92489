#include "app/output.hpp"

#include "platform/standard_output.hpp"
#include "text/utf.hpp"

namespace penrift::app {

Output::Output() {
  platform::prepare_standard_streams();
}

void Output::write(std::string_view text) {
  if (failure_) return;
  if (auto written = platform::write_standard_output(text); !written)
    failure_ = "cannot write to standard output: " + written.error();
}

void Output::line(std::string_view text) {
  write(text::escape_controls(text) + '\n');
}

}  // namespace penrift::app
