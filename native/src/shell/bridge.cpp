/*
 * Turns page messages into calls on the application and the window hooks, and turns results into
 * scripts the page runs. BridgeHost::receive checks the source, parses the text and takes the id
 * before it looks at the kind, because without an id there is nothing to address an answer to.
 * From there invoke hands commands to the dispatcher, while window carries out operations itself.
 * Both answer through the callback from reply_to, which carries the label and id to the page by
 * way of BridgeHooks::post and run_script.
 */
#include "shell/bridge.hpp"

#include <array>
#include <utility>

#include "shell/assets.hpp"
#include "shell/url.hpp"

namespace penrift::shell {

// bridge.js, embedded by the build.
std::span<const EmbeddedAsset> bridge_assets();

namespace {

using app::json;

// Page ids are JavaScript numbers; beyond this they would not come back as the same number.
constexpr std::uint64_t max_safe_integer = (std::uint64_t{1} << 53) - 1;

// The close and maximize_button operations are absent because BridgeHost::window handles them
// before it looks here.
constexpr std::array<std::pair<std::string_view, WindowOp>, 5> window_ops = {{
    {"minimize", WindowOp::minimize},
    {"maximize", WindowOp::maximize},
    {"unmaximize", WindowOp::unmaximize},
    {"toggle_maximize", WindowOp::toggle_maximize},
    {"start_dragging", WindowOp::start_dragging},
}};

// Negative, fractional and quoted ids count as none. 9007199254740991 is still accepted,
// 9007199254740992 is not.
std::optional<std::uint64_t> message_id(const json& message) {
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  const auto value = id->get<std::uint64_t>();
  if (value > max_safe_integer) return std::nullopt;
  return value;
}

// The result points into `message` and lives no longer than it does. A missing member and one of
// another type both give null.
const std::string* text_member(const json& message, const char* key) {
  const auto member = message.find(key);
  if (member == message.end() || !member->is_string()) return nullptr;
  return &member->get_ref<const std::string&>();
}

// Larger than any screen in CSS pixels: what reaches beyond it is no page's layout.
constexpr double largest_coordinate = 100000;

const std::string& bridge_js() {
  static const std::string source = decompress(bridge_assets().front()).value_or("");
  return source;
}

}  // namespace

std::string script_literal(const json& value) {
  const std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An error text goes through json to gain its quotes and escapes: id 7 with the error `busy` gives
// shell.__reply(7, false, "busy").
std::string reply_script(std::uint64_t id, const app::CommandResult& result) {
  const std::string head = "shell.__reply(" + std::to_string(id);
  if (result) return head + ", true, " + script_literal(*result) + ")";
  return head + ", false, " + script_literal(json(result.error())) + ")";
}

std::string event_script(std::string_view event, const json& payload) {
  return "shell.__emit(" + script_literal(json(std::string(event))) + ", " +
         script_literal(payload) + ")";
}

// The source is called by the parentheses appended to it, so bridge.js has to end as a function
// expression, with no semicolon after it.
std::string bridge_script(std::string_view post_function, const WindowDefinition& window) {
  const json settings = {{"resizable", window.resizable}};
  return bridge_js() + "(" + std::string(post_function) + ", " + script_literal(settings) + ");\n";
}

std::optional<WindowOp> window_op(std::string_view name) {
  for (const auto& [op_name, op] : window_ops)
    if (op_name == name) return op;
  return std::nullopt;
}

std::optional<PageRect> page_rect(const json& value) {
  // With exactly four members and all four names found below, no extra member can slip in.
  if (!value.is_object() || value.size() != 4) return std::nullopt;
  double members[4] = {};
  const char* const names[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const auto member = value.find(names[i]);
    if (member == value.end() || !member->is_number()) return std::nullopt;
    members[i] = member->get<double>();
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(members[i] >= 0 && members[i] <= largest_coordinate)) return std::nullopt;
  }
  const PageRect rect{members[0], members[1], members[2], members[3]};
  if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
  // Each number may be in range and the far edge still not: x 99990 with width 46 reaches 100036.
  if (rect.x + rect.width > largest_coordinate || rect.y + rect.height > largest_coordinate)
    return std::nullopt;
  return rect;
}

BridgeHost::BridgeHost(std::string private_origin, app::CommandTable commands, BridgeHooks& hooks)
    : private_origin_(std::move(private_origin)), commands_(commands), hooks_(hooks) {}

bool BridgeHost::trusted(const MessageSource& source) const {
  return source.top_frame && url_origin(source.url) == private_origin_;
}

void BridgeHost::receive(std::string_view label, const MessageSource& source,
                         std::string_view text) {
  if (!trusted(source)) return;
  // With exceptions off, malformed text yields a discarded value, which is no object and so is
  // dropped by the next check.
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  const std::optional<std::uint64_t> id = message_id(message);
  if (!id) return;
  const std::string window_label(label);
  const std::string* kind = text_member(message, "kind");
  if (kind != nullptr && *kind == "invoke") return invoke(window_label, *id, message);
  if (kind != nullptr && *kind == "window") return window(window_label, *id, message);
  reply_to(window_label, *id)(std::unexpected(std::string("unknown message kind")));
}

void BridgeHost::invoke(const std::string& label, std::uint64_t id, const json& message) {
  const std::string* command = text_member(message, "cmd");
  if (command == nullptr)
    return reply_to(label, id)(std::unexpected(std::string("invalid message")));
  // A command sent without args gets an empty object.
  const json args = message.value("args", json::object());
  const app::Spawn spawn = [this](std::function<void()> task) { hooks_.spawn(std::move(task)); };
  app::dispatch(commands_, *command, args, hooks_.app(), spawn, reply_to(label, id));
}

void BridgeHost::window(const std::string& label, std::uint64_t id, const json& message) {
  const std::string* name = text_member(message, "op");
  if (name == nullptr) return reply_to(label, id)(std::unexpected(std::string("invalid message")));
  if (*name == close_op) {
    hooks_.app().close(label);
  } else if (*name == maximize_button_op) {
    const auto rect = message.find("rect");
    const std::optional<PageRect> area = rect == message.end() ? std::nullopt : page_rect(*rect);
    if (!area) return reply_to(label, id)(std::unexpected(std::string("invalid rectangle")));
    hooks_.set_maximize_button(label, *area);
  } else if (const std::optional<WindowOp> op = window_op(*name)) {
    hooks_.window_op(label, *op);
  } else {
    return reply_to(label, id)(std::unexpected("window operation " + *name + " is not allowed"));
  }
  // Success carries null, as in shell.__reply(8, true, null), and means the request was handed on.
  reply_to(label, id)(nullptr);
}

// The answer is made into a script where it is produced (a worker thread, for a task-runner
// command) and run in the page on the main thread.
app::Reply BridgeHost::reply_to(const std::string& label, std::uint64_t id) {
  // Label and id are copied because the reply may run after receive has returned and its local
  // label is gone. The hooks are held by reference and must outlive every pending reply.
  return [&hooks = hooks_, label, id](app::CommandResult result) {
    hooks.post(
        [&hooks, label, script = reply_script(id, result)] { hooks.run_script(label, script); });
  };
}

}  // namespace penrift::shell
