#include "shell/web_settings.h"

namespace zq {

GObjectPtr<WebKitSettings> MakeWebSettings(bool developer_extras) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  WebKitSettings* s = settings.get();
  webkit_settings_set_enable_developer_extras(s, developer_extras);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  // Text, a few images and no animation worth a GPU: drawing on the CPU
  // keeps the page's process from compositing through GL (on machines
  // without a usable GPU, a software rasteriser that compiles its shaders on
  // the CPU), whose threads and buffers cost more memory and start-up time
  // than the page's own drawing ever needs.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page plays no media, draws no 3D and has one page: none of these
  // engines needs to be ready.
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_media(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_media_capabilities(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_html5_database(s, FALSE);
  webkit_settings_set_enable_site_specific_quirks(s, FALSE);
  return settings;
}

}  // namespace zq
