; Placing the files, and putting them back. Windows refuses to delete or
; overwrite a file that a virus scanner or indexer holds with delete sharing,
; or a running launcher's image, but renames it. So each new file is written
; beside the old one as FILE.new, the old one is renamed aside (FILE.old0 to
; FILE.old9) and the new one renamed into place; the old files are deleted
; only once the entry stands for the new installation. Until then RollBack
; puts the earlier installation back exactly as it was: the new files out,
; the old ones renamed back, the entry as it stood, a folder this run made
; removed when empty. Files left aside by a cut-off run or a running launcher
; are cleared at the next run.
;
; Include after log.nsh and entry.nsh, with EXE_NAME, UNINSTALLER and NOTICES
; defined.

Var madeFolder ; 1 when this run created the install folder
Var placedExe ; 1 once the new exe stands in place
Var placedUninstaller ; likewise the new uninstaller
Var asideExe ; where the earlier exe was moved, "" when there was none
Var asideUninstaller ; likewise the earlier uninstaller
Var placedNotices ; likewise the notices
Var asideNotices

; Functions both the installer and the uninstaller call: NSIS wants each
; defined twice, the second time with the "un." prefix.
!macro PLACE_FUNCTIONS un
    ; Moves the file $R0 aside, to "$R0.old0" ... "$R0.old9"; $R1 is its new
    ; name, or "" when it cannot be moved. Windows renames a running image
    ; and a file that another process holds with delete sharing, where it
    ; would refuse to delete or overwrite it; a name still taken by such a
    ; file from an earlier run is passed over.
    Function ${un}MoveAside
        Push $R2
        StrCpy $R2 0
        ${Do}
            StrCpy $R1 "$R0.old$R2"
            Delete "$R1"
            ClearErrors
            Rename "$R0" "$R1"
            ${IfNot} ${Errors}
                Pop $R2
                Return
            ${EndIf}
            IntOp $R2 $R2 + 1
        ${LoopUntil} $R2 > 9
        StrCpy $R1 ""
        Pop $R2
    FunctionEnd

    ; Removes the file $R0 for good: moved aside first, so that a reader
    ; holding it with delete sharing cannot leave its name standing until it
    ; lets go. Errors set, and the file put back, when it cannot be removed
    ; (a running launcher).
    Function ${un}RemoveFile
        ClearErrors
        ${IfNot} ${FileExists} "$R0"
            Return
        ${EndIf}
        Call ${un}MoveAside
        ${If} $R1 == ""
            SetErrors
            Return
        ${EndIf}
        ClearErrors
        Delete "$R1"
        ${If} ${Errors}
            Rename "$R1" "$R0"
            SetErrors
        ${EndIf}
    FunctionEnd

    ; Leftovers of earlier runs in the folder $R0: files moved aside while a
    ; launcher ran, temporary files of a run that was cut off.
    Function ${un}RemoveLeftovers
        Delete "$R0\${EXE_NAME}.old?"
        Delete "$R0\${UNINSTALLER}.old?"
        Delete "$R0\${NOTICES}.old?"
        Delete "$R0\${EXE_NAME}.new"
        Delete "$R0\${UNINSTALLER}.new"
        Delete "$R0\${NOTICES}.new"
    FunctionEnd
!macroend
!insertmacro PLACE_FUNCTIONS ""
!insertmacro PLACE_FUNCTIONS "un."

; Puts FILE.new in the place of FILE in the install folder, noting that it
; did (PLACED = 1) and where the earlier FILE went (ASIDE), or fails the
; section (FAIL).
!macro PLACE file placed aside
    StrCpy $R0 "$INSTDIR\${file}"
    Call PlaceFile
    ${If} ${Errors}
        StrCpy $0 $R0
        !insertmacro FAIL "$(InUse)" "$0 cannot be moved aside to be replaced; another program holds it open"
    ${EndIf}
    StrCpy ${placed} 1
    StrCpy ${aside} $R1
!macroend

; Undoes PLACE: the new FILE out, the earlier one back.
!macro PUT_BACK file placed aside
    ${If} ${placed} == 1
        Delete "$INSTDIR\${file}"
        StrCpy ${placed} 0
    ${EndIf}
    ${If} ${aside} != ""
        Rename "${aside}" "$INSTDIR\${file}"
        StrCpy ${aside} ""
    ${EndIf}
!macroend

; Puts "$R0.new" in the place of $R0; the earlier $R0 goes aside, to $R1
; ("" when there was none). Errors set, and nothing changed, when it cannot.
Function PlaceFile
    StrCpy $R1 ""
    ${If} ${FileExists} "$R0"
        Call MoveAside
        ${If} $R1 == ""
            SetErrors
            Return
        ${EndIf}
    ${EndIf}
    ClearErrors
    Rename "$R0.new" "$R0"
    ${If} ${Errors}
        ${If} $R1 != ""
            Rename "$R1" "$R0"
            StrCpy $R1 ""
        ${EndIf}
        SetErrors
    ${EndIf}
FunctionEnd

; Deletes the earlier file moved aside to $R0 ("" for none), once the new
; installation is whole; one a running launcher still holds stays aside
; until the next run.
Function DeleteAside
    ${If} $R0 != ""
        ClearErrors
        Delete "$R0"
        ${If} ${Errors}
            ${LogShown} $R0 "$(NotDeleted)" "$R0 cannot be deleted now: it is in use. The next setup or the uninstaller deletes it."
        ${EndIf}
    ${EndIf}
FunctionEnd

; RemoveFile, saying in the log when the file stays.
Function RemoveOrLog
    Call RemoveFile
    ${If} ${Errors}
        ${LogShown} $R0 "$(NotDeleted)" "$R0 cannot be deleted: it is in use. It stays where it is."
    ${EndIf}
FunctionEnd

; Puts the earlier installation back as it was: new files out, the earlier
; ones back in place, the entry as it stood. A folder this run created goes
; when empty. Runs once.
Function RollBack
    !insertmacro PUT_BACK "${NOTICES}" $placedNotices $asideNotices
    !insertmacro PUT_BACK "${UNINSTALLER}" $placedUninstaller $asideUninstaller
    !insertmacro PUT_BACK "${EXE_NAME}" $placedExe $asideExe
    StrCpy $R0 "$INSTDIR"
    Call RemoveLeftovers
    Call PutBackEntry
    ${If} $madeFolder == 1
        RMDir "$INSTDIR"
    ${EndIf}
FunctionEnd
