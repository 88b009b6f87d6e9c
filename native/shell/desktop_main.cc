#include "desktop_main.h"

#include <glib.h>
#include <signal.h>

#include <cstdlib>
#include <string_view>

#include "app/build_config.h"
#include "app/log.h"
#include "app/startup.h"
#include "gtk_shell.h"
#include "resource_tree.h"

extern "C" GResource* zq_page_get_resource(void);

namespace zq {

int RunDesktop(int argc, char** argv, const ServicesFactory& make,
               const std::function<void(Shell&)>& prepare) {
  GtkShell::Options options;
  options.appName = std::string(build::kDisplayName);
  options.version = std::string(build::kVersion);
  options.appId = std::string(build::kAppId);
  options.release = build::kRelease == "1";
  // The one switch: lets WebKitWebDriver drive the window in tests. The rest
  // of the command line is only handed to a running instance.
  for (int i = 0; i < argc; ++i) {
    options.commandLine.emplace_back(argv[i]);
    if (i > 0 && std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  g_set_prgname("zelvaquip");
  // A writing agent that exits without reading its prompt must fail that
  // write, not end the app; children get the default back when they start.
  signal(SIGPIPE, SIG_IGN);

  GtkShell shell(std::move(options));
  shell.SetPageFiles(std::make_shared<ResourceTree>(zq_page_get_resource(), "/zelvaquip/page"));
  // After a failed save the page holds the close button and asks first.
  CloseGuard close_guard([&shell] { shell.Broadcast("window:close-requested", nullptr); },
                         [&shell] { shell.QuitSoon(); });
  shell.SetCloseGuard(&close_guard);
  shell.Bind(BindCloseGuard(close_guard));
  if (prepare) prepare(shell);
  std::unique_ptr<Services> services = make(shell);

  const char* run_mode = std::getenv(kRunModeVariable);
  StartupSettings settings{std::string(build::kDisplayName), std::string(build::kVersion),
                           std::string(build::kRelease), run_mode ? run_mode : ""};
  return RunApp(shell, *services, settings, LogLine);
}

}  // namespace zq
