// The floor under a launcher run: a program without any C runtime (its own
// entry point, no startup code, no heap) that makes the system calls the
// launcher makes when the benchmark runs it, and nothing else. It writes both
// shortcut files, queries the Start-menu folder (creating the missing folders
// the first time) and Edge's first candidate, opens the null device three
// times, builds the handle list and starts Edge once, hidden, with the
// launcher's command line and the environment it was given.
//
// The shortcut's file name and the address come as its two arguments, so that
// they have a single source: the benchmark passes the launcher's. It ends with
// status 0 when it started Edge, 1 otherwise.
#include <windows.h>

#define TEXT_LENGTH 32768 // the longest environment value, and then some

static const char shortcutStart[] = "[InternetShortcut]\r\nURL=";
static const char shortcutEnd[] = "\r\nIconIndex=0\r\n";

static char shortcut[TEXT_LENGTH];
static DWORD shortcutLength;
static WCHAR fileName[TEXT_LENGTH];
static WCHAR address[TEXT_LENGTH];
static WCHAR home[TEXT_LENGTH];
static WCHAR programFilesX86[TEXT_LENGTH];
static WCHAR path[2 * TEXT_LENGTH];
static WCHAR edge[2 * TEXT_LENGTH];
static WCHAR commandLine[4 * TEXT_LENGTH];
static BYTE attributeStorage[256];
static STARTUPINFOEXW startup;
static PROCESS_INFORMATION created;
static FILE_ATTRIBUTE_TAG_INFO attributes;
static FILE_END_OF_FILE_INFO endOfFile;

// Appends the NUL-ended `text` to `to` at `length`; returns the new length.
static DWORD append(WCHAR* to, DWORD length, const WCHAR* text) {
    while (*text)
        to[length++] = *text++;
    to[length] = 0;
    return length;
}

static BOOL isFolder(const WCHAR* folder) {
    HANDLE handle = CreateFileW(folder, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE) return FALSE;
    BOOL folderFound = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &attributes,
                                                    sizeof attributes) &&
                       (attributes.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    return folderFound;
}

static void writeShortcut(const WCHAR* file) {
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        SetFileInformationByHandle(handle, FileEndOfFileInfo, &endOfFile, sizeof endOfFile);
    DWORD written = 0;
    WriteFile(handle, shortcut, shortcutLength, &written, NULL);
    CloseHandle(handle);
}

static HANDLE openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

// Copies the command-line argument at `line` (quoted when it holds spaces)
// to `to`; returns where the next one starts.
static const WCHAR* argument(const WCHAR* line, WCHAR* to) {
    while (*line == L' ')
        ++line;
    const WCHAR end = *line == L'"' ? *line++ : L' ';
    DWORD length = 0;
    while (*line && *line != end && length < TEXT_LENGTH - 1)
        to[length++] = *line++;
    to[length] = 0;
    return *line ? line + 1 : line;
}

static void prepareShortcut(void) {
    const char* parts[] = {shortcutStart, NULL, shortcutEnd};
    for (int part = 0; part < 3; ++part) {
        if (parts[part]) {
            for (const char* c = parts[part]; *c; ++c)
                shortcut[shortcutLength++] = *c;
        } else {
            for (const WCHAR* c = address; *c && shortcutLength < TEXT_LENGTH / 2; ++c)
                shortcut[shortcutLength++] = (char)*c;
        }
    }
}

static BOOL startEdge(void) {
    DWORD length = append(commandLine, 0, L"\"");
    length = append(commandLine, length, edge);
    length = append(commandLine, length, L"\" --app=");
    length = append(commandLine, length, address);
    append(commandLine, length, L" --new-window");

    HANDLE handles[3] = {openNullDevice(GENERIC_READ), openNullDevice(GENERIC_WRITE),
                         openNullDevice(GENERIC_WRITE)};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(NULL, 1, 0, &size);
    LPPROC_THREAD_ATTRIBUTE_LIST list = (LPPROC_THREAD_ATTRIBUTE_LIST)attributeStorage;
    if (size > sizeof attributeStorage || !InitializeProcThreadAttributeList(list, 1, 0, &size))
        return FALSE;
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                              NULL, NULL);
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = handles[0];
    startup.StartupInfo.hStdOutput = handles[1];
    startup.StartupInfo.hStdError = handles[2];
    startup.lpAttributeList = list;
    WCHAR* environment = GetEnvironmentStringsW();
    BOOL started = CreateProcessW(edge, commandLine, NULL, NULL, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                  environment, NULL, &startup.StartupInfo, &created);
    FreeEnvironmentStringsW(environment);
    if (started) {
        CloseHandle(created.hThread);
        CloseHandle(created.hProcess);
    }
    DeleteProcThreadAttributeList(list);
    for (int i = 0; i < 3; ++i)
        CloseHandle(handles[i]);
    return started;
}

void minimalStart(void) {
    argument(argument(argument(GetCommandLineW(), path), fileName), address);
    prepareShortcut();
    if (!GetEnvironmentVariableW(L"USERPROFILE", home, TEXT_LENGTH) ||
        !GetEnvironmentVariableW(L"ProgramFiles(x86)", programFilesX86, TEXT_LENGTH))
        ExitProcess(1);

    DWORD length = append(path, 0, home);
    length = append(path, length, L"\\Desktop\\");
    append(path, length, fileName);
    writeShortcut(path);

    static const WCHAR* const startMenu[] = {L"\\AppData", L"\\Roaming",    L"\\Microsoft",
                                             L"\\Windows", L"\\Start Menu", L"\\Programs"};
    length = append(path, 0, home);
    for (int i = 0; i < 6; ++i)
        length = append(path, length, startMenu[i]);
    if (!isFolder(path)) {
        length = append(path, 0, home);
        for (int i = 0; i < 6; ++i) {
            length = append(path, length, startMenu[i]);
            CreateDirectoryW(path, NULL);
        }
    }
    length = append(path, length, L"\\");
    append(path, length, fileName);
    writeShortcut(path);

    length = append(edge, 0, programFilesX86);
    append(edge, length, L"\\Microsoft\\Edge\\Application\\msedge.exe");
    HANDLE candidate = CreateFileW(edge, FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (candidate == INVALID_HANDLE_VALUE) ExitProcess(1);
    GetFileInformationByHandleEx(candidate, FileAttributeTagInfo, &attributes, sizeof attributes);
    CloseHandle(candidate);

    ExitProcess(startEdge() ? 0 : 1);
}
