/*
 * Turns a posted text into a call once its object shape, token and name have passed, in that
 * order.
 */
#include "shell/bridge_message.h"

#include "app/json_text.h"

namespace zq {

std::optional<BridgeCall> ParseBridgeMessage(std::string_view text, std::string_view token) {
  auto envelope = ParsePageJson(text);
  if (!envelope || !envelope->is_object()) return std::nullopt;
  auto t = envelope->find("t");
  auto n = envelope->find("n");
  // The type test must come before get_ref, which throws on a non-string.
  if (t == envelope->end() || !t->is_string() || t->get_ref<const std::string&>() != token) {
    return std::nullopt;
  }
  if (n == envelope->end() || !n->is_string()) return std::nullopt;
  BridgeCall call{.name = n->get<std::string>(), .args = nullptr};
  // Any JSON type is taken here.
  if (auto a = envelope->find("a"); a != envelope->end()) call.args = std::move(*a);
  return call;
}

}  // namespace zq
