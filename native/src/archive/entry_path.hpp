#pragma once
// Where an archive entry may be written: its stored name as a path that stays inside the
// folder it is unpacked into, and the rule for a component that Windows keeps as written.

#include <filesystem>
#include <optional>
#include <string_view>

namespace penrift::archive {

// The stored name as a relative path enclosed by its target: no NUL, no root, drive or
// other prefix, both `/` and `\` separating components, and `..` never climbing above the
// start. Nothing when the name breaks a rule.
std::optional<std::filesystem::path> enclosed_path(std::string_view stored_name);

// Whether Windows would read `component` as something other than a plain name: it holds a
// `:` (an alternate data stream), ends in a dot or a space (which Windows drops), or is a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with the superscript digits
// and with an extension).
bool windows_reinterprets(std::string_view component);

// Whether `component` can be one plain folder or file name on every platform: not empty,
// not `.` or `..`, no `< > : " / \ | ? *` or control characters, and nothing Windows
// reinterprets.
bool is_plain_component(std::string_view component);

}  // namespace penrift::archive
