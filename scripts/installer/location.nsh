; Where the installation lives, and moving it. Without /D=, setup.exe
; installs into the folder the entry names (InstallLocation), wherever an
; earlier run put it. With a /D= folder other than that one, the installation
; moves: once the new folder holds the whole installation, the old one loses
; the exe, the uninstaller and the notices, and goes when nothing else is left
; in it. An uninstaller in a folder the entry does not name removes its own
; files only: the entry and the shortcuts belong to the live installation.
;
; Include after LogicLib, FileFunc, log.nsh, entry.nsh and place.nsh, with
; UNINSTALL_KEY, EXE_NAME, UNINSTALLER and NOTICES defined.

; Whether $R0 and $R1 name the same folder; $R2 = 1 or 0.
!macro SAME_FOLDER
    GetFullPathName $R3 "$R0"
    GetFullPathName $R4 "$R1"
    StrCpy $R2 0
    ${If} $R3 == $R4 ; NSIS compares without regard to case, as Windows does
        StrCpy $R2 1
    ${EndIf}
!macroend

; In .onInit: $INSTDIR becomes the entry's folder unless /D= names one. NSIS
; cuts /D= off $CMDLINE, so the process's own command line is asked.
Function KeepEntryFolder
    System::Call 'kernel32::GetCommandLineW() w .r0'
    ClearErrors
    ${GetOptions} $0 "/D=" $1
    ${If} ${Errors}
        ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $1 != ""
            StrCpy $INSTDIR $1
        ${EndIf}
    ${EndIf}
FunctionEnd

; Once the new installation is whole: when the entry named another folder
; before this run, that folder loses our files.
Function LeaveOldFolder
    ${If} $oldLocation != ""
        StrCpy $R0 $oldLocation
        StrCpy $R1 $INSTDIR
        !insertmacro SAME_FOLDER
        ${If} $R2 == 0
            StrCpy $R0 "$oldLocation\${EXE_NAME}"
            Call RemoveOrLog
            StrCpy $R0 "$oldLocation\${UNINSTALLER}"
            Call RemoveOrLog
            StrCpy $R0 "$oldLocation\${NOTICES}"
            Call RemoveOrLog
            StrCpy $R0 $oldLocation
            Call RemoveLeftovers
            RMDir "$oldLocation"
        ${EndIf}
    ${EndIf}
FunctionEnd

; In the uninstaller: $R5 = 1 when the entry is this installation's (it names
; this folder, or no folder), else 0; $R6 = the folder it names.
Function un.EntryIsOurs
    StrCpy $R2 1
    ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 != ""
        StrCpy $R1 $INSTDIR
        !insertmacro SAME_FOLDER
    ${EndIf}
    StrCpy $R5 $R2
    StrCpy $R6 $R0
FunctionEnd
