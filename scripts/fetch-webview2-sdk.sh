#!/usr/bin/env bash
# Fetches Microsoft's WebView2 SDK (the NuGet package Microsoft.Web.WebView2, one pinned
# version) and prints the folder of the unpacked package as its last line: its headers are in
# build/native/include, the loader DLL in build/native/x64, the licence in LICENSE.txt.
#
# With the .NET SDK, `dotnet restore` of a throwaway project fetches it through the machine's
# configured package source; without it, curl takes the .nupkg from the public NuGet flat
# container. Either way the package's SHA-512 must be the pinned one. The result is kept
# outside the work tree, keyed by the version, so that every clone shares it and a second run
# takes no time:
#   ${PENRIFT_WEBVIEW2_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/penrift/webview2-sdk}/<version>
set -euo pipefail

version=1.0.3719.77
sha512=0a9abb1068228e208dd258354654d9b99711933ca8fd4494f5c1093123e1e851b83cb8e64c4a49e4d2ae26a434e8e36755501109c4cb7f7d488e3845254ac0a7
package=microsoft.web.webview2
flat_container=https://api.nuget.org/v3-flatcontainer

cache=${PENRIFT_WEBVIEW2_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/penrift/webview2-sdk}
final=$cache/$version
say() { echo "webview2-sdk: $*" >&2; }
done_already() {
  if [ -f "$final/complete" ]; then
    echo "$final"
    exit 0
  fi
}
done_already

mkdir -p "$cache"
# One fetch at a time per cache: another clone may be fetching the same version.
exec 9>"$cache/$version.lock"
flock 9
done_already

work=$(mktemp -d "$cache/$version.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
nupkg=$work/$package.$version.nupkg

if command -v dotnet >/dev/null; then
  say "restoring Microsoft.Web.WebView2 $version with dotnet"
  cat >"$work/fetch.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net10.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="$version" />
  </ItemGroup>
</Project>
EOF
  if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/fetch.csproj" --packages "$work/packages" >"$work/restore.log" 2>&1; then
    tail -n 20 "$work/restore.log" >&2
    say "dotnet restore of Microsoft.Web.WebView2 $version failed"
    exit 1
  fi
  cp "$work/packages/$package/$version/$package.$version.nupkg" "$nupkg"
elif command -v curl >/dev/null; then
  say "downloading Microsoft.Web.WebView2 $version from the NuGet flat container"
  if ! curl -fsSL --retry 3 -o "$nupkg" "$flat_container/$package/$version/$package.$version.nupkg"; then
    say "the download of Microsoft.Web.WebView2 $version failed"
    exit 1
  fi
else
  say "cannot fetch the WebView2 SDK: neither dotnet (the .NET SDK) nor curl is installed"
  exit 1
fi

actual=$(sha512sum "$nupkg" | cut -d' ' -f1)
if [ "$actual" != "$sha512" ]; then
  say "Microsoft.Web.WebView2 $version has SHA-512 $actual, not the pinned $sha512"
  exit 1
fi

# The package itself is the record: unpacked from the checked file, whichever way it came.
mkdir -p "$work/sdk"
(cd "$work/sdk" && unzip -q "$nupkg") || {
  say "cannot unpack $nupkg"
  exit 1
}
for needed in build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt; do
  [ -f "$work/sdk/$needed" ] || {
    say "the package has no $needed"
    exit 1
  }
done
echo "$version $sha512" >"$work/sdk/complete"
rm -rf "$final"
mv "$work/sdk" "$final"
echo "$final"
