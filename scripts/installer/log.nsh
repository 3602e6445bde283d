; The log: every run of setup.exe or of the uninstaller appends what it did,
; and why it failed, to LOG_FILE, for administrators and silent runs. The file
; is UTF-16 with a byte-order mark, so any language and path reads back; each
; line also goes to the details list. A log that cannot be written fails
; nothing.
;
; Include after LogicLib, with PRODUCT defined. ${Log} "text" writes a line,
; from the installer and the uninstaller alike.

!define LOG_FILE "$TEMP\${PRODUCT}-setup.log"

!macro LOG_FUNCTIONS un
    ; Appends the text on the stack.
    Function ${un}WriteLog
        Exch $R9
        Push $R8
        Push $R7
        DetailPrint "$R9"
        ClearErrors
        FileOpen $R8 "${LOG_FILE}" a
        ${IfNot} ${Errors}
            FileSeek $R8 0 END $R7
            ${If} $R7 == 0
                FileWriteWord $R8 0xFEFF
            ${EndIf}
            FileWriteUTF16LE $R8 "$R9$\r$\n"
            FileClose $R8
        ${EndIf}
        Pop $R7
        Pop $R8
        Pop $R9
    FunctionEnd
!macroend
!insertmacro LOG_FUNCTIONS ""
!insertmacro LOG_FUNCTIONS "un."

!macro LOG text
    Push "${text}"
    !ifdef __UNINSTALL__
        Call un.WriteLog
    !else
        Call WriteLog
    !endif
!macroend
!define Log "!insertmacro LOG"
