/* The program's identity as plain macros, so that both C++ and the Windows
   resource compiler can read it. C++ code uses identity.hpp instead. */
#ifndef PENRIFT_APP_IDENTITY_H
#define PENRIFT_APP_IDENTITY_H

#define PENRIFT_PRODUCT_NAME "Penrift Installer"
#define PENRIFT_VERSION_TEXT "1.0.4"
#define PENRIFT_VERSION_MAJOR 1
#define PENRIFT_VERSION_MINOR 0
#define PENRIFT_VERSION_PATCH 4
#define PENRIFT_EXECUTABLE_NAME "penrift-installer"
#define PENRIFT_EXECUTABLE_FILE "penrift-installer.exe"

/* Who publishes it: the publisher (PENRIFT_PUBLISHER, with its PENRIFT_COPYRIGHT notice),
   the application identifier (PENRIFT_APP_IDENTIFIER) and the maker's site (PENRIFT_SITE_ORIGIN,
   scheme and host only, no trailing slash) come from the build settings PENRIFT_PUBLISHER,
   PENRIFT_APP_ID and PENRIFT_SITE_ORIGIN. Their defaults are placeholders (the site a reserved
   name that resolves nowhere) that the publisher replaces before a release. */
#include "app/identity_settings.h"

#endif
