#pragma once

// The two native dialogs of registering a custom agent.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace zq {

// A message dialog, field for field as the shell shows it.
struct TrustQuestion {
  std::string type;
  std::string title;
  std::string message;
  std::string detail;
  std::vector<std::string> buttons;
  int default_button = 0;
  int cancel_button = 0;
};

class AgentDialogs {
 public:
  virtual ~AgentDialogs() = default;
  // One file (hidden files shown); nullopt when the user cancelled or chose
  // nothing, an error for any other failure of the dialog.
  virtual Result<std::optional<std::string>> ChooseFile(const std::string& title) = 0;
  // The index of the chosen button; an error when the dialog failed.
  virtual Result<int> Ask(const TrustQuestion& question) = 0;
};

}  // namespace zq
