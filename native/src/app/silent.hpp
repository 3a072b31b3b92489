#pragma once
// The silent install, for deployment: the start-up update pass exactly as the splash runs it,
// then every shipped tool that is new or has an update, one after another, through the same
// commands as the main window. No window, no question.
//
// Output, one line each, also appended to the log: "<tool> updated" for each tool the update
// pass replaced; "<tool> installed", "<tool> updated" or "<tool> failed: <message>" for each
// install; "<package file> failed: <reason>" for each shipped package whose manifest cannot
// be read (the tool list leaves it out), unless --only names the tools; "update pass failed:
// <message>" or "tool list failed: <message>" when those fail; "waiting for another Penrift
// Installer to finish" once, when an install first has to wait for another one (each wait is
// bounded: app/lock_wait.hpp); last the counts, "<n> installed, <n> updated, <n> failed".

#include <expected>
#include <span>
#include <string>

#include "app/output.hpp"

namespace penrift::app {

// `only` limits the installs to the tools of these display names, letter case aside
// (text::same_ignoring_case); empty means every tool. A name no shipped tool has is a usage
// error: the answer is its message, and nothing was run. Otherwise the answer is the exit status: 0
// when nothing failed, exit_busy when an install or the update pass gave up waiting for another
// installer, else 1 when anything failed (the other tools are still installed). A tool is
// decided again once the install lock is held: one that another run installed meanwhile gets no
// line and no count, as a tool already up to date.
std::expected<int, std::string> silent_install(std::span<const std::string> only, Output& out);

}  // namespace penrift::app
