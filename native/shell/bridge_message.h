#pragma once

// The message the injected runtime posts for one call, as JSON text:
// {"t": token, "n": "Service.Method", "a": [arguments...]}. Only messages
// carrying the runtime's token are calls; anything else is refused whole.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zq {

struct BridgeCall {
  std::string name;     // "Vault.List"
  nlohmann::json args;  // the argument list as sent; null when absent
};

// The call in a message, or nullopt when the text is not JSON, not an object,
// lacks a string name, or does not carry exactly `token`.
std::optional<BridgeCall> ParseBridgeMessage(std::string_view text, std::string_view token);

}  // namespace zq
