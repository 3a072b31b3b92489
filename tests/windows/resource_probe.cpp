// A windowed executable built with the program's resources (icon, version block, manifest).
// check_resources.py reads them back from the file; run, it asks Windows to load the
// application icon at each size the icon file carries, as the shell does, and exits with the
// number of sizes that did not load at their own size.
#include <windows.h>

#include <initializer_list>

namespace {

bool loads_at(int size) {
  HANDLE image = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, size,
                            size, LR_DEFAULTCOLOR);
  if (image == nullptr) return false;
  ICONINFO info{};
  BITMAP bitmap{};
  const bool ok = GetIconInfo(static_cast<HICON>(image), &info) &&
                  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) != 0 &&
                  bitmap.bmWidth == size && bitmap.bmHeight == size;
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  DestroyIcon(static_cast<HICON>(image));
  return ok;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int failed = 0;
  for (int size : {16, 24, 32, 48, 64, 256})
    if (!loads_at(size)) ++failed;
  return failed;
}
