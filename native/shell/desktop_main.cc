#include "shell/desktop_main.h"

#include <glib.h>
#include <signal.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/build_config.h"
#include "app/startup.h"
#include "base/log.h"
#include "shell/gtk_shell.h"
#include "shell/resource_tree.h"

extern "C" GResource* zq_page_get_resource(void);

namespace zq {
namespace {

// Starts this program again as the user would, without the test switch.
void Relaunch(int argc, char** argv) {
  g_autofree char* self = g_file_read_link("/proc/self/exe", nullptr);
  std::vector<char*> args{self != nullptr ? self : argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--automation") args.push_back(argv[i]);
  }
  args.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    LogLine(std::string("relaunch: ") + error->message);
  }
}

}  // namespace

int RunDesktop(int argc, char** argv, const ServicesFactory& make,
               const std::function<void(Shell&)>& prepare) {
  GtkShell::Options options;
  options.app_name = std::string(build::kDisplayName);
  options.version = std::string(build::kVersion);
  options.app_id = std::string(build::kAppId);
  options.release = build::kRelease == "1";
  // The one switch: lets WebKitWebDriver drive the window in tests. The rest
  // of the command line is only handed to a running instance.
  for (int i = 0; i < argc; ++i) {
    options.command_line.emplace_back(argv[i]);
    if (i > 0 && std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  g_set_prgname("zelvaquip");
  // A writing agent that exits without reading its prompt must fail that
  // write, not end the app; children get the default back when they start.
  signal(SIGPIPE, SIG_IGN);

  GtkShell shell(std::move(options));
  shell.SetPageFiles(std::make_shared<ResourceTree>(zq_page_get_resource(), "/zelvaquip/page"));
  if (prepare) prepare(shell);
  std::unique_ptr<Services> services = make(shell);

  const char* run_mode = std::getenv(kRunModeVariable);
  StartupSettings settings{std::string(build::kDisplayName), std::string(build::kVersion),
                           std::string(build::kRelease), run_mode ? run_mode : ""};
  int status = RunApp(shell, *services, settings, LogLine);
  if (shell.RelaunchRequested()) {
    // Everything is closed: the new instance takes the lock and the vault.
    services.reset();
    shell.ReleaseInstance();
    Relaunch(argc, argv);
  }
  return status;
}

}  // namespace zq
