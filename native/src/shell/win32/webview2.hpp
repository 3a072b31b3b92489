#pragma once
// The WebView2 SDK's interfaces, as both compilers see them. MSVC takes each interface's id
// from its declaration; MinGW-w64 takes it from a __mingw_uuidof specialisation, made here from
// the SDK's own IID_ constant for every interface the program asks for by type (ComPtr::As,
// QueryInterface, the handlers). One left out is a link error, not a wrong id. The tests' fakes
// of the runtime name theirs with the same macro.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <WebView2.h>

#if defined(__MINGW32__)
#define PENRIFT_WEBVIEW2_UUIDOF(Interface)          \
  extern "C++" {                                    \
  template <>                                       \
  inline const GUID& __mingw_uuidof<Interface>() {  \
    return IID_##Interface;                         \
  }                                                 \
  template <>                                       \
  inline const GUID& __mingw_uuidof<Interface*>() { \
    return IID_##Interface;                         \
  }                                                 \
  }
#else
#define PENRIFT_WEBVIEW2_UUIDOF(Interface)
#endif

PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2Controller)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2Controller2)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2Environment)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2EnvironmentOptions4)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2CustomSchemeRegistration)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2Settings)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2Settings3)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2Settings9)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2NavigationStartingEventHandler)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2NewWindowRequestedEventHandler)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2WebResourceRequestedEventHandler)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2WebMessageReceivedEventHandler)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2ProcessFailedEventHandler)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2ProcessFailedEventArgs)
