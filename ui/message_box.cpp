/*
 * Builds and shows the tool's message boxes with MessageBoxW, taking captions and texts from
 * ui/messages.h. Longer texts are composed with TextBuilder in fixed stack buffers before they are
 * shown. The two-argument ShowErrorBox and AskYesNo are the shared ends that the composed variants
 * call.
 */
#include "ui/message_box.h"

#include "ui/messages.h"
#include "ui/text_builder.h"

void ShowErrorBox(HWND owner, const wchar_t* text)
{
    MessageBoxW(owner, text, ErrorCaption, MB_OK);
}

void ShowErrorBox(HWND owner, const wchar_t* text, const wchar_t* folder)
{
    // Every text of the tool fits the room for it; a folder is a path,
    // never longer than MAX_PATH.
    wchar_t joined[512 + MAX_PATH + 1];
    // The builder is given the array's element count, not its size in bytes.
    TextBuilder out = StartText(joined, sizeof joined / sizeof joined[0]);
    Append(out, text);
    Append(out, L"\n");
    Append(out, folder);
    ShowErrorBox(owner, joined);
}

bool AskDisclaimer(HWND owner)
{
    return MessageBoxW(owner, DisclaimerText, L"", MB_YESNO) == IDYES;
}

int AskRestartAsAdministrator(HWND owner)
{
    // The raw MessageBoxW result is returned so the caller can tell Cancel from No.
    return MessageBoxW(owner, MsgNeedsAdministrator, AdminCaption, MB_YESNOCANCEL);
}

bool AskKeepCopy(HWND owner, const wchar_t* tree, unsigned long long bytes,
                 unsigned long long files, const wchar_t* storeRoot,
                 unsigned long long freeBytes, unsigned long long sparseFiles)
{
    wchar_t text[3 * MAX_PATH + 1024];
    TextBuilder out = StartText(text, sizeof text / sizeof text[0]);
    Append(out, MsgKeepCopy);
    Append(out, L"\n\n");
    Append(out, MsgKeepCopyFolder);
    Append(out, L"\n");
    Append(out, tree);
    Append(out, L"\n");
    Append(out, MsgKeepCopyHolds);
    AppendSize(out, bytes);
    Append(out, L" in ");
    AppendNumber(out, files);
    Append(out, MsgKeepCopyFiles);
    Append(out, L"\n");
    Append(out, storeRoot);
    Append(out, L"\n");
    Append(out, MsgKeepCopyFree);
    AppendSize(out, freeBytes);
    Append(out, MsgKeepCopyFreeEnd);
    // The line about sparse files appears only when there are any.
    if (sparseFiles > 0) {
        Append(out, L"\n");
        AppendNumber(out, sparseFiles);
        Append(out, MsgKeepCopySparse);
    }
    Append(out, L"\n\n");
    Append(out, MsgKeepCopyNo);
    // Through AskYesNo, Yes stays the default button, unlike AskYesNoWarning.
    return AskYesNo(owner, text);
}

bool AskYesNo(HWND owner, const wchar_t* text)
{
    return MessageBoxW(owner, text, AdminCaption, MB_YESNO) == IDYES;
}

bool AskYesNoWarning(HWND owner, const wchar_t* text)
{
    return MessageBoxW(owner, text, AdminCaption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) ==
           IDYES;
}

void ShowNote(HWND owner, const wchar_t* text)
{
    MessageBoxW(owner, text, AdminCaption, MB_OK);
}
