#pragma once
// The shell: the program's windows on a backend, the bridge between their pages and the
// commands, and the application handle the commands receive.

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "shell/assets.hpp"
#include "shell/backend.hpp"
#include "shell/bridge.hpp"
#include "shell/restarts.hpp"
#include "shell/tasks.hpp"

namespace penrift::shell {

struct ShellConfig {
  std::string_view default_title;  // for windows whose definition sets none
  std::string_view version;
  std::span<const WindowDefinition> windows;  // in creation order
  std::span<const EmbeddedAsset> assets;
  std::string_view content_security_policy;
  app::CommandTable commands;
  catalogue::UserPlaces places{};  // handed to the commands
};

class Shell final : public app::AppHandle, private BackendEvents, private BridgeHooks {
 public:
  Shell(const ShellConfig& config, std::unique_ptr<ShellBackend> backend);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the windows in definition order, showing those visible at start, and runs the
  // event loop until no window is left. Fails when a window cannot be made or, later, when
  // the web views fail for good.
  std::expected<void, std::string> run();

  // The application handle. resource_dir is the executable's folder.
  std::expected<std::filesystem::path, std::string> resource_dir() const override;
  const catalogue::UserPlaces& places() const override { return config_.places; }
  std::string version() const override;
  void emit(const std::string& event, const app::json& payload) override;
  bool show(std::string_view label) override;
  bool focus(std::string_view label) override;
  bool close(std::string_view label) override;
  std::stop_token closing() const override { return tasks_.stopping(); }

 private:
  struct OpenWindow {
    const WindowDefinition* definition;
    bool shown;
  };

  // BackendEvents
  void message(std::string_view label, const MessageSource& source, std::string_view text) override;
  void window_closed(std::string_view label) override;
  Response serve(std::string_view url) const override;
  bool allows_navigation(std::string_view url) const override;
  bool may_restart(std::string_view what) override;
  void failed(std::string_view reason) override;
  void session_ending() override;

  // BridgeHooks
  app::AppHandle& app() override { return *this; }
  void spawn(std::function<void()> task) override;
  void post(std::function<void()> task) override;
  void run_script(std::string_view label, const std::string& script) override;
  void window_op(std::string_view label, WindowOp op) override;
  void set_maximize_button(std::string_view label, const PageRect& area) override;

  OpenWindow* find(std::string_view label);
  void forget(std::string_view label);
  void close_all();

  ShellConfig config_;
  std::unique_ptr<ShellBackend> backend_;
  std::string private_origin_;
  AssetServer assets_;
  BridgeHost bridge_;
  std::vector<OpenWindow> open_;  // main thread only
  RestartBudget restarts_;
  std::optional<std::string> failure_;  // why the web views gave up
  // Last, so that it is destroyed first: no task is left to post to a backend that is gone.
  TaskRunner tasks_;
};

}  // namespace penrift::shell
