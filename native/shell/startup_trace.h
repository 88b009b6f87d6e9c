#pragma once

// Times of the steps of a launch, for measuring start-up from outside
// without a driver attached: when the variable kStartupTraceVariable is set,
// each step is logged as "startup: <step> <ms> ms", the milliseconds counted
// from the moment the process was created (so loading the program and its
// libraries counts too). The page reports its own steps from a script
// injected at document start: the start of its navigation, the document
// parsed, its scripts run, the first contentful paint, and the moment its
// first note line and input area are in place.
//
// Steps in order: "process" (the program is loaded and running), "services"
// (the vault is open and the services are bound), "toolkit" (GTK is up),
// "engine" (the web context exists), "window" (the window is shown and the
// page requested), "page-committed" and "page-loaded" (as the web view tells),
// then the page's own: "page-start", "page-parsed", "page-scripts-run",
// "first-paint", "editable".
//
// Main thread only. Off (every call returns at once) unless the variable is
// set when the shell starts.

#include <webkit2/webkit2.h>

#include <string_view>

namespace zq {

inline constexpr const char* kStartupTraceVariable = "ZELVAQUIP_STARTUP_TRACE";

class StartupTrace {
 public:
  StartupTrace();

  // Logs one step at the current time.
  void Mark(std::string_view step);

  // Has the page report its steps. Before the page loads.
  void Watch(WebKitUserContentManager* content);

 private:
  static void OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  void Log(std::string_view step, double ms_since_start);
  // Milliseconds since the process was created, for a wall-clock time in
  // milliseconds since the epoch (what the page's clock gives).
  double SinceStart(double epoch_ms) const;

  bool on_ = false;
  double start_boot_ms_ = 0;  // process creation on the boot-time clock
  bool reported_ = false;
};

}  // namespace zq
