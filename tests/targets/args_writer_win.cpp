// A stand-in for a newly staged program version: writes the arguments it was started
// with, one per line as UTF-8, to "args.txt" beside itself (through a temporary name,
// so a reader never sees half of it), then ends with code 0.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string lines;
    for (int i = 1; argv != nullptr && i < argc; ++i) lines += utf8(argv[i]) + "\n";
    wchar_t self[MAX_PATH * 4];
    const DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring folder(self, len);
    folder.resize(folder.find_last_of(L'\\') + 1);
    const std::wstring tmp = folder + L"args.txt.tmp";
    HANDLE f =
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(f, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    CloseHandle(f);
    MoveFileExW(tmp.c_str(), (folder + L"args.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
    return 0;
}
