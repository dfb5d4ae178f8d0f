// Programs started by the driver under a limited token. Wine starts every
// process with an administrator's elevated token; the limited token linked
// to it is what a program gets on Windows with user account control when
// it is not run as administrator.
#include "driver.h"

#include <map>

#include "protocol.h"

namespace {

// The processes started here, by Windows process ID, for their exit codes.
std::map<DWORD, HANDLE> Started;

// The limited token linked to this process's elevated one, or nullptr.
HANDLE LinkedLimitedToken()
{
    HANDLE own;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own))
        return nullptr;
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    bool got = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
    CloseHandle(own);
    return got ? linked.LinkedToken : nullptr;
}

// The driver's environment with each "NAME=VALUE" of `overrides` set in
// it, as a block for CreateProcess (CREATE_UNICODE_ENVIRONMENT).
std::wstring EnvironmentWith(const std::vector<std::wstring>& overrides)
{
    auto nameOf = [](const std::wstring& entry) {
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(towupper(c));
        return name;
    };
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        bool replaced = false;
        for (const std::wstring& override : overrides)
            replaced = replaced || nameOf(override) == nameOf(entry);
        if (!replaced)
            entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
    entries.insert(entries.end(), overrides.begin(), overrides.end());
    std::wstring joined;
    for (const std::wstring& entry : entries)
        joined += entry + L'\0';
    return joined + L'\0';
}

} // namespace

// start_limited exe folder [NAME=VALUE...]: starts the program `exe` (a
// Windows path) with the working directory `folder` under the limited
// token, with these environment variables set; replies its pid.
void CmdStartLimited(const Args& args)
{
    if (args.size() < 3) {
        SendError(L"usage: start_limited exe folder [NAME=VALUE...]");
        return;
    }
    std::wstring environment =
        EnvironmentWith(std::vector<std::wstring>(args.begin() + 3, args.end()));
    HANDLE token = LinkedLimitedToken();
    if (!token) {
        SendError(L"no linked token: error " + std::to_wstring(GetLastError()));
        return;
    }
    std::wstring command = L"\"" + args[1] + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    bool started = CreateProcessAsUserW(token, args[1].c_str(), &command[0], nullptr, nullptr,
                                        FALSE, CREATE_UNICODE_ENVIRONMENT, &environment[0],
                                        args[2].c_str(), &startup, &process);
    DWORD error = GetLastError();
    CloseHandle(token);
    if (!started) {
        SendError(L"CreateProcessAsUserW failed: error " + std::to_wstring(error));
        return;
    }
    CloseHandle(process.hThread);
    Started[process.dwProcessId] = process.hProcess;
    Reply().Bool("ok", true).Int("pid", process.dwProcessId).Send();
}

// exit_code pid [timeout_ms]: waits up to the timeout for a process started
// by start_limited to end; replies whether it ended, and its exit code.
void CmdExitCode(const Args& args)
{
    auto process = Started.find(static_cast<DWORD>(IntArg(args, 1, 0)));
    if (process == Started.end()) {
        SendError(L"not started by start_limited");
        return;
    }
    DWORD timeout = static_cast<DWORD>(IntArg(args, 2, 0));
    DWORD code = STILL_ACTIVE;
    bool ended = WaitForSingleObject(process->second, timeout) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process->second, &code);
    Reply().Bool("ok", true).Bool("ended", ended).Int("code", ended ? code : -1).Send();
}
