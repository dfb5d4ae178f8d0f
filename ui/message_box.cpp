#include "ui/message_box.h"

#include "ui/messages.h"

void ShowErrorBox(HWND owner, const char* text)
{
    MessageBoxA(owner, text, ErrorCaption, MB_OK);
}

bool AskDisclaimer(HWND owner)
{
    return MessageBoxA(owner, DisclaimerText, "", MB_YESNO) == IDYES;
}

int AskRestartAsAdministrator(HWND owner)
{
    return MessageBoxA(owner, MsgNeedsAdministrator, AdminCaption, MB_YESNOCANCEL);
}
