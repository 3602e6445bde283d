; The two shortcut files, where the launcher writes them: on the Desktop and
; in the Start menu under USERPROFILE, not the shell's (possibly redirected)
; folders, with the launcher's own bytes. The Start-menu folders are made when
; missing, the Desktop never. A file that cannot be written fails nothing: the
; log says so, and the launcher writes it again at every start. The
; uninstaller removes both by the same paths.
;
; Include after log.nsh, with PRODUCT, SHORTCUT_FILE, SHORTCUT_CONTENT and the
; folders under USERPROFILE, SHORTCUT_DESKTOP and SHORTCUT_START_MENU, defined
; (scripts/product/product.py declares them, for the launcher too).

; Writes the shortcut file $R0 as the launcher does: the same bytes, the file
; opened in place (OPEN_ALWAYS) and emptied, never deleted or created anew,
; so that a hidden one stays hidden and a read-only one is refused and left
; as it is. Errors set when it cannot be written.
Function WriteShortcut
    ClearErrors
    ; GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
    ; FILE_ATTRIBUTE_NORMAL
    System::Call 'kernel32::CreateFileW(w R0, i 0x40000000, i 3, p 0, i 4, i 0x80, p 0) p .R1'
    ${If} $R1 == -1
        SetErrors
        Return
    ${EndIf}
    ; Opened at its start: an existing file is cut there.
    System::Call 'kernel32::SetEndOfFile(p R1) i .R2'
    ${If} $R2 == 0
        FileClose $R1
        SetErrors
        Return
    ${EndIf}
    FileWrite $R1 "${SHORTCUT_CONTENT}"
    FileClose $R1
FunctionEnd

Function WriteShortcuts
    ReadEnvStr $R3 USERPROFILE
    ${If} $R3 == ""
        Return
    ${EndIf}
    StrCpy $R0 "$R3\${SHORTCUT_DESKTOP}\${SHORTCUT_FILE}"
    Call WriteShortcut
    ${If} ${Errors}
        ${LogShown} $R0 "$(ShortcutNotWritten)" "The shortcut $R0 cannot be written; ${PRODUCT} writes it again at its next start."
    ${EndIf}
    CreateDirectory "$R3\${SHORTCUT_START_MENU}"
    StrCpy $R0 "$R3\${SHORTCUT_START_MENU}\${SHORTCUT_FILE}"
    Call WriteShortcut
    ${If} ${Errors}
        ${LogShown} $R0 "$(ShortcutNotWritten)" "The shortcut $R0 cannot be written; ${PRODUCT} writes it again at its next start."
    ${EndIf}
FunctionEnd

; A file already gone is no error; a file of the same name elsewhere (a
; Desktop the shell redirects) is not ours and stays.
Function un.RemoveShortcuts
    ReadEnvStr $0 USERPROFILE
    ${If} $0 != ""
        Delete "$0\${SHORTCUT_DESKTOP}\${SHORTCUT_FILE}"
        Delete "$0\${SHORTCUT_START_MENU}\${SHORTCUT_FILE}"
    ${EndIf}
FunctionEnd
