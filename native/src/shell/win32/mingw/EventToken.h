// The WebView2 SDK includes <EventToken.h>, which MinGW-w64 ships as <eventtoken.h>.
#include <eventtoken.h>
