// Our own stand-ins for the few Win32 calls of the shell, for builds where Win32 does not exist.
// They answer as a Windows program without those facilities would: handles come from the standard
// streams, and there is no parent console to attach to.
#pragma once
#include <cstdint>

typedef void* HANDLE;
typedef int BOOL;
typedef unsigned long DWORD;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define STD_OUTPUT_HANDLE ((DWORD)1)
#define FILE_TYPE_UNKNOWN ((DWORD)0)
#define FILE_TYPE_DISK ((DWORD)1)
#define FILE_TYPE_CHAR ((DWORD)2)
#define FILE_TYPE_PIPE ((DWORD)3)
#define ATTACH_PARENT_PROCESS ((DWORD)-1)

HANDLE GetStdHandle(DWORD which);
DWORD GetFileType(HANDLE handle);
BOOL AttachConsole(DWORD process);
