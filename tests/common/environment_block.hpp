// The environment a Windows-side test hands the program it starts: this
// process's own entries, changed by name, and the block CreateProcessW takes
// with CREATE_UNICODE_ENVIRONMENT. Every test that starts a program with an
// exact environment builds it here.
#pragma once

#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Entries as "NAME=value", in the order they are given.
using Environment = std::vector<std::wstring>;

// This process's environment, hidden "=C:=C:\x" entries included.
inline Environment ownEnvironment() {
    Environment entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
            entries.emplace_back(entry);
        FreeEnvironmentStringsW(block);
    }
    return entries;
}

// The name of an entry: up to the first '=' after its first character, so
// that the hidden "=C:=C:\x" entries keep their own names.
inline std::wstring nameOf(const std::wstring& entry) {
    return entry.substr(0, entry.find(L'=', 1));
}

// Whether two variable names are one: Windows compares them without case.
inline bool sameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The value of the first entry of that name; none when there is no entry.
inline std::optional<std::wstring> valueIn(const Environment& environment,
                                           const std::wstring& name) {
    for (const std::wstring& entry : environment)
        if (const std::wstring entryName = nameOf(entry);
            entryName.size() < entry.size() && sameName(entryName, name))
            return entry.substr(entryName.size() + 1);
    return std::nullopt;
}

// The environment without any entry of that name.
inline Environment withoutVariable(Environment environment, const std::wstring& name) {
    std::erase_if(environment,
                  [&](const std::wstring& entry) { return sameName(nameOf(entry), name); });
    return environment;
}

// The environment with every entry of that name replaced by one new entry.
inline Environment withVariable(Environment environment, const std::wstring& name,
                                const std::wstring& value) {
    environment = withoutVariable(std::move(environment), name);
    environment.push_back(name + L"=" + value);
    return environment;
}

// The block CreateProcessW takes: each entry ended by a NUL, and one more NUL.
inline std::wstring blockOf(const Environment& environment) {
    std::wstring block;
    for (const std::wstring& entry : environment)
        block.append(entry) += L'\0';
    return block += L'\0';
}

} // namespace testsupport
