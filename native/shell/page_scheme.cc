/*
 * Answers the web view's requests for the page scheme out of the current file tree. A request
 * passes the origin check, then the path mapping, then the read; a failure at any of these ends in
 * the same not-found error. Until SetFiles has supplied a tree, every request ends that way.
 */
#include "shell/page_scheme.h"

#include <optional>
#include <string>

#include "shell/page_request.h"

namespace zq {

void PageScheme::SetFiles(std::shared_ptr<const FileTree> files) {
  MutexLock lock(mu_);
  files_ = std::move(files);
}

void PageScheme::Register(WebKitWebContext* context) {
  std::string scheme(kPageScheme);
  // The context keeps the bare pointer as callback data, with no destroy notify, and OnRequest
  // casts it back.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), OnRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void PageScheme::OnRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<PageScheme*>(self)->Serve(request);
}

void PageScheme::Serve(WebKitURISchemeRequest* request) {
  std::shared_ptr<const FileTree> files;
  {
    // The lock covers only the pointer copy. The copy keeps this tree alive through the reads
    // below even if SetFiles swaps in another meanwhile.
    MutexLock lock(mu_);
    files = files_;
  }
  std::optional<std::string> body;
  std::string path;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (files && uri && IsPageUri(uri)) {
    if (auto file = PageFilePath(webkit_uri_scheme_request_get_path(request))) {
      path = *file;
      body = files->Read(path);
      // Paths the page made with the History API are answered with the page
      // itself, so reloading there still starts the app.
      if (!body && path.rfind('.') == std::string::npos) {
        // path changes too, so the content type becomes text/html. "/notes/42" gets the page, but
        // a missing "/assets/x.js" has a dot and stays an error.
        path = "index.html";
        body = files->Read(path);
      }
    }
  }
  if (!body) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // The bytes outlive this call inside the stream, so the body moves to the heap and is deleted
  // when the last GBytes reference goes.
  auto* owned = new std::string(std::move(*body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  std::string type(ContentTypeFor(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace zq
