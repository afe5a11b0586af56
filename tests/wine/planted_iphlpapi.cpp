// A stranger's iphlpapi.dll, for the test that Lanroster.exe never loads one that
// lies beside it or in its working folder. Loaded, it leaves a file named after
// itself with ".loaded" added; asked for the adapters, it has none.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 8];
        DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcpyW(path + length, L".loaded");
            HANDLE mark =
                CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
        }
    }
    return TRUE;
}

extern "C" ULONG WINAPI GetAdaptersAddresses(ULONG, ULONG, void*, void*, ULONG*) {
    return ERROR_NOT_SUPPORTED;
}
