/*
 * Turns a page address into a response from a table of compressed assets. A request has to pass
 * three steps in serve(): the origin must match, the path must equal a key, and the data must
 * decompress to its recorded size. Failing at any of them gives the same 404. Nothing is cached,
 * so each request decompresses again.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "shell/url.hpp"

namespace penrift::shell {

std::string_view content_type(std::string_view key) {
  if (key.ends_with(".html")) return "text/html; charset=utf-8";
  if (key.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (key.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // Holds the capacity going in and the number of bytes written coming out.
  std::size_t decoded = out.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  // A sound but shorter stream also reports success and would leave zero bytes at the end, so the
  // length is compared too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return out;
}

AssetServer::AssetServer(std::span<const EmbeddedAsset> assets, std::string origin,
                         std::string content_security_policy)
    : assets_(assets), origin_(std::move(origin)), policy_(std::move(content_security_policy)) {}

Response AssetServer::serve(std::string_view url) const {
  if (url_origin(url) != origin_) return not_found();
  const std::string_view path = url_path(url);
  const auto asset = std::find_if(assets_.begin(), assets_.end(),
                                  [&](const EmbeddedAsset& a) { return a.key == path; });
  if (asset == assets_.end()) return not_found();
  std::optional<std::string> body = decompress(*asset);
  if (!body) return not_found();
  return {200,
          "OK",
          std::string(content_type(asset->key)),
          std::move(*body),
          {{"Content-Security-Policy", policy_}}};
}

Response AssetServer::not_found() const {
  return {404,
          "Not Found",
          "text/plain; charset=utf-8",
          "not found",
          {{"Content-Security-Policy", policy_}}};
}

}  // namespace penrift::shell
