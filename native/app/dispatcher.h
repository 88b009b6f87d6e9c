#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call_context.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"

namespace zq {

// The answer to one bridge call: the method's result, or an error text and
// its kind that reject the page's promise.
struct CallReply {
  bool ok = true;
  nlohmann::json value;                 // the result when ok (null for none)
  std::string error;                    // the error text when not ok; never empty then
  ErrorCode code = ErrorCode::kFailed;  // the error's kind when not ok

  static CallReply Value(nlohmann::json v) { return {true, std::move(v), {}}; }
  static CallReply Failure(std::string text, ErrorCode code = ErrorCode::kFailed);
  static CallReply Failure(const Error& error) { return Failure(error.message, error.code); }
};

// One exported method: decodes its positional JSON arguments itself.
using BoundMethod = std::function<CallReply(const CallContext&, const nlohmann::json& args)>;

// A service object as the bridge sees it: its type name and exported methods.
struct BoundService {
  std::string name;
  std::map<std::string, BoundMethod, std::less<>> methods;
};

// Routes calls named "Service.Method" to bound methods. Binding and calling
// may happen on any thread; calls run on the caller's thread.
class Dispatcher {
 public:
  // Makes every method of the service callable; a later binding of the same
  // service name replaces the earlier one.
  void Bind(BoundService service);

  // Calls a method with already parsed arguments (a JSON array, or null for
  // none). Unknown names fail with "method <name> is not bound" (not-bound).
  CallReply Call(const CallContext& context, std::string_view name,
                 const nlohmann::json& args) const;

  // Calls a method with the JSON text of its argument array, as it arrives
  // from the page (lone surrogate escapes read as U+FFFD).
  CallReply CallText(const CallContext& context, std::string_view name,
                     std::string_view args_json) const;

  // Every bound name, sorted ("Vault.List", ...).
  std::vector<std::string> Names() const;

 private:
  mutable SharedMutex mu_;
  std::map<std::string, std::map<std::string, BoundMethod, std::less<>>, std::less<>> services_
      GUARDED_BY(mu_);
};

// The reply as the page's runtime reads it: {"r": result}, or {"e": "text",
// "c": "code"} with the code's wire text ("invalid-argument", ...).
// Invalid UTF-8 in any string is encoded as U+FFFD.
std::string EncodeReply(const CallReply& reply);

}  // namespace zq
