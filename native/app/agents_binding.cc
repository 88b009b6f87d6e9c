/*
 * Publishes the registry's page-facing methods under the service name "Agents", and turns the
 * shell's dialogs and broadcasts into the agent interfaces for asking the user and reporting
 * progress. Dismissing a dialog comes back as an ordinary answer, while other dialog errors go on
 * to the caller.
 */
#include "app/agents_binding.h"

#include "app/service_binder.h"

namespace zq {

BoundService BindAgents(Agents& agents) {
  return ServiceBinder("Agents", agents)
      .Method("List", &Agents::List)
      .Method("Configure", &Agents::Configure)
      .Method("Remove", &Agents::Remove)
      .Method("Pick", &Agents::Pick)
      .Method("Run", &Agents::Run)
      .Method("Stop", &Agents::Stop)
      .Take();
}

Result<std::optional<std::string>> ShellAgentDialogs::ChooseFile(const std::string& title) {
  OpenDialogOptions options;
  options.title = title;
  options.show_hidden = true;
  auto chosen = shell_.OpenDialog(options);
  if (!chosen) {
    if (IsCancelled(chosen.error())) return std::optional<std::string>();
    return chosen.error();
  }
  // An empty list reads as no choice too, because front() on an empty vector is undefined.
  if (chosen.value().empty()) return std::optional<std::string>();
  return std::optional<std::string>(chosen.value().front());
}

Result<int> ShellAgentDialogs::Ask(const TrustQuestion& question) {
  MessageDialogOptions options;
  options.type = question.type;
  options.title = question.title;
  options.message = question.message;
  options.detail = question.detail;
  options.buttons = question.buttons;
  options.default_button = question.default_button;
  options.cancel_button = question.cancel_button;
  auto answer = shell_.MessageDialog(options);
  if (!answer && IsCancelled(answer.error())) return question.cancel_button;
  return answer;
}

void ShellProgressSink::Send(const std::string& job, std::string_view text,
                             std::function<void()> delivered) {
  shell_.Broadcast("agent:writing", nlohmann::json{{"id", job}, {"text", std::string(text)}});
  // Runs on the caller's thread before Send returns, so the caller must not hold a non-recursive
  // lock that this callback takes.
  delivered();
}

}  // namespace zq
