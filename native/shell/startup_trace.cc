#include "shell/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/json_text.h"
#include "base/log.h"

namespace zq {
namespace {

constexpr const char* kReportHandler = "zelvaquipStartup";

// Watches from document start: the first contentful paint as the engine
// records it, and the first mutation after which a note line and the input
// area both stand. Both are wall-clock times, reported once.
constexpr const char* kWatchScript = R"JS((() => {
  const channel = globalThis.webkit?.messageHandlers?.zelvaquipStartup;
  if (!channel) return;
  let paint = null;
  let editable = null;
  const report = () => {
    if (paint === null || editable === null) return;
    const nav = performance.getEntriesByType('navigation')[0];
    const at = (t) => (nav ? performance.timeOrigin + t : null);
    channel.postMessage(
      JSON.stringify({
        'page-start': performance.timeOrigin,
        'page-parsed': at(nav?.domInteractive),
        'page-scripts-run': at(nav?.domContentLoadedEventStart),
        'first-paint': paint,
        editable: Math.max(paint, editable),
      }),
    );
  };
  new PerformanceObserver((list, observer) => {
    const entry = list.getEntries().find((e) => e.name === 'first-contentful-paint');
    if (!entry) return;
    observer.disconnect();
    paint = performance.timeOrigin + entry.startTime;
    report();
  }).observe({ type: 'paint', buffered: true });
  const ready = () =>
    document.querySelector('.zelvaquip-content > .zelvaquip-line') &&
    document.querySelector('.zelvaquip-input-bridge');
  const watcher = new MutationObserver(() => {
    if (!ready()) return;
    watcher.disconnect();
    editable = performance.timeOrigin + performance.now();
    report();
  });
  watcher.observe(document, { childList: true, subtree: true });
})();)JS";

double ClockMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The process's creation on the boot-time clock, from /proc (in clock ticks,
// 10 ms here); 0 when unreadable.
double ProcessStartBootMs() {
  std::ifstream file("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from the
  // last ')', followed by a space and field 3; starttime is field 22.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  const char* at = text.c_str() + close + 1;
  for (int field = 3; field < 22; ++field) {
    at = std::strchr(at + 1, ' ');
    if (at == nullptr) return 0;
  }
  double ticks = std::strtod(at, nullptr);
  return ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

StartupTrace::StartupTrace() {
  const char* value = std::getenv(kStartupTraceVariable);
  on_ = value != nullptr && *value != '\0';
  if (on_) start_boot_ms_ = ProcessStartBootMs();
}

void StartupTrace::Mark(std::string_view step) {
  if (on_) Log(step, ClockMs(CLOCK_BOOTTIME) - start_boot_ms_);
}

double StartupTrace::SinceStart(double epoch_ms) const {
  double boot_now = ClockMs(CLOCK_BOOTTIME);
  double epoch_now = ClockMs(CLOCK_REALTIME);
  return epoch_ms - epoch_now + boot_now - start_boot_ms_;
}

void StartupTrace::Log(std::string_view step, double ms) {
  char text[32];
  std::snprintf(text, sizeof text, " %.0f ms", ms);
  LogLine("startup: " + std::string(step) + text);
}

void StartupTrace::Watch(WebKitUserContentManager* content) {
  if (!on_) return;
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(kWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_content_manager_register_script_message_handler(content, kReportHandler);
  g_signal_connect(content, "script-message-received::zelvaquipStartup", G_CALLBACK(OnReport),
                   this);
}

void StartupTrace::OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer self) {
  auto* trace = static_cast<StartupTrace*>(self);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  // A reload reports again; only the launch counts.
  if (trace->reported_ || !jsc_value_is_string(message)) return;
  trace->reported_ = true;
  g_autofree char* text = jsc_value_to_string(message);
  auto times = ParsePageJson(text ? text : "");
  if (!times || !times->is_object()) return;
  // In the order the page reached them.
  for (const char* step :
       {"page-start", "page-parsed", "page-scripts-run", "first-paint", "editable"}) {
    auto at = times->find(step);
    if (at != times->end() && at->is_number())
      trace->Log(step, trace->SinceStart(at->get<double>()));
  }
}

}  // namespace zq
