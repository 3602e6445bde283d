; A setup.exe built for the wizard's pictures only (make screenshots, with
; HOLD_EVENT set on makensis's command line; no shipped build sets it) keeps
; each progress page, installing and uninstalling, on the screen until the
; named event HOLD_EVENT is set: the picture's driver sets it once the page
; is taken, so the page is held however fast the files are placed.
;
; An auto-reset event, created by whichever side comes first, so a set that
; comes before the wait is not lost. The wait is bounded, so that a run
; whose driver is gone still ends.

!define HOLD_WAIT_MS 300000

!macro HOLD_PROGRESS_PAGE
    Push $0
    Push $1
    System::Call 'kernel32::CreateEventW(p 0, i 0, i 0, w "${HOLD_EVENT}") p .r0'
    System::Call 'kernel32::WaitForSingleObject(p r0, i ${HOLD_WAIT_MS}) i .r1'
    System::Call 'kernel32::CloseHandle(p r0)'
    Pop $1
    Pop $0
!macroend
