// The seam that the test build of the Windows programs (strip-user-ids-faults.exe,
// strip-user-ids-undo-faults.exe) has where the POSIX programs take a preloaded shim
// (fault_shim.cc): the platform layer's system calls at the fault points go through it. It tells
// each file apart by how it is opened, as the shim does, and at the chosen point makes the call,
// or doesn't, as the failure it stands for would, and hands back that failure instead of the
// system's answer; every other call is the system's own. STRIP_USER_IDS_FAULT=<point>
// (fault_shim.h) chooses the point, the first time it comes; STRIP_USER_IDS_TRACE=<path> appends
// a line for each call on a file with a role, "call role"; STRIP_USER_IDS_HOLD=<point> holds the
// run there (at the save's open, after the copy's first piece, at the copy's rename over the
// backup path, at the mark's creation, or after
// the save's flush) until the test lets it go, as the shim does, or ends it there. The program as
// it ships has none of this.
#pragma once

#include <windows.h>

#include "fault_shim.h"

HANDLE WINAPI seam_CreateFileW(LPCWSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE model);
BOOL WINAPI seam_ReadFile(HANDLE f, LPVOID buffer, DWORD count, LPDWORD read,
                          LPOVERLAPPED overlapped);
BOOL WINAPI seam_WriteFile(HANDLE f, LPCVOID data, DWORD count, LPDWORD written,
                           LPOVERLAPPED overlapped);
BOOL WINAPI seam_FlushFileBuffers(HANDLE f);
BOOL WINAPI seam_SetEndOfFile(HANDLE f);
BOOL WINAPI seam_SetFileInformationByHandle(HANDLE f, FILE_INFO_BY_HANDLE_CLASS kind,
                                            LPVOID information, DWORD size);
BOOL WINAPI seam_CloseHandle(HANDLE f);
HANDLE WINAPI seam_CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name);

#ifndef FAULT_SEAM_ITSELF
// The platform layer's calls, from here on, are the seam's.
#define CreateFileW seam_CreateFileW
#define ReadFile seam_ReadFile
#define WriteFile seam_WriteFile
#define FlushFileBuffers seam_FlushFileBuffers
#define SetEndOfFile seam_SetEndOfFile
#define SetFileInformationByHandle seam_SetFileInformationByHandle
#define CloseHandle seam_CloseHandle
#define CreateMutexW seam_CreateMutexW
#endif
