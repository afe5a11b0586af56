// known-folder-ids: prints, as one JSON object, the known folders' identifiers and
// the flag bits that the extension's ActionScript constants name, as Windows' own
// headers (mingw-w64's knownfolders.h and shlobj.h) define them, so that the tests
// compare the constants with what the C++ side compiles, and ask the library and
// the shell for the same folders.
//
//   known-folder-ids    {"folders":{"DOWNLOADS":"{374DE290-...}",...},"flags":{"CREATE":32768,...}}
#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <stdio.h>

namespace {

// Each constant of KnownFolder, and the identifier Windows names it by.
const struct {
    const char* constant;
    const KNOWNFOLDERID* id;
} folders[] = {
    {"DOWNLOADS", &FOLDERID_Downloads},
    {"DOCUMENTS", &FOLDERID_Documents},
    {"DESKTOP", &FOLDERID_Desktop},
    {"PICTURES", &FOLDERID_Pictures},
    {"MUSIC", &FOLDERID_Music},
    {"VIDEOS", &FOLDERID_Videos},
    {"ROAMING_APP_DATA", &FOLDERID_RoamingAppData},
    {"LOCAL_APP_DATA", &FOLDERID_LocalAppData},
    {"LOCAL_APP_DATA_LOW", &FOLDERID_LocalAppDataLow},
    {"PROGRAM_DATA", &FOLDERID_ProgramData},
    {"PROGRAM_FILES", &FOLDERID_ProgramFiles},
    {"PROGRAM_FILES_X86", &FOLDERID_ProgramFilesX86},
    {"PUBLIC", &FOLDERID_Public},
    {"PUBLIC_DOWNLOADS", &FOLDERID_PublicDownloads},
    {"SAVED_GAMES", &FOLDERID_SavedGames},
    {"PROFILE", &FOLDERID_Profile},
    {"WINDOWS", &FOLDERID_Windows},
    {"SYSTEM", &FOLDERID_System},
    {"FONTS", &FOLDERID_Fonts},
    {"STARTUP", &FOLDERID_Startup},
    {"TEMPLATES", &FOLDERID_Templates},
};

// Each constant of KnownFolderFlag, and the bit Windows names it by.
const struct {
    const char* constant;
    unsigned value;
} flags[] = {
    {"CREATE", KF_FLAG_CREATE},
    {"DONT_VERIFY", KF_FLAG_DONT_VERIFY},
    {"NO_ALIAS", KF_FLAG_NO_ALIAS},
    {"DEFAULT_PATH", KF_FLAG_DEFAULT_PATH},
};

}  // namespace

int main() {
    fputs("{\"folders\":{", stdout);
    for (size_t i = 0; i < sizeof folders / sizeof folders[0]; i++) {
        wchar_t text[40];
        if (StringFromGUID2(*folders[i].id, text, 40) != 39) return 1;
        printf("%s\"%s\":\"%ls\"", i == 0 ? "" : ",", folders[i].constant, text);
    }
    fputs("},\"flags\":{", stdout);
    for (size_t i = 0; i < sizeof flags / sizeof flags[0]; i++) {
        printf("%s\"%s\":%u", i == 0 ? "" : ",", flags[i].constant, flags[i].value);
    }
    fputs("}}\n", stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}
