#pragma once
// Commands without windows: an application handle for running them outside the shell (the
// program's command-line jobs and penrift-invoke), and one call through the dispatcher run to
// its end (penrift-invoke).

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/command.hpp"

namespace penrift::app {

class HeadlessApp final : public AppHandle {
 public:
  // Told of every event and window operation; either may be left empty.
  struct Observer {
    std::function<void(const std::string& event, const json& payload)> event;
    std::function<void(std::string_view op, std::string_view label)> window;
  };

  // Without a resource folder, the executable's folder is used, as in the program. The places
  // are the process's own (app/places). The program's windows exist at start; closing removes
  // one.
  explicit HeadlessApp(std::optional<std::filesystem::path> resource_dir = std::nullopt,
                       Observer observer = {});

  std::expected<std::filesystem::path, std::string> resource_dir() const override;
  std::string version() const override;
  const catalogue::UserPlaces& places() const override;
  void emit(const std::string& event, const json& payload) override;
  bool show(std::string_view label) override;
  bool focus(std::string_view label) override;
  bool close(std::string_view label) override;
  std::stop_token closing() const override { return {}; }  // runs until its command ends

 private:
  bool window_op(std::string_view op, std::string_view label);

  std::optional<std::filesystem::path> resource_dir_;
  Observer observer_;
  std::mutex windows_mutex_;
  std::set<std::string, std::less<>> windows_;
};

// Dispatches one call and waits for its answer: a task-runner command runs on a worker thread
// of its own, which is joined.
CommandResult run_to_end(CommandTable table, std::string_view name, const json& args,
                         AppHandle& app);

}  // namespace penrift::app
