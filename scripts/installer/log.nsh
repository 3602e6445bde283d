; The log: every run of setup.exe or of the uninstaller appends what it did,
; and why it failed, to LOG_FILE, for administrators and silent runs. Its lines
; are in English whatever language the wizard speaks, each after the local
; date and time: a line when the run starts (version, folder, command line),
; one for each file or shortcut it could not write or remove, and one with the
; result and its exit code. The file is UTF-16 with a byte-order mark, so any
; path reads back. A log that cannot be written fails nothing. What the user
; should see goes to the wizard's details list too, in the wizard's language.
;
; Include after LogicLib and FileFunc, with PRODUCT defined. ${Log} "text"
; writes a line, from the installer and the uninstaller alike; ${LogShown}
; VALUE "$(Message)" "text" also shows the message, with $0 standing for VALUE.

!define LOG_FILE "$TEMP\${LOG_NAME}"

!macro LOG_FUNCTIONS un
    ; Appends the text on the stack. Every register is as it was.
    Function ${un}WriteLog
        Exch $R9
        Push $R8
        Push $R7
        Push $R6
        Push $R5
        Push $R4
        Push $R3
        Push $R2
        Push $R1
        Push $R0
        ; Day, month, year, weekday, hour, minute, second.
        ${GetTime} "" "L" $R0 $R1 $R2 $R3 $R4 $R5 $R6
        ClearErrors
        FileOpen $R8 "${LOG_FILE}" a
        ${IfNot} ${Errors}
            FileSeek $R8 0 END $R7
            ${If} $R7 == 0
                FileWriteWord $R8 0xFEFF
            ${EndIf}
            FileWriteUTF16LE $R8 "$R2-$R1-$R0 $R4:$R5:$R6 $R9$\r$\n"
            FileClose $R8
        ${EndIf}
        Pop $R0
        Pop $R1
        Pop $R2
        Pop $R3
        Pop $R4
        Pop $R5
        Pop $R6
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

!macro LOG_SHOWN value shown text
    Push $0
    StrCpy $0 "${value}"
    DetailPrint "${shown}"
    Pop $0
    ${Log} "${text}"
!macroend
!define LogShown "!insertmacro LOG_SHOWN"
