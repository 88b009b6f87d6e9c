#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zq {

// Where a run's progress goes: the page, as the event "agent:writing".
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Sends the text written so far by the run with this job key. Must not
  // block. `delivered` is called once the page has the event (possibly at
  // once, possibly on another thread, possibly after the run ended); a run
  // sends nothing more until then, so a slow page costs memory for one event
  // per run at most.
  virtual void Send(const std::string& job, std::string_view text,
                    std::function<void()> delivered) = 0;
};

}  // namespace zq
