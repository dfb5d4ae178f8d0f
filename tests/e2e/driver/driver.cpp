// Acts on a running KeshBat dialog from outside, as a user would, for the
// end-to-end tests. Persistent: reads one command per line on stdin and
// answers one JSON line per command on stdout (see protocol.h).
#include "driver.h"

#include <cstdio>
#include <cwchar>
#include <map>

#include "protocol.h"

HWND Dialog;
DWORD DialogProcess;

namespace {

const int ScriptListId = 1000;
const int RunButtonId = 1001;

// Each barrier leaves its own number in the list box, so that a number
// left by an earlier, abandoned barrier cannot pass for the current one.
// Numbered from the driver's process id: a driver started again after a
// timeout must not take a number left by the one before for its own.
LPARAM BarrierToken = 0;

bool DialogAlive()
{
    DWORD_PTR result;
    return IsWindow(Dialog) &&
           SendMessageTimeoutW(Dialog, WM_NULL, 0, 0, SMTO_NORMAL, SendTimeoutMs, &result);
}

bool RequireDialog()
{
    if (IsWindow(Dialog))
        return true;
    SendError(L"no dialog (run find first, or it has closed)");
    return false;
}

LRESULT SendToList(UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = static_cast<DWORD_PTR>(LB_ERR);
    SendMessageTimeoutW(GetDlgItem(Dialog, ScriptListId), message, wParam, lParam,
                        SMTO_NORMAL, SendTimeoutMs, &result);
    return static_cast<LRESULT>(result);
}

// Waits until the dialog's thread has handled every message posted before
// this call: a message posted now is handled after them, either by the
// dialog's own loop or by the loop of a message box one of them opened.
// False when that did not happen within the timeout (a script still runs).
bool BarrierOnce(DWORD timeoutMs);

// A barrier past the question before a game's first protected Run, which
// is answered No as it shows, unless a test asked to answer it itself, and
// past the copy of the game's files that Yes starts: its window answers,
// but the Run goes on after it.
bool Barrier(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        // The background thread may answer the question while the barrier
        // passes through its box: the Run goes on after it.
        LONG declined = StoreQuestionsDeclined;
        DWORD spent = GetTickCount() - start;
        if (!BarrierOnce(spent < timeoutMs ? timeoutMs - spent : 0))
            return false;
        if (CopyingWindowShown()) {
            Sleep(20);
            continue;
        }
        if (!DeclineStoreQuestionShown() && StoreQuestionsDeclined == declined)
            return true;
    }
}

bool BarrierOnce(DWORD timeoutMs)
{
    HWND list = GetDlgItem(Dialog, ScriptListId);
    LPARAM token = ++BarrierToken;
    // The horizontal extent only matters to a list with WS_HSCROLL, which
    // KeshBat's list has not: a harmless place to leave a mark.
    if (!PostMessageW(list, LB_SETHORIZONTALEXTENT, token, 0))
        return false;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD_PTR extent = 0;
        if (SendMessageTimeoutW(list, LB_GETHORIZONTALEXTENT, 0, 0, SMTO_NORMAL, 200, &extent) &&
            static_cast<LPARAM>(extent) == token)
            return true;
        if (!IsWindow(Dialog) || GetTickCount() - start > timeoutMs)
            return false;
        Sleep(10);
    }
}

// Replies whether the posted work settled within arg `index` (ms).
void PostAndSettle(HWND target, UINT message, WPARAM wParam, LPARAM lParam, const Args& args,
                   std::size_t index)
{
    if (!PostMessageW(target, message, wParam, lParam)) {
        SendError(L"PostMessage failed");
        return;
    }
    DWORD timeout = static_cast<DWORD>(IntArg(args, index, 10000));
    bool settled = timeout > 0 ? Barrier(timeout) : false;
    Reply().Bool("ok", true).Bool("settled", settled).Send();
}

struct FindState {
    std::vector<DWORD> skipped;  // processes whose dialogs do not count
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialogs(HWND window, LPARAM param)
{
    FindState& state = *reinterpret_cast<FindState*>(param);
    // The process is looked at first: a skipped dialog may be busy running
    // a script, and asking it for its title would wait for it.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    for (DWORD skipped : state.skipped)
        if (process == skipped)
            return TRUE;
    if (ClassOf(window) == L"#32770" && TextOf(window) == L"KeshBat" && IsWindowVisible(window))
        state.found.push_back(window);
    return TRUE;
}

// find [timeout_ms [skipped_pid...]]: the visible top-level "#32770" window
// titled "KeshBat", of any process but the skipped ones.
void CmdFind(const Args& args)
{
    DWORD timeout = static_cast<DWORD>(IntArg(args, 1, 10000));
    DWORD start = GetTickCount();
    FindState state;
    for (std::size_t i = 2; i < args.size(); ++i)
        state.skipped.push_back(static_cast<DWORD>(IntArg(args, i, 0)));
    for (;;) {
        state.found.clear();
        EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&state));
        if (!state.found.empty() || GetTickCount() - start >= timeout)
            break;
        Sleep(20);
    }
    if (state.found.empty()) {
        Dialog = nullptr;
        SendError(L"no KeshBat dialog");
        return;
    }
    Dialog = state.found.front();
    GetWindowThreadProcessId(Dialog, &DialogProcess);
    Reply()
        .Bool("ok", true)
        .Int("hwnd", reinterpret_cast<LONG_PTR>(Dialog))
        .Int("pid", DialogProcess)
        .Int("count", static_cast<long long>(state.found.size()))
        .Send();
}

// click id [settle_ms]: the button's BN_CLICKED, posted as the button does.
void CmdClick(const Args& args)
{
    if (!RequireDialog())
        return;
    int id = static_cast<int>(IntArg(args, 1, 0));
    HWND control = GetDlgItem(Dialog, id);
    PostAndSettle(Dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(control), args, 2);
}

// use hwnd: makes this dialog, found earlier, the one the commands act on,
// when several KeshBat processes run at once.
void CmdUse(const Args& args)
{
    HWND window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(IntArg(args, 1, 0)));
    if (!IsWindow(window)) {
        SendError(L"no such window");
        return;
    }
    Dialog = window;
    GetWindowThreadProcessId(Dialog, &DialogProcess);
    Reply().Bool("ok", true).Send();
}

// Moves the pointer to the middle of `control` and presses the left button
// `clicks` times in quick succession, as hardware input: the clicks queue up
// for the dialog as a user's do, even while it is busy.
bool ClickWithMouse(HWND control, int clicks)
{
    RECT rect;
    if (!GetWindowRect(control, &rect))
        return false;
    SetForegroundWindow(Dialog);
    if (!SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2))
        return false;
    std::vector<INPUT> inputs;
    for (int i = 0; i < clicks; ++i)
        for (DWORD flag : { MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP }) {
            INPUT input = {};
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = flag;
            inputs.push_back(input);
        }
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
}

// mouse_click id clicks [settle_ms]: clicks the control with the real mouse;
// 2 clicks are a double-click. Replies whether the dialog then settled.
void CmdMouseClick(const Args& args)
{
    if (!RequireDialog())
        return;
    HWND control = GetDlgItem(Dialog, static_cast<int>(IntArg(args, 1, 0)));
    if (!control || !ClickWithMouse(control, static_cast<int>(IntArg(args, 2, 1)))) {
        SendError(L"the click could not be sent");
        return;
    }
    DWORD timeout = static_cast<DWORD>(IntArg(args, 3, 10000));
    Reply().Bool("ok", true).Bool("settled", Barrier(timeout)).Send();
}

// settle [timeout_ms]: waits for everything posted so far to be handled.
void CmdSettle(const Args& args)
{
    if (!RequireDialog())
        return;
    bool settled = Barrier(static_cast<DWORD>(IntArg(args, 1, 10000)));
    Reply().Bool("ok", true).Bool("settled", settled).Send();
}

// The text of entry `index`, read with the wide messages (the ANSI form
// comes back cut across processes); empty when the list refuses it.
std::wstring ListItemText(LRESULT index)
{
    LRESULT length = SendToList(LB_GETTEXTLEN, index, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring text(length + 1, L'\0');
    LRESULT copied = SendToList(LB_GETTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(copied > 0 ? copied : 0);
    return text;
}

std::string ListItemsJson(LRESULT count)
{
    std::string json = "[";
    for (LRESULT i = 0; i < count; ++i)
        json += (i ? ", " : "") + JsonString(ListItemText(i));
    return json + "]";
}

// list: every entry (wide LB_GETTEXT: the ANSI form comes back cut) and
// the selected index.
void CmdList(const Args&)
{
    if (!RequireDialog())
        return;
    LRESULT count = SendToList(LB_GETCOUNT, 0, 0);
    if (count == LB_ERR) {
        SendError(L"list box did not answer");
        return;
    }
    Reply()
        .Bool("ok", true)
        .Int("count", count)
        .Raw("items", ListItemsJson(count))
        .Int("selected", SendToList(LB_GETCURSEL, 0, 0))
        .Send();
}

// select index | select_text text: LB_SETCURSEL, as a click on the entry.
void CmdSelect(const Args& args)
{
    if (!RequireDialog())
        return;
    LRESULT index = -1;
    if (args[0] == L"select_text") {
        std::wstring wanted = args.size() > 1 ? args[1] : L"";
        LRESULT count = SendToList(LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count && index < 0; ++i) {
            if (ListItemText(i) == wanted)
                index = i;
        }
        if (index < 0) {
            SendError(L"no entry " + wanted);
            return;
        }
    } else {
        index = IntArg(args, 1, -1);
    }
    SendToList(LB_SETCURSEL, index, 0);
    Reply().Bool("ok", true).Int("selected", SendToList(LB_GETCURSEL, 0, 0)).Send();
}

// dblclick index [settle_ms]: selects the entry and sends the list's
// LBN_DBLCLK notification, as a double-click on it does.
void CmdDoubleClick(const Args& args)
{
    if (!RequireDialog())
        return;
    SendToList(LB_SETCURSEL, IntArg(args, 1, 0), 0);
    HWND list = GetDlgItem(Dialog, ScriptListId);
    PostAndSettle(Dialog, WM_COMMAND, MAKEWPARAM(ScriptListId, LBN_DBLCLK),
                  reinterpret_cast<LPARAM>(list), args, 2);
}

// escape [settle_ms]: Escape pressed and released on the focused control.
void CmdEscape(const Args& args)
{
    if (!RequireDialog())
        return;
    HWND target = FocusedWindow(Dialog);
    if (!target)
        target = Dialog;
    UINT scan = MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1 | (scan << 16));
    PostAndSettle(target, WM_KEYUP, VK_ESCAPE, 1 | (scan << 16) | 0xC0000000, args, 1);
}

// close: the title bar's close button.
void CmdClose(const Args&)
{
    if (!RequireDialog())
        return;
    bool posted = PostMessageW(Dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    Reply().Bool("ok", posted).Send();
}

// alive: the dialog exists and answers messages.
void CmdAlive(const Args&)
{
    Reply().Bool("ok", true).Bool("alive", DialogAlive()).Send();
}

// focus: the control that has the keyboard focus.
void CmdFocus(const Args&)
{
    if (!RequireDialog())
        return;
    HWND focus = FocusedWindow(Dialog);
    if (!focus) {
        SendError(L"no focus");
        return;
    }
    Reply().Bool("ok", true).Int("id", GetDlgCtrlID(focus)).Str("class", ClassOf(focus)).Send();
}

std::string RectJson(RECT rect)
{
    char json[96];
    std::snprintf(json, sizeof json, "[%ld, %ld, %ld, %ld]", rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top);
    return json;
}

BOOL CALLBACK AppendControl(HWND control, LPARAM param)
{
    std::string& json = *reinterpret_cast<std::string*>(param);
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, Dialog, reinterpret_cast<POINT*>(&rect), 2);
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\"id\": %d, \"style\": %lu, \"rect\": ",
                  GetDlgCtrlID(control), static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)));
    json += json.size() > 1 ? ", {" : "{";
    json += numbers + RectJson(rect) + ", \"class\": " + JsonString(ClassOf(control)) +
            ", \"text\": " + JsonString(TextOf(control)) + "}";
    return TRUE;
}

// geometry: the dialog's styles and rects, and every control's ID, class,
// text, style and rect (in client coordinates), in creation order.
void CmdGeometry(const Args&)
{
    if (!RequireDialog())
        return;
    RECT window, client;
    GetWindowRect(Dialog, &window);
    GetClientRect(Dialog, &client);
    std::string controls = "[";
    EnumChildWindows(Dialog, AppendControl, reinterpret_cast<LPARAM>(&controls));
    controls += "]";
    Reply()
        .Bool("ok", true)
        .Int("style", static_cast<DWORD>(GetWindowLongW(Dialog, GWL_STYLE)))
        .Int("exstyle", static_cast<DWORD>(GetWindowLongW(Dialog, GWL_EXSTYLE)))
        .Raw("window", RectJson(window))
        .Raw("client", RectJson(client))
        .Int("screen_width", GetSystemMetrics(SM_CXSCREEN))
        .Int("screen_height", GetSystemMetrics(SM_CYSCREEN))
        .Raw("controls", controls)
        .Send();
}

struct OwnedWindow {
    std::wstring caption;
    HWND found;
};

BOOL CALLBACK FindOwnedWindow(HWND window, LPARAM param)
{
    OwnedWindow& wanted = *reinterpret_cast<OwnedWindow*>(param);
    if (GetWindow(window, GW_OWNER) == Dialog && ClassOf(window) == L"#32770" &&
        IsWindowVisible(window) && TextOf(window) == wanted.caption) {
        wanted.found = window;
        return FALSE;
    }
    return TRUE;
}

std::string ListJson(HWND list)
{
    DWORD_PTR count = 0;
    SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, SendTimeoutMs, &count);
    std::string json = "[";
    for (DWORD_PTR i = 0; i < count && static_cast<LONG_PTR>(count) > 0; ++i) {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_NORMAL, SendTimeoutMs, &length);
        std::wstring text(length + 1, L'\0');
        DWORD_PTR copied = 0;
        SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]), SMTO_NORMAL,
                            SendTimeoutMs, &copied);
        text.resize(static_cast<LONG_PTR>(copied) > 0 ? copied : 0);
        json += (i ? ", " : "") + JsonString(text);
    }
    return json + "]";
}

BOOL CALLBACK AppendWindowControl(HWND control, LPARAM param)
{
    std::string& json = *reinterpret_cast<std::string*>(param);
    std::wstring kind = ClassOf(control);
    json += json.size() > 1 ? ", {" : "{";
    json += "\"id\": " + std::to_string(GetDlgCtrlID(control)) + ", \"class\": " + JsonString(kind) +
            ", \"text\": " + JsonString(TextOf(control)) +
            ", \"enabled\": " + (IsWindowEnabled(control) ? "true" : "false");
    if (kind == L"ListBox") {
        DWORD_PTR selected = 0;
        SendMessageTimeoutW(control, LB_GETCURSEL, 0, 0, SMTO_NORMAL, SendTimeoutMs, &selected);
        json += ", \"items\": " + ListJson(control) +
                ", \"selected\": " + std::to_string(static_cast<LONG_PTR>(selected));
    }
    json += "}";
    return TRUE;
}

// window caption [timeout_ms]: a window the dialog owns (not a message
// box) with this caption: its hwnd and every control's ID, class, text,
// whether it is enabled, and a list's entries and selection.
void CmdWindow(const Args& args)
{
    if (!RequireDialog())
        return;
    OwnedWindow wanted = { args.size() > 1 ? args[1] : L"", nullptr };
    DWORD timeout = static_cast<DWORD>(IntArg(args, 2, 10000));
    DWORD start = GetTickCount();
    for (;;) {
        EnumWindows(FindOwnedWindow, reinterpret_cast<LPARAM>(&wanted));
        if (wanted.found || GetTickCount() - start >= timeout)
            break;
        Sleep(20);
    }
    if (!wanted.found) {
        SendError(L"no window " + wanted.caption);
        return;
    }
    std::string controls = "[";
    EnumChildWindows(wanted.found, AppendWindowControl, reinterpret_cast<LPARAM>(&controls));
    Reply()
        .Bool("ok", true)
        .Int("hwnd", reinterpret_cast<LONG_PTR>(wanted.found))
        .Raw("controls", controls + "]")
        .Send();
}

// wclick hwnd id [settle_ms]: a button of that window clicked, as click;
// the window shares the dialog's thread, so the dialog's barrier settles it.
void CmdWindowClick(const Args& args)
{
    if (!RequireDialog())
        return;
    HWND window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(IntArg(args, 1, 0)));
    int id = static_cast<int>(IntArg(args, 2, 0));
    PostAndSettle(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(window, id)), args, 3);
}

// wselect hwnd id index [settle_ms]: selects a list's entry and notifies
// the window, as a click on it does.
void CmdWindowSelect(const Args& args)
{
    if (!RequireDialog())
        return;
    HWND window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(IntArg(args, 1, 0)));
    int id = static_cast<int>(IntArg(args, 2, 0));
    HWND list = GetDlgItem(window, id);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(list, LB_SETCURSEL, IntArg(args, 3, 0), 0, SMTO_NORMAL, SendTimeoutMs,
                        &result);
    PostAndSettle(window, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list),
                  args, 4);
}

using Command = void (*)(const Args&);

const std::map<std::wstring, Command> Commands = {
    { L"find", CmdFind },       { L"click", CmdClick },       { L"settle", CmdSettle },
    { L"list", CmdList },       { L"select", CmdSelect },     { L"select_text", CmdSelect },
    { L"dblclick", CmdDoubleClick },                          { L"escape", CmdEscape },
    { L"close", CmdClose },     { L"alive", CmdAlive },       { L"focus", CmdFocus },
    { L"geometry", CmdGeometry },                             { L"box", CmdBox },
    { L"answer", CmdAnswer },   { L"reg_set", CmdRegSet },    { L"reg_delete", CmdRegDelete },
    { L"hold", CmdHold },       { L"release", CmdRelease },   { L"kill", CmdKill },
    { L"open_probe", CmdOpenProbe },                          { L"procs", CmdProcs },
    { L"use", CmdUse },         { L"mouse_click", CmdMouseClick },
    { L"start_limited", CmdStartLimited },                    { L"exit_code", CmdExitCode },
    { L"decline_store", CmdDeclineStore },                    { L"window", CmdWindow },
    { L"wclick", CmdWindowClick },                            { L"wselect", CmdWindowSelect },
    { L"box_enter", CmdBoxEnter },
    { L"fs_lock", CmdFsLock }, { L"fs_unlock", CmdFsUnlock }, { L"fs_call", CmdFsCall },
};

} // namespace

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, SendTimeoutMs, &length))
        return std::wstring();
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]),
                             SMTO_NORMAL, SendTimeoutMs, &copied))
        return std::wstring();
    text.resize(copied);
    return text;
}

HWND FocusedWindow(HWND window)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

long long IntArg(const Args& args, std::size_t index, long long fallback)
{
    if (index >= args.size() || args[index].empty())
        return fallback;
    return std::wcstoll(args[index].c_str(), nullptr, 0);
}

int wmain()
{
    BarrierToken = static_cast<LPARAM>(GetCurrentProcessId() & 0x7FFF) << 16;
    StartDecliningInBackground();
    Args args;
    while (ReadCommand(args)) {
        if (args[0] == L"quit") {
            Reply().Bool("ok", true).Send();
            break;
        }
        auto command = Commands.find(args[0]);
        if (command == Commands.end())
            SendError(L"unknown command " + args[0]);
        else
            command->second(args);
    }
    return 0;
}
