; One setup or uninstaller of the product at a time in this logon session.
; TAKE_LOCK, first thing in .onInit and un.onInit, waits for any other run
; up to LOCK_WAIT_MS when silent; the wizard asks whether to wait again. It
; gives up with EXIT_ALREADY_RUNNING (1618), having read and changed nothing.
; The mutex is held until the process ends, when Windows releases it, so a
; run that fails or is cut off never leaves the lock taken.
;
; Include after log.nsh, with PRODUCT, LOCK_NAME and EXIT_ALREADY_RUNNING defined and the
; message AlreadyRunning set in every language.

; Several times a whole silent install or removal, and short enough that a
; deployment tool's own retry on 1618 takes over.
!define LOCK_WAIT_MS 15000

!macro TAKE_LOCK
    ; The name from a register: System reads no quote of the product's in it.
    StrCpy $0 "${LOCK_NAME}"
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w r0) p .r0'
    ${Do}
        ${If} ${Silent}
            System::Call 'kernel32::WaitForSingleObject(p r0, i ${LOCK_WAIT_MS}) i .r1'
        ${Else}
            System::Call 'kernel32::WaitForSingleObject(p r0, i 1000) i .r1'
        ${EndIf}
        ; WAIT_OBJECT_0 or WAIT_ABANDONED: this run holds the lock now.
        ${If} $1 == 0
        ${OrIf} $1 == 128
            ${Break}
        ${EndIf}
        ${IfNot} ${Silent}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(AlreadyRunning)" IDRETRY lock_retry
        ${EndIf}
        ${Log} "Not run (exit code ${EXIT_ALREADY_RUNNING}): another setup or uninstaller of ${PRODUCT} is running. Nothing was changed. Command line: $CMDLINE"
        SetErrorLevel ${EXIT_ALREADY_RUNNING}
        Quit
        lock_retry:
    ${Loop}
!macroend
