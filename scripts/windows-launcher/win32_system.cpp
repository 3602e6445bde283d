#include "win32_system.hpp"

#include "paths.hpp"

#include <array>

namespace launcher {

namespace {

std::wstring toWide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}
std::u16string fromWide(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

// Calls fill(buffer, size) until the buffer was large enough. fill follows
// the usual Win32 convention: it returns the length written (without NUL)
// when the buffer sufficed, the size needed (with NUL) when it did not, and 0
// on failure.
template <typename Fill>
std::optional<std::wstring> sizedCall(Fill fill) {
    std::wstring buffer;
    DWORD size = fill(nullptr, 0);
    while (size != 0) {
        buffer.resize(size);
        const DWORD written = fill(buffer.data(), size);
        if (written < size) {
            buffer.resize(written);
            return buffer;
        }
        size = written;
    }
    return std::nullopt;
}

// The path as file-system calls must get it (fileSystemPath): long ones, as
// written or once made absolute, in extended-length form, so they work
// whether or not the system allows long paths.
std::wstring systemPath(const std::u16string& path) {
    const std::wstring wide = toWide(path);
    const std::optional<std::wstring> full = sizedCall([&wide](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
    });
    return toWide(fileSystemPath(path, fromWide(full.value_or(std::wstring()))));
}

Handle openForQuery(const std::wstring& path, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS; // lets folders be opened
    if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr));
}

struct Attributes {
    DWORD attributes = 0;
    DWORD reparseTag = 0;
};

std::optional<Attributes> attributesOf(const Handle& handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info))
        return std::nullopt;
    return Attributes{info.FileAttributes, info.ReparseTag};
}

bool isLink(const Attributes& attributes) {
    return (attributes.attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (attributes.reparseTag == IO_REPARSE_TAG_SYMLINK ||
            attributes.reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

FileKind kindOf(const Attributes& attributes) {
    return (attributes.attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::file;
}

Handle openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

std::optional<std::u16string> Win32System::variable(std::u16string_view name) {
    const std::wstring wideName = toWide(name);
    SetLastError(ERROR_SUCCESS);
    const std::optional<std::wstring> value = sizedCall([&wideName](wchar_t* buffer, DWORD size) {
        return GetEnvironmentVariableW(wideName.c_str(), buffer, size);
    });
    if (value) return fromWide(*value);
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::u16string(); // set, with an empty value
}

std::vector<std::u16string> Win32System::environmentEntries() {
    std::vector<std::u16string> entries;
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> block(
        GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
    if (!block) return entries;
    for (const wchar_t* entry = block.get(); *entry != L'\0';) {
        const std::wstring_view text(entry);
        entries.push_back(fromWide(text));
        entry += text.size() + 1;
    }
    return entries;
}

FileKind Win32System::queryFile(const std::u16string& path, bool followLinks) {
    const std::wstring target = systemPath(path);
    if (followLinks) {
        if (const Handle followed = openForQuery(target, true)) {
            const std::optional<Attributes> attributes = attributesOf(followed);
            return attributes ? kindOf(*attributes) : FileKind::missing;
        }
        // Nothing there, or a link to nothing: no need to look at the entry.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return FileKind::missing;
    }
    // Not following, or the target could not be opened: look at the entry
    // itself. A link that could not be followed is dangling; any other
    // reparse point (an app-execution alias, say) stands as itself.
    const Handle entry = openForQuery(target, false);
    if (!entry) return FileKind::missing;
    const std::optional<Attributes> attributes = attributesOf(entry);
    if (!attributes) return FileKind::missing;
    if (isLink(*attributes)) return followLinks ? FileKind::missing : FileKind::link;
    return kindOf(*attributes);
}

std::optional<FileIdentity> Win32System::fileIdentity(const std::u16string& path) {
    const Handle entry = openForQuery(systemPath(path), false);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!entry || !GetFileInformationByHandle(entry.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool Win32System::createFolder(const std::u16string& path) {
    return CreateDirectoryW(systemPath(path).c_str(), nullptr) != 0;
}

bool Win32System::writeFile(const std::u16string& path, std::string_view bytes) {
    const Handle file(CreateFileW(systemPath(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Empty it in place, so that its attributes and security stay.
        FILE_END_OF_FILE_INFO endOfFile{};
        if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &endOfFile,
                                        sizeof endOfFile))
            return false;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) ||
            written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool Win32System::createProcess(const ProcessRequest& request) {
    const Handle input = openNullDevice(GENERIC_READ);
    const Handle output = openNullDevice(GENERIC_WRITE);
    const Handle error = openNullDevice(GENERIC_WRITE);
    if (!input || !output || !error) return false;

    std::array<HANDLE, 3> inherited{input.get(), output.get(), error.get()};
    const AttributeList attributes(1);
    if (!attributes.get() ||
        !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), sizeof inherited, nullptr, nullptr))
        return false;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    if (request.hiddenWindow) {
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
    }
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = error.get();
    startup.lpAttributeList = attributes.get();

    const std::wstring application = toWide(request.applicationName);
    std::wstring commandLine = toWide(request.commandLine); // CreateProcessW may write to it
    std::wstring environment = toWide(request.environmentBlock);
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                        environment.data(), nullptr, &startup.StartupInfo, &created))
        return false;
    const Handle thread(created.hThread);
    startedProcesses_.emplace_back(created.hProcess);
    return true;
}

} // namespace launcher
