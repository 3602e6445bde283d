; The plug-ins' folder ($PLUGINSDIR), made for each run of setup.exe or of
; the uninstaller before its first plug-in call, which comes before the lock
; (lock.nsh takes it with System::Call). NSIS makes that folder by taking a
; temporary file's name, deleting the file and making a folder of the name:
; a second run that starts in the same tick takes the same name as a file in
; between, and the first quits with exit code 2 before it could wait for the
; lock. Here the temporary file is kept while a folder named after it is
; made, so no other run can take that name meanwhile, and goes once the
; folder is there; NSIS removes the folder when the run ends, as its own.
;
; MAKE_PLUGINS_FOLDER, first thing in .onInit and un.onInit. Should no folder
; be made, $PLUGINSDIR stays empty and NSIS's own way runs at the first
; plug-in call.

; A folder left behind by a run that was cut off is not taken again: a few
; more names, each a new temporary file.
!define PLUGINS_FOLDER_TRIES 10

!macro PLUGINS_FOLDER_FUNCTIONS un
    ; Every register is as it was; the error flag is clear.
    Function ${un}MakePluginsFolder
        Push $0
        Push $1
        StrCpy $1 0
        ${Do}
            ClearErrors
            GetTempFileName $0
            ${If} ${Errors}
                ${Break}
            ${EndIf}
            ${IfNot} ${FileExists} "$0.d"
                CreateDirectory "$0.d"
                ${IfNot} ${Errors}
                    UnsafeStrCpy $PLUGINSDIR "$0.d"
                    Delete "$0"
                    ${Break}
                ${EndIf}
            ${EndIf}
            Delete "$0"
            IntOp $1 $1 + 1
        ${LoopUntil} $1 >= ${PLUGINS_FOLDER_TRIES}
        ClearErrors
        Pop $1
        Pop $0
    FunctionEnd
!macroend
!insertmacro PLUGINS_FOLDER_FUNCTIONS ""
!insertmacro PLUGINS_FOLDER_FUNCTIONS "un."

!macro MAKE_PLUGINS_FOLDER
    !ifdef __UNINSTALL__
        Call un.MakePluginsFolder
    !else
        Call MakePluginsFolder
    !endif
!macroend
