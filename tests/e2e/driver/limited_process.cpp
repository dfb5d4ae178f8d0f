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

} // namespace

// start_limited exe folder: starts the program `exe` (a Windows path) with
// the working directory `folder` under the limited token; replies its pid.
void CmdStartLimited(const Args& args)
{
    if (args.size() < 3) {
        SendError(L"usage: start_limited exe folder");
        return;
    }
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
                                        FALSE, 0, nullptr, args[2].c_str(), &startup, &process);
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
