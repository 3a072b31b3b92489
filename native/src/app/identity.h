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
#define PENRIFT_PUBLISHER "Penrift"
#define PENRIFT_APP_IDENTIFIER "example.penrift.installer"
/* The maker's site: a reserved name that resolves nowhere until the publisher
   replaces it before release. Scheme and host only, no trailing slash. */
#define PENRIFT_SITE_ORIGIN "https://penrift.example"

#endif
