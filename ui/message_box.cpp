#include "ui/message_box.h"

#include <cwchar>

#include "ui/messages.h"

void ShowErrorBox(HWND owner, const wchar_t* text)
{
    MessageBoxW(owner, text, ErrorCaption, MB_OK);
}

void ShowErrorBox(HWND owner, const wchar_t* text, const wchar_t* folder)
{
    // Every text of the tool fits the room for it; a folder is a path,
    // never longer than MAX_PATH.
    const std::size_t TextRoom = 511;
    wchar_t joined[TextRoom + 1 + MAX_PATH + 1];
    const std::size_t textLength = wcsnlen(text, TextRoom);
    const std::size_t folderLength = wcsnlen(folder, MAX_PATH);
    std::wmemcpy(joined, text, textLength);
    joined[textLength] = L'\n';
    std::wmemcpy(joined + textLength + 1, folder, folderLength);
    joined[textLength + 1 + folderLength] = L'\0';
    ShowErrorBox(owner, joined);
}

bool AskDisclaimer(HWND owner)
{
    return MessageBoxW(owner, DisclaimerText, L"", MB_YESNO) == IDYES;
}

int AskRestartAsAdministrator(HWND owner)
{
    return MessageBoxW(owner, MsgNeedsAdministrator, AdminCaption, MB_YESNOCANCEL);
}
