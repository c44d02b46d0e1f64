#include <windows.h>

#include <string>

#include "startup/single_instance.h"

namespace tav::startup {

bool check_single_instance() {
    const std::wstring name(kSingleInstanceMutex);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    // Read before anything else can change it.
    const DWORD error = GetLastError();
    if (mutex == nullptr || error != ERROR_ALREADY_EXISTS) {
        // Held, never closed: the mutex marks this process until it ends.
        return true;
    }
    CloseHandle(mutex);
    return false;
}

bool check_single_instance_once() {
    static const bool first = check_single_instance();
    return first;
}

}  // namespace tav::startup
