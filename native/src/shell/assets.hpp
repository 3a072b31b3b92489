#pragma once
// The pages stored in the executable, Brotli-compressed at build time (tools/embed_assets.cpp),
// and the server that answers the web view's requests for them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penrift::shell {

struct EmbeddedAsset {
  std::string_view key;  // the file name with a leading slash: "/index.html"
  std::span<const unsigned char> brotli;
  std::size_t size;  // decompressed
};

// One answer to the web view, whichever engine asks.
struct Response {
  int status;
  std::string_view reason;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
};

// "text/html; charset=utf-8" and its kin, from the key's extension.
std::string_view content_type(std::string_view key);

// Decompresses one embedded asset; nothing when its data is damaged.
std::optional<std::string> decompress(const EmbeddedAsset& asset);

class AssetServer {
 public:
  AssetServer(std::span<const EmbeddedAsset> assets, std::string origin,
              std::string content_security_policy);

  // For an address on `origin` whose path (without query and fragment) is a key: that asset,
  // decompressed. Anything else is not found. Every response carries the content security
  // policy.
  Response serve(std::string_view url) const;

 private:
  Response not_found() const;

  std::span<const EmbeddedAsset> assets_;
  std::string origin_;
  std::string policy_;
};

}  // namespace penrift::shell
