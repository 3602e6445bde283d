; The uninstall entry, HKCU\UNINSTALL_KEY: what Settings > Apps lists and
; deployment tools read. WriteEntry writes every value for the installation
; in $INSTDIR. Before that, KeepEarlierEntry notes whether the entry stood for
; a whole installation (its folder holding the exe and the uninstaller) and
; saves its values; PutBackEntry, on a failure, puts them back value by value,
; or removes an entry that stood for no whole installation.
;
; Include after LogicLib and FileFunc, with PRODUCT, COMPANY, VERSION,
; EXE_NAME, UNINSTALLER, APP_URL and UNINSTALL_KEY defined.

Var oldLocation ; the entry's InstallLocation before this run, "" without one
Var oldWhole ; 1 when that folder held a whole installation
Var entryTouched ; 1 once this run has begun to write the entry

; The entry's values, as a list that declares, saves and restores them.
!macro ENTRY_VALUES op
    !insertmacro ${op} Str DisplayName
    !insertmacro ${op} Str DisplayVersion
    !insertmacro ${op} Str Publisher
    !insertmacro ${op} Str DisplayIcon
    !insertmacro ${op} Str InstallLocation
    !insertmacro ${op} Str UninstallString
    !insertmacro ${op} Str QuietUninstallString
    !insertmacro ${op} DWORD NoModify
    !insertmacro ${op} DWORD NoRepair
    !insertmacro ${op} DWORD EstimatedSize
    !insertmacro ${op} Str InstallDate
    !insertmacro ${op} Str URLInfoAbout
    !insertmacro ${op} DWORD InstallerLanguage
!macroend
!macro ENTRY_DECLARE type name
    Var old${name}
!macroend
!macro ENTRY_SAVE type name
    ReadReg${type} $old${name} HKCU "${UNINSTALL_KEY}" "${name}"
!macroend
!macro ENTRY_RESTORE type name
    ${If} $old${name} != ""
        WriteReg${type} HKCU "${UNINSTALL_KEY}" "${name}" $old${name}
    ${EndIf}
!macroend
!insertmacro ENTRY_VALUES ENTRY_DECLARE

; Notes the entry as it stands before this run changes anything.
Function KeepEarlierEntry
    StrCpy $oldWhole 0
    ReadRegStr $oldLocation HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $oldLocation != ""
    ${AndIf} ${FileExists} "$oldLocation\${EXE_NAME}"
    ${AndIf} ${FileExists} "$oldLocation\${UNINSTALLER}"
        StrCpy $oldWhole 1
        !insertmacro ENTRY_VALUES ENTRY_SAVE
    ${EndIf}
FunctionEnd

; $0 = size of the file $1 in KiB, rounded up; 0 when it cannot be read.
Function FileSizeKiB
    StrCpy $0 0
    ClearErrors
    FileOpen $2 "$1" r
    ${IfNot} ${Errors}
        FileSeek $2 0 END $0
        FileClose $2
        IntOp $0 $0 + 1023
        IntOp $0 $0 / 1024
    ${EndIf}
FunctionEnd

; Errors set when a value cannot be written.
Function WriteEntry
    StrCpy $entryTouched 1
    StrCpy $1 "$INSTDIR\${EXE_NAME}"
    Call FileSizeKiB
    StrCpy $3 $0
    StrCpy $1 "$INSTDIR\${UNINSTALLER}"
    Call FileSizeKiB
    IntOp $3 $3 + $0
    ClearErrors
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $3
    ${GetTime} "" "L" $0 $1 $2 $4 $5 $6 $7
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${APP_URL}"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "InstallerLanguage" $LANGUAGE
FunctionEnd

; Puts the entry back as it stood before this run; runs once.
Function PutBackEntry
    ${If} $oldWhole == 1
        ${If} $entryTouched == 1
            DeleteRegKey HKCU "${UNINSTALL_KEY}"
            !insertmacro ENTRY_VALUES ENTRY_RESTORE
        ${EndIf}
    ${Else}
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
    StrCpy $entryTouched 0
FunctionEnd
