#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq {

// The app's page origin: every page file is served below it.
inline constexpr std::string_view kPageScheme = "zelvaquip";
inline constexpr std::string_view kPageOrigin = "zelvaquip://app";

// True for a URI at the app's origin ("zelvaquip://app/..." exactly).
bool IsPageUri(std::string_view uri);

// Maps the path of a request to a file of the page tree: "/" is
// "index.html"; "." and ".." segments, empty segments and backslashes are
// refused (nullopt) so no request leaves the tree.
std::optional<std::string> PageFilePath(std::string_view request_path);

// True for a link the system's handler may open when the user follows it:
// http, https and mailto, the scheme in any case.
bool IsExternalLink(std::string_view uri);

// The content type served for a file name, by its extension.
std::string_view ContentTypeFor(std::string_view path);

}  // namespace zq
