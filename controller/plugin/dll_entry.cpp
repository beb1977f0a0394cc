// The DLL's own entry point, used instead of the MinGW runtime's start-up code.
// That code initialises a C runtime on attach (pseudo-relocations, TLS
// callbacks, constructor lists, an exit table on the heap) and runs exit
// handlers on detach; this library has none of those to run, and its load,
// unload and thread notifications must neither work nor fail.
#if !defined(_WIN32)
#error "dll_entry.cpp belongs to the Windows build only"
#endif

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI mppt_dll_entry(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
