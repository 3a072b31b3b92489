#pragma once
// The shell makes its windows from definitions it is given (app/windows.hpp).

#include "app/windows.hpp"

namespace penrift::shell {

using app::Size;
using app::WindowDefinition;

}  // namespace penrift::shell
