/*
 * Turns a call named by text into a run of a bound function, and the outcome into the envelope the
 * page reads. CallText parses the argument text and hands over to Call, which looks the method up
 * under a shared lock and runs it after releasing that lock. Bind takes the same lock exclusively.
 */
#include "app/dispatcher.h"

#include "app/json_text.h"

namespace zq {

CallReply CallReply::Failure(std::string text, ErrorCode code) {
  // An error must reject the call even when a method reported no text.
  if (text.empty()) text = "native call failed";
  return {false, nullptr, std::move(text), code};
}

void Dispatcher::Bind(BoundService service) {
  WriterLock lock(mu_);
  services_[service.name] = std::move(service.methods);
}

CallReply Dispatcher::Call(const CallContext& context, std::string_view name,
                           const nlohmann::json& args) const {
  // The function is copied out under the lock, so a long call does not block Bind, and a rebinding
  // meanwhile cannot destroy the function being run.
  BoundMethod method;
  {
    ReaderLock lock(mu_);
    // "Sample.Echo" splits into "Sample" and "Echo". A name without a dot skips the lookup, leaves
    // the method empty and is reported as not bound.
    auto dot = name.find('.');
    if (dot != std::string_view::npos) {
      auto service = services_.find(name.substr(0, dot));
      if (service != services_.end()) {
        auto m = service->second.find(name.substr(dot + 1));
        if (m != service->second.end()) method = m->second;
      }
    }
  }
  if (!method) {
    return CallReply::Failure("method " + std::string(name) + " is not bound",
                              ErrorCode::kNotBound);
  }
  if (!args.is_null() && !args.is_array()) {
    return CallReply::Failure("arguments must be a list", ErrorCode::kInvalidArgument);
  }
  static const nlohmann::json kNoArgs = nlohmann::json::array();
  return method(context, args.is_null() ? kNoArgs : args);
}

CallReply Dispatcher::CallText(const CallContext& context, std::string_view name,
                               std::string_view args_json) const {
  // Empty text means no arguments; it is not malformed.
  auto args = ParsePageJson(args_json.empty() ? std::string_view("[]") : args_json);
  if (!args) return CallReply::Failure("malformed call arguments", ErrorCode::kInvalidArgument);
  return Call(context, name, *args);
}

std::vector<std::string> Dispatcher::Names() const {
  ReaderLock lock(mu_);
  std::vector<std::string> names;
  for (const auto& [service, methods] : services_) {
    for (const auto& [method, _] : methods) names.push_back(service + "." + method);
  }
  return names;
}

std::string EncodeReply(const CallReply& reply) {
  nlohmann::json envelope = nlohmann::json::object();
  if (reply.ok) {
    envelope["r"] = reply.value;
  } else {
    envelope["e"] = reply.error;
    envelope["c"] = ErrorCodeText(reply.code);
  }
  return EncodeJson(envelope);
}

}  // namespace zq
