// The message boxes KeshBat shows: finding one, reading it, answering it.
#include "driver.h"

#include "protocol.h"

#include <cwchar>

namespace {

// The static that holds a message box's text.
const int BoxTextId = 0xFFFF;

// The first line of the question before a game's first protected Run,
// which the harness answers No unless a test asks otherwise.
const wchar_t StoreQuestion[] =
    L"May KeshBat keep a copy of this game's files, so that every patch run from it can be undone?";
volatile bool DecliningStoreQuestion = true;

// A message box of the dialog: owned by it, or by a window it owns (the
// history window), and showing a box's text static.
BOOL CALLBACK FindOwnedBox(HWND window, LPARAM param)
{
    HWND owner = GetWindow(window, GW_OWNER);
    if (owner != nullptr && (owner == Dialog || GetWindow(owner, GW_OWNER) == Dialog) &&
        ClassOf(window) == L"#32770" && IsWindowVisible(window) && GetDlgItem(window, BoxTextId)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

HWND OwnedBox()
{
    HWND box = nullptr;
    EnumWindows(FindOwnedBox, reinterpret_cast<LPARAM>(&box));
    return box;
}

void ClickAndWait(HWND box, int id, DWORD timeout)
{
    HWND button = GetDlgItem(box, id);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    DWORD start = GetTickCount();
    while (IsWindow(box) && GetTickCount() - start < timeout)
        Sleep(10);
}

HWND WaitForBox(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND box = OwnedBox();
        if (box && DeclineStoreQuestion(box))
            continue;
        if (box || GetTickCount() - start >= timeoutMs)
            return box;
        Sleep(20);
    }
}

struct BoxContents {
    std::string buttons = "[";
    int defaultButton = 0;   // the ID of the visible BS_DEFPUSHBUTTON, if any
    bool hasIcon = false;
    HWND icon = nullptr;     // the static showing it
};

BOOL CALLBACK ReadBoxControl(HWND control, LPARAM param)
{
    BoxContents& box = *reinterpret_cast<BoxContents*>(param);
    if (!IsWindowVisible(control))
        return TRUE;
    LONG style = GetWindowLongW(control, GWL_STYLE);
    std::wstring kind = ClassOf(control);
    if (kind == L"Button") {
        int id = GetDlgCtrlID(control);
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            box.defaultButton = id;
        box.buttons += box.buttons.size() > 1 ? ", " : "";
        box.buttons += "{\"id\": " + std::to_string(id) + ", \"text\": " +
                       JsonString(TextOf(control)) + "}";
    } else if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
        // A hidden or empty icon static draws nothing the user could see.
        DWORD_PTR icon = 0;
        SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_NORMAL, SendTimeoutMs, &icon);
        if (icon) {
            box.hasIcon = true;
            box.icon = control;
        }
    }
    return TRUE;
}

// `width` x `height` pixels of 32 bits, top row first, drawn on through `dc`.
struct Pixels {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    DWORD* bits = nullptr;

    bool Make(int width, int height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* raw = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
        bits = static_cast<DWORD*>(raw);
        return dc && bitmap && SelectObject(dc, bitmap);
    }
    ~Pixels()
    {
        if (dc)
            DeleteDC(dc);
        if (bitmap)
            DeleteObject(bitmap);
    }
};

// Which of the system's icons the static `control` shows, by its pixels
// on the screen: each icon is drawn at the static's size on the
// background the static shows at its corner, and the one that gives
// every pixel names it. The icon's handle is the box's process's own and
// tells another process nothing. "other" when none matches (also while
// the box is not painted yet, or is covered).
std::string IconName(HWND control)
{
    static const struct {
        const wchar_t* id;
        const char* name;
    } icons[] = {
        { IDI_WARNING, "warning" },
        { IDI_ERROR, "error" },
        { IDI_QUESTION, "question" },
        { IDI_INFORMATION, "information" },
    };
    RECT rect;
    if (!GetWindowRect(control, &rect))
        return "other";
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Pixels shown;
    if (width <= 0 || height <= 0 || !shown.Make(width, height))
        return "other";
    HDC screen = GetDC(nullptr);
    const bool grabbed = BitBlt(shown.dc, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    GdiFlush();
    if (!grabbed)
        return "other";
    for (const auto& icon : icons) {
        Pixels drawn;
        if (!drawn.Make(width, height))
            return "other";
        for (std::size_t i = 0; i < count; ++i)
            drawn.bits[i] = shown.bits[0];
        DrawIconEx(drawn.dc, 0, 0, LoadIconW(nullptr, icon.id), width, height, 0, nullptr,
                   DI_NORMAL);
        GdiFlush();
        std::size_t same = 0;
        while (same < count && (drawn.bits[same] & 0xFFFFFF) == (shown.bits[same] & 0xFFFFFF))
            ++same;
        if (same == count)
            return icon.name;
    }
    return "other";
}

// The icon's name as soon as the box has painted it, within `timeoutMs`.
std::string WaitForIconName(HWND control, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        std::string name = IconName(control);
        if (name != "other" || GetTickCount() - start >= timeoutMs)
            return name;
        Sleep(50);
    }
}

} // namespace

volatile LONG StoreQuestionsDeclined = 0;

bool DeclineStoreQuestion(HWND box)
{
    if (!DecliningStoreQuestion || !box)
        return false;
    std::wstring text = TextOf(GetDlgItem(box, BoxTextId));
    if (text.compare(0, std::wcslen(StoreQuestion), StoreQuestion) != 0)
        return false;
    // Counted before the click: a barrier that finds the box gone finds
    // the count moved.
    InterlockedIncrement(&StoreQuestionsDeclined);
    ClickAndWait(box, IDNO, 10000);
    return true;
}

BOOL CALLBACK FindCopyingWindow(HWND window, LPARAM param)
{
    if (GetWindow(window, GW_OWNER) == Dialog && ClassOf(window) == L"#32770" &&
        IsWindowVisible(window) && !GetDlgItem(window, BoxTextId) && TextOf(window) == L"KeshBat") {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

bool CopyingWindowShown()
{
    HWND window = nullptr;
    EnumWindows(FindCopyingWindow, reinterpret_cast<LPARAM>(&window));
    return window != nullptr;
}

bool DeclineStoreQuestionShown()
{
    return DeclineStoreQuestion(OwnedBox());
}

namespace {

BOOL CALLBACK DeclineAnyStoreQuestion(HWND window, LPARAM)
{
    if (ClassOf(window) == L"#32770" && IsWindowVisible(window) && GetDlgItem(window, BoxTextId))
        DeclineStoreQuestion(window);
    return TRUE;
}

// A test may answer a disclaimer and go on without waiting for the dialog
// (reading files while the script runs): the question that follows is
// answered all the same, whichever KeshBat shows it.
DWORD WINAPI DeclineInBackground(void*)
{
    for (;;) {
        Sleep(20);
        if (DecliningStoreQuestion)
            EnumWindows(DeclineAnyStoreQuestion, 0);
    }
}

} // namespace

void StartDecliningInBackground()
{
    CreateThread(nullptr, 0, DeclineInBackground, nullptr, 0, nullptr);
}

// decline_store 0|1: whether the question before a game's first protected
// Run is answered No as soon as it shows (the default), or left to the test.
void CmdDeclineStore(const Args& args)
{
    DecliningStoreQuestion = IntArg(args, 1, 1) != 0;
    Reply().Bool("ok", true).Send();
}

// box [timeout_ms]: the message box owned by the dialog: caption, text,
// visible buttons, default button, whether it shows an icon and which:
// "warning", "error", "question", "information", "other", or "" for none.
void CmdBox(const Args& args)
{
    HWND box = WaitForBox(static_cast<DWORD>(IntArg(args, 1, 10000)));
    if (!box) {
        SendError(L"no message box");
        return;
    }
    BoxContents contents;
    EnumChildWindows(box, ReadBoxControl, reinterpret_cast<LPARAM>(&contents));
    contents.buttons += "]";
    DWORD_PTR defId = 0;
    SendMessageTimeoutW(box, DM_GETDEFID, 0, 0, SMTO_NORMAL, SendTimeoutMs, &defId);
    HWND focus = FocusedWindow(box);
    Reply()
        .Bool("ok", true)
        .Int("hwnd", reinterpret_cast<LONG_PTR>(box))
        .Str("caption", TextOf(box))
        .Str("text", TextOf(GetDlgItem(box, BoxTextId)))
        .Raw("buttons", contents.buttons)
        .Int("defid", HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : 0)
        .Int("default_style", contents.defaultButton)
        .Int("focus", focus ? GetDlgCtrlID(focus) : 0)
        .Bool("has_icon", contents.hasIcon)
        .Str("icon", contents.icon ? Utf8ToWide(WaitForIconName(contents.icon, 3000)) : L"")
        .Send();
}

// answer id [timeout_ms]: clicks the box's button and waits for the box to
// go away.
void CmdAnswer(const Args& args)
{
    HWND box = OwnedBox();
    if (!box) {
        SendError(L"no message box to answer");
        return;
    }
    int id = static_cast<int>(IntArg(args, 1, IDOK));
    HWND button = GetDlgItem(box, id);
    if (!button) {
        SendError(L"the box has no button " + std::to_wstring(id));
        return;
    }
    ClickAndWait(box, id, static_cast<DWORD>(IntArg(args, 2, 10000)));
    Reply().Bool("ok", true).Bool("closed", !IsWindow(box)).Send();
}

// box_enter [timeout_ms]: Enter pressed and released on the control that
// has the box's keyboard focus, as the player answers with the keyboard;
// waits for the box to go away.
void CmdBoxEnter(const Args& args)
{
    HWND box = OwnedBox();
    if (!box) {
        SendError(L"no message box to answer");
        return;
    }
    HWND target = FocusedWindow(box);
    if (!target)
        target = box;
    UINT scan = MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, VK_RETURN, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, VK_RETURN, 1 | (scan << 16) | 0xC0000000);
    DWORD timeout = static_cast<DWORD>(IntArg(args, 1, 10000));
    DWORD start = GetTickCount();
    while (IsWindow(box) && GetTickCount() - start < timeout)
        Sleep(10);
    Reply().Bool("ok", true).Bool("closed", !IsWindow(box)).Send();
}
