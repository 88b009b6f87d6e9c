/*
 * Runs the program's life in one function, against the Shell and Services interfaces so that tests
 * can replace both. It takes the instance lock, pins the user-data directory, opens the notes,
 * creates and binds the services, then hands control to the shell's event loop. Each service that
 * needs closing adds a clean-up as it is created. Failures of the directory, the notes or the loop
 * end the program with 1, while a failing update cache is only logged.
 */
#include "app/startup.h"

#include <vector>

#include "app/notes_recovery.h"
#include "app/storage_names.h"

namespace zq {
namespace {

std::string InUserData(const std::string& user_data, std::string_view name) {
  return user_data + "/" + std::string(name);
}

}  // namespace

int RunApp(Shell& shell, Services& services, const StartupSettings& settings, const LogSink& log) {
  // The space-less name keys the lock and names the user-data directory; it
  // is in force only until the directory is pinned.
  std::string display = shell.AppName();
  std::string spaceless = display;
  // 10 is the length of "Zelva Quip". Text around the match stays, and a name without it is used
  // unchanged.
  if (auto at = spaceless.find("Zelva Quip"); at != std::string::npos) {
    spaceless.replace(at, 10, "Zelvaquip");
  }
  shell.SetAppName(spaceless);

  if (!shell.RequestSingleInstanceLock()) return 0;

  auto user_data = shell.GetPath(kUserDataPath);
  if (!user_data) {
    log(user_data.message());
    return 1;
  }
  // Pins the directory before the display name returns; otherwise later lookups would derive a
  // different directory from the name with the space.
  shell.SetPath(kUserDataPath, user_data.value());
  shell.SetAppName(display);

  // Clean-ups run last scheduled first, and only after a normal quit.
  std::vector<std::function<void()>> cleanups;

  if (auto opened =
          OpenNotesOrRecover(shell, services, InUserData(user_data.value(), kNotesDatabase), log);
      !opened) {
    log(opened.message());
    return 1;
  }
  cleanups.push_back([&] { services.CloseNotes(); });

  BoundService vault = services.CreateVault();
  // Created before the vault is bound, because the mirror's handler has to be in place as the
  // vault's change notification before the page can call either.
  auto mirror = services.CreateMirror(
      [&shell](const nlohmann::json& change) { shell.Broadcast("mirror:changed", change); });
  if (mirror) cleanups.push_back([&] { services.CloseMirror(); });
  shell.Bind(std::move(vault));
  if (mirror) shell.Bind(std::move(*mirror));
  if (auto journal = services.CreateJournal(user_data.value())) shell.Bind(std::move(*journal));

  if (auto agents = services.CreateAgents(user_data.value())) {
    cleanups.push_back([&] { services.ShutdownAgents(); });
    shell.Bind(std::move(*agents));
  }

  if (auto updates = services.CreateUpdates()) {
    bool enabled = settings.release == "1" || settings.run_mode == "production";
    if (enabled) {
      // Folds opening and booting into one Result, so a failure of either takes the same fallback
      // path below.
      auto booted = [&]() -> Result<std::shared_ptr<const FileTree>> {
        auto opened = services.OpenUpdateCache(InUserData(user_data.value(), kUpdatesDatabase),
                                               settings.version);
        if (!opened) return opened.error();
        return services.BootUpdateCache();
      }();
      if (booted) {
        services.AttachUpdateCache(settings.version);
        // A successful boot may still hold a null tree, meaning there is no bundle; the shell then
        // keeps the page files it has.
        if (booted.value()) shell.SetPageFiles(booted.value());
      } else {
        log("Using bundled editor: " + booted.message());
      }
    }
    // Bound only now, so the page never sees it before its cache is decided.
    shell.Bind(std::move(*updates));
  }

  // Capturing settings by reference holds because the callback runs inside Run, while this
  // function's caller still owns them.
  shell.WhenReady([&shell, &settings] {
    WindowOptions options;
    options.title = settings.display_name;
    options.url = "/";
    options.width = 1060;
    options.height = 760;
    options.title_bar_style = "hidden";
    options.button_x = 16;
    options.button_y = 20;
    (void)shell.NewWindow(options);
  });

  if (auto ran = shell.Run(); !ran) {
    log(ran.message());
    return 1;
  }
  // Reverse order closes the agents first, then the mirror, and last the notes database they were
  // created after.
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
  return 0;
}

}  // namespace zq
