#!/usr/bin/env python3
"""Writes stub classes for WebView2 interfaces, read from the SDK's own WebView2.h: one class
Stub<Interface> per interface named, deriving from ComObject<Interface>, with every method of
the interface and of the interfaces it derives from defined: put_, add_ and remove_ methods succeed doing nothing, every other method
returns E_NOTIMPL. The stand-in loader derives its fakes from them and defines only what the
program calls.

    webview2_stubs.py WEBVIEW2_H OUTPUT INTERFACE...
"""
import re
import sys

header, output, interfaces = sys.argv[1], sys.argv[2], sys.argv[3:]
text = open(header, encoding="utf-8").read()
lines = ["// Made by tests/windows/webview2_stubs.py from the WebView2 SDK's header.",
         "#pragma once", '#include "shell/win32/com.hpp"', "",
         "namespace penrift::standin {", ""]


def methods(interface: str) -> list[str]:
    """The interface's methods, its bases' first (a later version of an interface derives
    from the one before)."""
    body = re.search(r"\n    " + interface + r" : public (\w+)\s*\{\s*public:(.*?)\n    \};", text,
                     re.S)
    if body is None:
        sys.exit(f"{interface} is not in {header}")
    base = body.group(1)
    inherited = [] if base == "IUnknown" else methods(base)
    return inherited + re.findall(r"virtual (.*?)= 0;", body.group(2), re.S)


for interface in interfaces:
    lines.append(f"class Stub{interface} : public penrift::shell::win32::ComObject<{interface}> {{")
    lines.append(" public:")
    for method in methods(interface):
        method = re.sub(r"/\*.*?\*/", "", method)
        method = " ".join(method.split())
        name = re.search(r"STDMETHODCALLTYPE (\w+)\(", method).group(1)
        answer = "S_OK" if re.match(r"(put|add|remove)_", name) else "E_NOTIMPL"
        # Parameters unnamed: a stub reads none of them.
        lines.append(f"  {method} override {{ return {answer}; }}")
    lines.append("};")
    lines.append("")
lines.append("}  // namespace penrift::standin")
open(output, "w", encoding="utf-8").write("\n".join(lines) + "\n")
