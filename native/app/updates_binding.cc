/*
 * Connects the update cache and the update service to start-up and to the settings fixed by the
 * build. CreateService makes the service alone, Open and Boot prepare the cache, and Attach joins
 * the two. Each step stores its result in a member for the next one.
 */
#include "app/updates_binding.h"

#include <chrono>
#include <cstdlib>

#include "app/build_config.h"
#include "app/service_binder.h"
#include "base/log.h"

namespace zq {

UpdateSettings UpdateSettings::FromBuild() {
  UpdateSettings settings;
  settings.app_id = std::string(build::kAppId);
  settings.public_key = std::string(build::kUpdatePublicKey);
  settings.origin = std::string(build::kUpdateOrigin);
  settings.embedded_digest = std::string(build::kEmbeddedDigest);
  settings.embedded_sequence = build::kEmbeddedSequence;
  // Anything but "1" counts as a development build and may use plain http to a loopback server.
  settings.allow_loopback_http = build::kRelease != "1";
  return settings;
}

UpdateBinding::UpdateBinding(Shell& shell, UpdateSettings settings,
                             std::shared_ptr<const FileTree> embedded)
    : settings_(std::move(settings)), embedded_(std::move(embedded)), host_(shell) {}

BoundService UpdateBinding::CreateService() {
  updates_ = std::make_unique<ota::Updates>(
      host_,
      [] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
      },
      LogLine);
  // The binder keeps a plain pointer to *updates_, so this object has to live as long as the shell
  // can still deliver calls to the service.
  return ServiceBinder("Updates", *updates_)
      .Method("Ready", &ota::Updates::Ready)
      .Method("Status", &ota::Updates::Status)
      .Method("Check", &ota::Updates::Check)
      .Method("Restart", &ota::Updates::Restart)
      .Take();
}

Status UpdateBinding::Open(const std::string& path, std::string_view version) {
  ota::CacheSettings cache{settings_.app_id, settings_.public_key, settings_.embedded_digest,
                           settings_.embedded_sequence};
  auto fetcher = std::make_shared<ota::CurlFetcher>(
      ota::CurlFetcher::Options{settings_.allow_loopback_http, std::chrono::seconds(30)});
  auto opened = ota::Cache::Open(path, std::string(version), std::move(cache), std::move(fetcher));
  // On failure cache_ is left as it was, so after a failed first open Boot answers an error and
  // Attach does nothing.
  if (!opened) return opened.error();
  cache_ = std::move(opened).value();
  return {};
}

Result<std::shared_ptr<const FileTree>> UpdateBinding::Boot() {
  if (!cache_) return Error{"update cache is not open"};
  ota::BootOptions options;
  options.fallback = embedded_;
  options.log = LogLine;
  return cache_->Boot(options);
}

void UpdateBinding::Attach(std::string_view version) {
  if (!updates_ || !cache_) return;
  // The path is appended as it stands, so the origin must be given without a trailing slash.
  updates_->Attach(cache_, std::string(version), settings_.origin + "/updates/");
}

}  // namespace zq
